#include "vector/main_block.h"

#include <memory>
#include <string>
#include <string_view>

#include "platform/dir_search.h"
#include "platform/dos_file.h"
#include "platform/keyboard.h"
#include "platform/text_file.h"
#include "platform/text_screen.h"
#include "vector/picture/console.h"
#include "vector/picture/progress.h"
#include "vector/picture/screen_graphics.h"
#include "vector/program_args.h"
#include "vector/vector_picture.h"
#include "vector/vectorizer.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;

constexpr std::string_view kBanner = "<<< Vector >>> vectoriser of edge-detected gray images";
constexpr std::string_view kUsage =
    "\rVECTOR bitmap_file [vector_file] [/g] [number]\n\r"
    "    /g - show vectorization in progress\n\r"
    "    /? - this help\n\r"
    "    number - squrare quadratic error (range [0.01 - 5])";
constexpr std::size_t kInputLineLimit = 255;
constexpr std::uint16_t kBeepHz = 200;
constexpr std::uint16_t kBeepMs = 500;

void Write(std::string_view text) { dos::WriteText(dos::Output(), text); }
void WriteLine(std::string_view text = {}) { dos::WriteLine(dos::Output(), text); }

// An unset name and an empty one both count as missing, which lets Run ask for a fresh default
// output name by setting "".
bool HasName(const PictureAbstract& picture) { return picture.Name && !picture.Name->empty(); }

bool NamesTheInput(const std::string& output, const std::string& input) {
  return output == input || dos::SameFileOnDisk(output, input);
}

class VectorProgram {
 public:
  int Run(int argc, const char* const* argv);

 private:
  // Takes the arguments in order; false when the program ends here with
  // `exitCode_` (help or a bad number).
  bool ReadCommandLine(int argc, const char* const* argv);
  // Asks until a name is given; false at the end of input.
  bool AskInputName();
  void ProcessCurrentFile();

  PercentProgress progress_;
  RasterPicture raster_;
  VectorPicture vector_;
  std::unique_ptr<VectorizeParams> params_;
  bool wildcard_ = false;
  // Once ProcessCurrentFile has set this to 1, a later file that succeeds does not put it back to
  // 0.
  int exitCode_ = kExitOk;
};

// Options may stand anywhere; the first other argument is the input name and the second the output
// name. Arguments take effect as they are met, so help or a bad number stops before the later ones
// are looked at.
bool VectorProgram::ReadCommandLine(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "/g" || argument == "/G") {
      params_->ShowProgress = true;
    } else if (argument == "/?") {
      Write(kUsage);
      exitCode_ = kExitOk;
      // Tested before the names, so an argument that IsNumberArgument accepts is never taken as a
      // file name.
      return false;
    } else if (IsNumberArgument(argument)) {
      if (!ParseErrorLimit(argument, params_->MaxSquaredError)) {
        WriteLine("Error: Incorrect number " + std::string(argument));
        exitCode_ = kExitFailed;
        return false;
      }
    } else if (!HasName(raster_)) {
      raster_.SetName(argument);
      wildcard_ = HasWildcard(argument);
    } else if (!HasName(vector_)) {
      vector_.SetName(argument);
    } else {
      WriteLine("\rWarning: unknown command " + std::string(argument));
    }
  }
  return true;
}

bool VectorProgram::AskInputName() {
  std::string line;
  // The console answers the end of input with empty lines, as if Enter
  // were pressed: the prompt repeats for an empty answer until input ends.
  for (;;) {
    Write("Enter name of input picture:");
    dos::ReadLine(dos::Input(), line, kInputLineLimit);
    dos::IoResult();
    // A non-empty answer is accepted before the end of input is tested, so a name given as the
    // very last input still counts.
    if (!line.empty()) break;
    if (bios::InputEnded()) return false;
  }
  raster_.SetName(line);
  wildcard_ = HasWildcard(line);
  return true;
}

void VectorProgram::ProcessCurrentFile() {
  const bool show = params_->ShowProgress;
  if (!HasName(vector_)) vector_.SetName(DefaultOutputName(raster_.Name.value_or("")));
  const std::string input = raster_.Name.value_or("");

  Write("\r Loading ");
  ClearToLineEnd();
  raster_.LoadByName("", &progress_);
  if (dos::IoResult() != 0 || !raster_.HasData()) {
    raster_.FreeData();
    WriteLine("\rCannot load input picture:'" + input + "'");
    // A wildcard run goes on with the next match, but its exit code still
    // says that not every file was processed.
    exitCode_ = kExitFailed;
    return;
  }
  SetThresholdsForDepth(*params_, raster_.Bpp);
  if (show) {
    OpenGraphics(0, 1, "");
    SetDrawColor(2);
    ShowPicture(raster_);
    SetDrawColor(15);
  }
  Vectorize(raster_, vector_, params_.get(), show ? nullptr : &progress_);

  Write("\r saving ");
  ClearToLineEnd();
  // A user's picture is never written over: an output that names the input
  // (pic.VEC under the default name, or the input given again) is a failed
  // save and leaves the file as it was.
  const bool saved = !NamesTheInput(vector_.Name.value_or(""), input) && vector_.SaveByName("", &progress_);
  dos::IoResult();
  if (!wildcard_ && show) {
    StartTone(kBeepHz);
    WaitMs(kBeepMs);
    StopTone();
    std::string enter;
    dos::ReadLine(dos::Input(), enter, kInputLineLimit);
    dos::IoResult();
  }
  if (show) CloseGraphics();
  raster_.FreeData();
  vector_.Clear();
  if (!saved) {
    // Worded like the load failure; "processed" is not said for this file.
    WriteLine("\rCannot save vector picture:'" + vector_.Name.value_or("") + "'");
    exitCode_ = kExitFailed;
  } else if (wildcard_ || !show) {
    WriteLine("\rImage '" + input + "' processed.");
  }
}

int VectorProgram::Run(int argc, const char* const* argv) {
  // InitConsole turns this on, so it has to run earlier; turned off, console output takes the
  // WriteCharBios path.
  DirectOutput = false;
  params_ = std::make_unique<VectorizeParams>();
  params_->MaxSquaredError = 0.9;
  params_->ShowProgress = false;
  params_->FreeAfterUse = false;
  StopTone();
  wildcard_ = false;
  Write("\n\r");
  WriteLine(kBanner);

  if (!ReadCommandLine(argc, argv)) return exitCode_;
  if (argc <= 1 && !AskInputName()) return kExitFailed;

  dos::SearchRec search;
  std::string directory;
  bool found = false;
  if (wildcard_) {
    // The pattern is copied first because the loop overwrites raster_'s name with each match. The
    // directory is joined to the found name without a separator, so it must bring its own.
    const std::string pattern = raster_.Name.value_or("");
    directory = PatternDirectory(pattern);
    found = dos::FindFirst(pattern, dos::attr::kAnyFile, search) == 0;
  }
  for (;;) {
    // A pattern that matches nothing still runs once, with an empty name.
    if (wildcard_) raster_.SetName(found ? directory + search.name : std::string());
    ProcessCurrentFile();
    if (!wildcard_) break;
    vector_.SetName("");
    // Testing found first keeps FindNext from continuing a search that FindFirst never started.
    if (!found || dos::FindNext(search) != 0) break;
  }
  return exitCode_;
}

}  // namespace

int RunVectorProgram(int argc, const char* const* argv) {
  VectorProgram program;
  return program.Run(argc, argv);
}
