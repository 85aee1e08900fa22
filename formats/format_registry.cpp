/*
 * Keeps a doubly linked list of format nodes and uses it to read and write pictures by file name.
 * Constructing a node puts it at the head of FormatList and destroying it unlinks it, so the table
 * at the end fills the list during start-up. Loading walks the list twice, first through readers
 * whose extension matches and then through all readers, until one returns a picture. Saving calls
 * the first matching writer and has no such fallback.
 */
#include "formats/format_registry.h"

#include <cstring>

#include "formats/art.h"
#include "formats/bmp.h"
#include "formats/cut.h"
#include "formats/eps.h"
#include "formats/fits.h"
#include "formats/gif.h"
#include "formats/hrz.h"
#include "formats/ico.h"
#include "formats/jpeg.h"
#include "formats/macpaint.h"
#include "formats/mat.h"
#include "formats/oko.h"
#include "formats/pcx.h"
#include "formats/pnm.h"
#include "formats/qkg.h"
#include "formats/raw.h"
#include "formats/sun_raster.h"
#include "formats/text_raster.h"
#include "formats/tga.h"
#include "formats/tiff.h"
#include "formats/topol.h"
#include "formats/wmf.h"
#include "formats/wpg.h"
#include "formats/xpm.h"

// The null value is a constant, so it is in place before any node's constructor runs and reads it.
ImageFormat* FormatList = nullptr;

ImageFormat::ImageFormat(const char* extension, ImageLoader loader, ImageSaver saver, const char* variant,
                         Signature signature)
    : next(FormatList), extension(extension), variant(variant), loader(loader), saver(saver), signature(signature) {
  // The old head must be linked back before FormatList moves on to this node.
  if (FormatList != nullptr) FormatList->prev = this;
  FormatList = this;
}

ImageFormat::~ImageFormat() {
  // The node's own links are left as they were.
  if (FormatList == this) {
    FormatList = next;
    if (next != nullptr) next->prev = nullptr;
    return;
  }
  // Neighbours are joined around this node, so nodes can be destroyed in any order.
  if (next != nullptr) next->prev = prev;
  if (prev != nullptr) prev->next = next;
}

const char* FileExtension(const char* path) {
  if (path == nullptr) return nullptr;
  const size_t length = std::strlen(path);
  // The index runs from the last character down to 1. "a.tar.gz" gives "gz", while ".bmp" and
  // "dir.x/file" give the empty text at the terminator.
  for (size_t i = length; i-- > 1;) {
    const char c = path[i];
    if (c == '/' || c == '\\' || c == ':') break;
    if (c == '.') return path + i + 1;
  }
  return path + length;
}

