#include "nullpix/front_end.h"

#include <bit>
#include <cstring>
#include <limits>


#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "formats/format_registry.h"
#include "platform/dos_file.h"
#include "raster/image.h"
#include "raster/image_ops.h"
#include "raster/raster2d.h"

namespace {

constexpr const char* kBanner =
    "\n\r <<< Nullpix >>> Convert picture format 1.0 - reports and removes mostly empty pictures\n";

constexpr const char* kOptionSummary =
    "\n/Gray         - discards all color informations\n"
    "/Format \"str\" - specify output format\n"
    "/PeelPlane n  - cut only plane with number n\n"
    "/s            - decrease verbosity level\n"
    "/v            - increase verbosity level\n";

// Set bits of v, without a library call where the processor has no
// population-count instruction.
inline uint64_t BitCount(uint64_t v) {
  // Sums bits in place: pairs, then nibbles, then bytes. 0xFF becomes 0xAA (2 per pair), 0x44 (4
  // per nibble), then 0x08.
  v = v - ((v >> 1) & 0x5555555555555555ull);
  v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
  v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  // The multiplication adds all eight byte sums into the top byte; the total is at most 64, so it
  // cannot overflow it.
  return (v * 0x0101010101010101ull) >> 56;
}

// 24-bit pixels: with SSE2 16 pixels a step, from the zero-byte mask of 48
// bytes (a pixel is 0 when its three bytes are).
uint64_t ZerosIn24BitRow(const uint8_t* row, uint32_t width) {
  uint64_t zeros = 0;
  uint32_t x = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  auto zeroBytes = [&](const uint8_t* p) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // The 16-bit mask is widened to 64 bits here so that the shifts by 16 and 32 below lose
    // nothing.
    return uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero))));
  };
  for (; x + 16 <= width; x += 16) {
    const uint8_t* p = row + 3 * size_t(x);
    uint64_t m = zeroBytes(p) | zeroBytes(p + 16) << 16 | zeroBytes(p + 32) << 32;
    // Bit i survives the two shifts only when bytes i, i+1 and i+2 are all zero. The constant
    // keeps bits 0, 3, ... 45, the first bytes of the 16 pixels; without it, a zero run straddling
    // two pixels would count as well.
    zeros += BitCount(m & (m >> 1) & (m >> 2) & 0x249249249249ull);
  }
#endif
  // Takes the pixels left over from the 16-pixel steps, or the whole row without SSE2: at width 20
  // the last 4.
  for (; x < width; ++x) zeros += (row[3 * x] | row[3 * x + 1] | row[3 * x + 2]) == 0;
  return zeros;
}

bool Is(const char* word, const char* option) { return std::strcmp(word, option) == 0; }

// Zero pixels of one row of bytes, per depth: the values GetValue1D would give
// are 0 exactly when these bits are 0 (a 5-6-5 word reads 0 only when the word
// is 0, a colour pixel only when all its channel bytes are).
uint64_t ZerosInRow(const uint8_t* row, uint32_t width, int planes) {
  uint64_t zeros = 0;
  switch (planes) {
    case 1: {
      const uint32_t whole = width / 8;
      for (uint32_t i = 0; i < whole; ++i) zeros += 8 - std::popcount(row[i]);
      // The last, partly used byte is read bit by bit from the top, so its padding bits are not
      // counted. At width 10, one whole byte is counted above and pixels 8 and 9 are bits 7 and 6
      // of row[1].
      for (uint32_t x = whole * 8; x < width; ++x) zeros += ((row[x / 8] >> (7 - x % 8)) & 1) == 0;
      break;
    }
    case 2:
      for (uint32_t x = 0; x < width; ++x) zeros += ((row[x / 4] >> (6 - 2 * (x % 4))) & 3) == 0;
      break;
    case 4:
      for (uint32_t x = 0; x < width; ++x) zeros += ((row[x / 2] >> ((x & 1) ? 0 : 4)) & 15) == 0;
      break;
    case 8:
      for (uint32_t x = 0; x < width; ++x) zeros += row[x] == 0;
      break;
    case 16:
      for (uint32_t x = 0; x < width; ++x) zeros += (row[2 * x] | row[2 * x + 1]) == 0;
      break;
    case 24:
      zeros = ZerosIn24BitRow(row, width);
      break;
    case 32:
      for (uint32_t x = 0; x < width; ++x) {
        uint32_t v;
        std::memcpy(&v, row + 4 * size_t(x), 4);
        zeros += v == 0;
      }
      break;
    // Compared as a number and not as bits, so -0.0 counts as zero and a NaN does not.
    case -32:
      for (uint32_t x = 0; x < width; ++x) {
        float v;
        std::memcpy(&v, row + 4 * size_t(x), 4);
        zeros += v == 0.0f;
      }
      break;
    case -64:
      for (uint32_t x = 0; x < width; ++x) {
        double v;
        std::memcpy(&v, row + 8 * size_t(x), 8);
        zeros += v == 0.0;
      }
      break;
    default:
      break;
  }
  return zeros;
}

// Must name the same depths as the switch in ZerosInRow: a depth accepted here but absent there
// would count as having no zero pixels.
bool HasRowLoop(int planes) {
  switch (planes) {
    case 1: case 2: case 4: case 8: case 16: case 24: case 32: case -32: case -64:
      return true;
    default:
      return false;
  }
}

