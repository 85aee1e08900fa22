#include "fuzz/harness.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "formats/format_registry.h"
#include "formats/jpeg_glue.h"
#include "formats/format_helpers.h"
#include "vector/picture/dispatch.h"
#include "vector/picture/picture.h"
#include "vector/polyline_list.h"
#include "vector/vector_files.h"

namespace fuzz {
namespace {

// Readers take file names: every input is written to a file of this
// process's own, named with the extension its reader expects.
class InputFile {
 public:
  InputFile() {
    char pattern[] = "/tmp/pt-fuzz-XXXXXX";
    if (mkdtemp(pattern) != nullptr) dir_ = pattern;
  }
  ~InputFile() {
    if (!path_.empty()) std::remove(path_.c_str());
    if (!dir_.empty()) rmdir(dir_.c_str());
  }
  // The path of a file holding `data`, named input.<extension>; empty when
  // it cannot be written.
  const std::string& Write(const std::uint8_t* data, std::size_t size, const char* extension) {
    if (!path_.empty()) std::remove(path_.c_str());
    path_.clear();
    if (dir_.empty()) return path_;
    const std::string path = dir_ + "/input" + extension;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return path_;
    const bool written = std::fwrite(data, 1, size, file) == size;
    if (std::fclose(file) == 0 && written) path_ = path;
    return path_;
  }