namespace {

char FoldAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool ExtensionMatches(const ImageFormat& node, const char* extension) {
  if (node.extension == nullptr || extension == nullptr) return false;
  const char* own = node.extension[0] == '.' ? node.extension + 1 : node.extension;
  for (; *own != '\0' && *extension != '\0'; ++own, ++extension)
    if (FoldAscii(*own) != FoldAscii(*extension)) return false;
  // Both texts must end together, otherwise "TIF" would match "TIFF".
  return *own == '\0' && *extension == '\0';
}

Image LoadPicture(const char* name) {
  LoadOrigin origin;
  return LoadPicture(name, origin);
}

Image LoadPicture(const char* name, LoadOrigin& origin) {
  // Clearing comes before the null check, so no result of an earlier call survives in origin.
  origin = LoadOrigin();
  Image work;
  if (name == nullptr) return work;
  const char* extension = FileExtension(name);
  for (int pass = 1; pass <= 2; ++pass) {
    for (ImageFormat* node = FormatList; node != nullptr; node = node->next) {
      if (node->loader == nullptr) continue;
      // Pass 2 skips this test and so calls the readers of pass 1 again. A reader registered under
      // several extensions is called once for each of its nodes.
      if (pass == 1 && !ExtensionMatches(*node, extension)) continue;
      work = node->loader(name);
      if (!work.IsEmpty()) {
        origin.format = node;
        // The match is computed afresh rather than taken from the pass number, as pass 2 also
        // visits nodes of the name's own extension.
        origin.byExtension = ExtensionMatches(*node, extension);
        return work;
      }
    }
  }
  return work;
}

int SavePicture(const char* name, const Image& image) {
  if (name == nullptr) return -1;
  const char* extension = FileExtension(name);
  // For ".MAT" the "r4" node comes first but has no writer, so SaveMAT is used. For ".TXT" the
  // "gm" node comes first and its writer wins over the "plain" one.
  for (ImageFormat* node = FormatList; node != nullptr; node = node->next)
    if (node->saver != nullptr && ExtensionMatches(*node, extension)) return node->saver(name, image);
  return -1;
}

namespace {

// The built-in formats, registered in this order when the program starts (so
// the list, and the probe order, runs from the last row to the first) and
// unregistered in the reverse order at exit. Formats whose reader or writer
// is not part of the library yet are registered with none.
constexpr Signature kNone = Signature::kNone;
// Rows without a fifth value count as having a signature, the constructor's default. Moving a row
// changes which reader is tried first and, where two rows of one extension both have writers,
// which one saves.
ImageFormat BuiltinFormats[] = {
    {".ART", LoadART, SaveART, nullptr, kNone},
    {".BMP", LoadBMP, SaveBMP},
    {".RLE", LoadBMP, nullptr},
    {".CSV", LoadCSV, SaveCSV, nullptr, kNone},
    {".CUT", LoadCUT, nullptr, nullptr, kNone},
    {".DIB", LoadDIB, nullptr, nullptr, kNone},  // an info header without "BM"
    {".EPS", LoadEPS, SaveEPS},
    {".PS", LoadEPS, SaveEPS},
    {".FITS", LoadFITS, SaveFITS},
    {".FTS", LoadFITS, SaveFITS},
    {".GIF", LoadPictureGIF, SavePictureGIF},
    {".HRZ", LoadHRZ, nullptr, nullptr, kNone},
    {".ICO", LoadICO, SaveICO},
    {".MAC", LoadMAC, nullptr, nullptr, kNone},  // only a first byte of 0
    {".MAT", LoadMAT, SaveMAT},
    {".MAT", LoadMAT4, nullptr, "r4", kNone},
    {".OKO", LoadOKO, SaveOKO},
    {".PBM", LoadPNM, nullptr},
    {".PPM", LoadPNM, nullptr},
    {".PCX", LoadPCX, SavePCX},
    {".RAS", LoadSunRas, SaveSunRas, "SUN"},
    {".RAS", LoadTopoL, SaveTopoL, "topoL", kNone},
    {".RAW", nullptr, SaveRAW, nullptr, kNone},
    {".TGA", LoadTGA, SaveTGA, nullptr, kNone},
    {".ICB", LoadTGA, nullptr, nullptr, kNone},
    {".VDA", LoadTGA, nullptr, nullptr, kNone},
    {".VST", LoadTGA, nullptr, nullptr, kNone},
    {".TIF", LoadTIFF, SaveTIFF},
    {".TIFF", LoadTIFF, SaveTIFF},
    {".TXT", LoadTXT, SaveTXT, "plain", kNone},
    {".TXT", LoadTXTgm, SaveTXTgm, "gm", kNone},
    {".WMF", LoadWMF, nullptr, nullptr, kNone},  // only a header-size word of 9
    {".WPG", LoadWPG, SaveWPG},
    {".XPM", LoadXPM, SaveXPM, "3"},
    {".XPM", LoadXPM2, nullptr, "2", kNone},  // its "! XPM2" line is optional
    {".JPG", LoadPictureJPG, SavePictureJPG},
    {".JPEG", LoadPictureJPG, SavePictureJPG},
    {".QKG", LoadPictureQKG, SavePictureQKG},
};

// Adding or removing a row fails to compile until this count is changed with it.
static_assert(sizeof(BuiltinFormats) / sizeof(BuiltinFormats[0]) == 38);

}  // namespace