// Deletes the file by name the way DOS does: a name that is a directory is
// never taken away. The result is not looked at.
void DeleteFileNamed(const char* name) {
  dos::File file;
  dos::Assign(file, name);
  dos::Erase(file);
  dos::IoResult();
}

}  // namespace

// The names in the result point into argv, so those strings must outlive the options.
NullpixOptions ParseNullpixArguments(int argc, const char* const* argv) {
  NullpixOptions options;
  int names = 0;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (argument == nullptr || argument[0] == '\0') continue;
    if (argument[0] == '-' || argument[0] == '/') {
      const char* word = argument + 1;
      if (Is(word, "help") || Is(word, "-help") || Is(word, "?")) {
        // Words before the help option keep their effect: "/s /help" leaves the banner out, "/help
        // /s" prints it.
        options.Help = true;
        return options;
      }
      // Skipping the value keeps it from being taken for a name: in "/Format BMP a.bmp" the input
      // is a.bmp.
      if (Is(word, "Format") || Is(word, "format") || Is(word, "PeelPlane")) {
        // The value is taken and has no effect.
        if (i + 1 < argc) ++i;
        continue;
      }
      if (Is(word, "unlink")) {
        options.Unlink = true;
        continue;
      }
      if (Is(word, "s")) {
        options.Verbosity = -1;
        continue;
      }
      if (Is(word, "v")) {
        options.Verbosity = 1;
        continue;
      }
      if (Is(word, "Gray")) {
        options.Gray = true;
        continue;
      }
    }
    // An unmatched word with a leading "/" also arrives here, so a path such as "/home/a.bmp"
    // works as a name. Names after the second are dropped.
    if (names == 0) options.InputName = argument;
    if (names == 1) options.OutputName = argument;
    ++names;
  }
  return options;
}

void PrintNullpixHelp(FILE* out, int verbosity) {
  if (verbosity >= 0) std::fputs(kBanner, out);
  std::fputs("\n", out);
  for (const ImageFormat* node = FormatList; node != nullptr; node = node->next)
    std::fprintf(out, "%s%s%s %s%s; ", node->extension ? node->extension : "", node->variant ? "#" : "",
                 node->variant ? node->variant : "", node->loader ? "R" : "", node->saver ? "W" : "");
  std::fputs(kOptionSummary, out);
}

uint64_t CountZeroPixels(Raster2DAbstract* raster) {
  if (raster == nullptr) return 0;
  const uint32_t width = raster->GetSize1D();
  const uint32_t rows = raster->GetSize2D();
  const int planes = raster->GetPlanes();
  uint64_t zeros = 0;
  // Both branches give the same kind of count; the row loops merely avoid a GetValue2D call for
  // each pixel.
  if (HasRowLoop(planes)) {
    for (uint32_t y = 0; y < rows; ++y) {
      // A row without storage reads as 0 throughout, as GetValue2D gives it.
      const uint8_t* row = raster->GetRowData(y);
      zeros += row != nullptr ? ZerosInRow(row, width, planes) : width;
    }
    return zeros;
  }
  for (uint32_t y = 0; y < rows; ++y)
    for (uint32_t x = 0; x < width; ++x) zeros += raster->GetValue2D(x, y) == 0;
  return zeros;
}

int RunNullpix(int argc, const char* const* argv, FILE* out, FILE* err) {
  const NullpixOptions options = ParseNullpixArguments(argc, argv);
  if (options.Help) {
    PrintNullpixHelp(out, options.Verbosity);
    return 0;
  }
  if (options.Verbosity >= 0) {
    std::fputs(kBanner, out);
    std::fputs("\rLoading", out);
  }
  const char* name = options.InputName;
  Image picture;
  LoadOrigin origin;
  picture = LoadPicture(name, origin);
  if (picture.Raster == nullptr && picture.Vector == nullptr) {
    std::fprintf(out, "\n\rCannot load input picture:\"%s\" Error %d", name ? name : "(null)", 0);
    return 1;
  }
  if (options.Gray) {
    if (options.Verbosity >= 0) std::fputs("\rConverting to gray ", out);
    ConvertToGray(&picture);
  }
  // A picture without raster (a vector layer alone) has no pixels to count,
  // so its share is not a number and nothing follows.
  Raster2DAbstract* raster = picture.Raster;
  const uint64_t pixels = raster ? uint64_t(raster->GetSize1D()) * raster->GetSize2D() : 0;
  const double share = pixels == 0 ? std::numeric_limits<double>::quiet_NaN()
                                   : static_cast<double>(CountZeroPixels(raster)) / static_cast<double>(pixels);
  if (share > 0.05) std::fprintf(out, "\nZero pixel ratio %s: %g.", name, share);
  if (share > 0.3 && options.Unlink) {
    // A reader without a signature may have taken another format's bytes for
    // pixels: such a share proves nothing, and a deleted file is lost.
    if (origin.Guessed())
      std::fprintf(err, "Kept \"%s\": read by the %s%s%s reader after no reader of its extension took it, and "
                        "that reader has no signature to recognise the file by\n",
                   name, origin.format->extension ? origin.format->extension : "", origin.format->variant ? "#" : "",
                   origin.format->variant ? origin.format->variant : "");
    else
      DeleteFileNamed(name);
  }
  picture.Erase();
  picture.Properties.Clear();
  return 0;
}

int RunNullpix(const std::vector<std::string>& arguments, FILE* out, FILE* err) {
  std::vector<const char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  return RunNullpix(static_cast<int>(arguments.size()), argv.data(), out, err);
}