 private:
  std::string dir_;
  std::string path_;
};

InputFile& Input() {
  static InputFile input;
  return input;
}

// ---- the library's readers, as registered ------------------------------------

const ImageFormat* RegisteredNode(const char* extension, const char* variant) {
  for (const ImageFormat* node = FormatList; node != nullptr; node = node->next) {
    if (node->loader == nullptr || !ExtensionMatches(*node, extension + 1)) continue;
    const bool sameVariant = variant == nullptr ? node->variant == nullptr
                                                : node->variant != nullptr && std::strcmp(node->variant, variant) == 0;
    if (sameVariant) return node;
  }
  return nullptr;
}

void RunLibraryReader(const char* extension, const char* variant, const std::uint8_t* data, std::size_t size) {
  const ImageFormat* node = RegisteredNode(extension, variant);
  if (node == nullptr) std::abort();  // the table names a reader that is not registered
  const std::string& path = Input().Write(data, size, extension);
  if (!path.empty()) node->loader(path.c_str());
}

// A name whose extension no reader has: pass 1 finds nothing, pass 2 offers
// the file to every registered reader in turn.
void RunRegistrySecondPass(const std::uint8_t* data, std::size_t size) {
  const std::string& path = Input().Write(data, size, ".fuzz");
  if (!path.empty()) LoadPicture(path.c_str());
}

// ---- vector's picture layer ---------------------------------------------------

// vector's JPEG reader ends the program (exit code 2) when libjpeg reports an
// error, as that program must. A fuzz target cannot survive that, and a child
// process would hide the coverage, so that one path is left out: the stream
// is first decoded without a picture, and only a stream libjpeg decodes
// without error goes to vector's reader, which then decodes it the same way.
bool JpegEndsTheProgram(const std::uint8_t* data, std::size_t size) {
  const std::string& path = Input().Write(data, size, ".JPG");
  FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
  if (file == nullptr) return true;
  JpegDecodeFrame probe{};
  probe.memory_budget = kMaxRasterBytes;
  // Only sizes the picture takes are decoded by vector's reader at all.
  probe.begin = [](void*, unsigned width, unsigned height) -> int {
    return 3ull * width <= kMaxPictureRowBytes && height <= kMaxPictureRows;
  };
  probe.row = [](void*, unsigned) -> unsigned char* { return nullptr; };
  const int decoded = JpegGlueDecode(file, &probe);
  std::fclose(file);
  return decoded == JPEG_GLUE_ERROR;
}

void RunPictureReader(PictureFormat format, const char* extension, const std::uint8_t* data, std::size_t size) {
  if (format == PictureFormat::Jpeg && JpegEndsTheProgram(data, size)) return;
  const std::string& path = Input().Write(data, size, extension);
  if (path.empty()) return;
  RasterPicture picture;
  picture.SetName(path);
  VectorFormats().Reader(format)(picture, nullptr);
}

// ---- vector's vector files ----------------------------------------------------

void RunVectorFileReaders(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  PolylineList polylines;
  ReadHpgl(bytes, polylines);
  ReadTextPolylines(bytes, polylines);
  ReadAscBlocks(bytes, polylines);
}

// ---- the table ------------------------------------------------------------------

enum class Kind { kLibrary, kRegistry, kPicture, kVectorFiles };

struct Target {
  const char* name;
  Kind kind;
  const char* extension;  // with its dot, as the file is named
  const char* variant;    // of the registered node (library readers)
  PictureFormat format;   // vector's reader
};

constexpr Target Library(const char* name, const char* extension, const char* variant = nullptr) {
  return {name, Kind::kLibrary, extension, variant, PictureFormat::Count};
}
constexpr Target Picture(const char* name, PictureFormat format, const char* extension) {
  return {name, Kind::kPicture, extension, nullptr, format};
}

constexpr Target kTargets[] = {
    Library("lib_art", ".ART"),
    Library("lib_bmp", ".BMP"),
    Library("lib_csv", ".CSV"),
    Library("lib_cut", ".CUT"),
    Library("lib_dib", ".DIB"),
    Library("lib_eps", ".EPS"),
    Library("lib_fits", ".FITS"),
    Library("lib_gif", ".GIF"),
    Library("lib_hrz", ".HRZ"),
    Library("lib_ico", ".ICO"),
    Library("lib_mac", ".MAC"),
    Library("lib_mat", ".MAT"),
    Library("lib_mat4", ".MAT", "r4"),
    Library("lib_oko", ".OKO"),
    Library("lib_pnm", ".PBM"),
    Library("lib_pcx", ".PCX"),
    Library("lib_sun", ".RAS", "SUN"),
    Library("lib_topol", ".RAS", "topoL"),
    Library("lib_tga", ".TGA"),
    Library("lib_tiff", ".TIF"),
    Library("lib_txt", ".TXT", "plain"),
    Library("lib_txtgm", ".TXT", "gm"),
    Library("lib_wmf", ".WMF"),
    Library("lib_wpg", ".WPG"),
    Library("lib_xpm", ".XPM", "3"),
    Library("lib_xpm2", ".XPM", "2"),
    Library("lib_jpeg", ".JPG"),
    Library("lib_qkg", ".QKG"),
    {"registry", Kind::kRegistry, nullptr, nullptr, PictureFormat::Count},
    Picture("vec_art", PictureFormat::Art, ".ART"),
    Picture("vec_bmp", PictureFormat::Bmp, ".BMP"),
    Picture("vec_cut", PictureFormat::Cut, ".CUT"),
    Picture("vec_qkg", PictureFormat::Qkg, ".QKG"),
    Picture("vec_gif", PictureFormat::Gif, ".GIF"),
    Picture("vec_hrz", PictureFormat::Hrz, ".HRZ"),
    Picture("vec_ico", PictureFormat::Ico, ".ICO"),
    Picture("vec_jpeg", PictureFormat::Jpeg, ".JPG"),
    Picture("vec_mac", PictureFormat::MacPaint, ".MAC"),
    Picture("vec_mat", PictureFormat::Matlab, ".MAT"),
    Picture("vec_oko", PictureFormat::Oko, ".OKO"),
    Picture("vec_pcx", PictureFormat::Pcx, ".PCX"),
    Picture("vec_png", PictureFormat::Png, ".PNG"),
    Picture("vec_sun", PictureFormat::SunRas, ".RAS"),
    Picture("vec_topol", PictureFormat::TopolRas, ".RAS"),
    Picture("vec_pnm", PictureFormat::Netpbm, ".PGM"),
    Picture("vec_eps", PictureFormat::PostScript, ".EPS"),
    Picture("vec_tga", PictureFormat::Targa, ".TGA"),
    Picture("vec_tiff", PictureFormat::Tiff, ".TIF"),
    Picture("vec_txt", PictureFormat::TextRaster, ".TXT"),
    Picture("vec_wpg", PictureFormat::Wpg, ".WPG"),
    Picture("vec_plainras", PictureFormat::PlainRas, ".RAW"),
    {"vector_files", Kind::kVectorFiles, nullptr, nullptr, PictureFormat::Count},
};

const Target* FindTarget(const char* name) {
  for (const Target& target : kTargets)
    if (std::strcmp(target.name, name) == 0) return &target;
  return nullptr;
}

}  // namespace

bool IsTarget(const char* name) { return FindTarget(name) != nullptr; }

bool RunTarget(const char* name, const std::uint8_t* data, std::size_t size) {
  const Target* target = FindTarget(name);
  if (target == nullptr) return false;
  switch (target->kind) {
    case Kind::kLibrary:
      RunLibraryReader(target->extension, target->variant, data, size);
      break;
    case Kind::kRegistry:
      RunRegistrySecondPass(data, size);
      break;
    case Kind::kPicture:
      RunPictureReader(target->format, target->extension, data, size);
      break;
    case Kind::kVectorFiles:
      RunVectorFileReaders(data, size);
      break;
  }
  return true;
}

}  // namespace fuzz
