#pragma once
// The format registry: one node per file format maps an extension to its
// reader and writer. LoadPicture and SavePicture pick the format by the
// file name's extension; a file no reader of its extension accepts is
// offered to every registered reader in turn.
//
// The built-in formats are registered before main runs, from one table in one
// translation unit, so that their order never depends on the order in which
// separate files are initialised; the list then holds the last registered
// node first, and that is the probe order.

#include "raster/image.h"

// A reader takes a file name and returns the picture; an empty Image
// (Image::IsEmpty) means the file is not of this format or cannot be read.
// A reader opens and closes the file itself and must tolerate a file of any
// other format.
using ImageLoader = Image (*)(const char* name);
// A writer returns 0 on success, -1 when the file cannot be created or
// written, -10 when the picture has no raster, other negative values for the
// limits of its format.
using ImageSaver = int (*)(const char* name, const Image& image);

// Whether a format's reader recognises its files by a signature: bytes that
// the format fixes, such as "BM", "GIF" or "%!PS". A reader without one
// (Targa, the text rasters, headerless and RAW-like files) takes whatever
// parses, so a file of another format can read through it as a wrong
// picture.
enum class Signature : bool { kNone = false, kChecked = true };

// One registration node. Constructing it registers it (it becomes the head of
// FormatList); destroying it unregisters it. The texts are not owned.
class ImageFormat {
 public:
  ImageFormat(const char* extension, ImageLoader loader, ImageSaver saver, const char* variant = nullptr,
              Signature signature = Signature::kChecked);
  ~ImageFormat();
  ImageFormat(const ImageFormat&) = delete;
  ImageFormat& operator=(const ImageFormat&) = delete;

  ImageFormat* prev = nullptr;
  ImageFormat* next = nullptr;
  const char* extension = nullptr;  // with its dot, as ".BMP"; may be absent
  const char* variant = nullptr;    // tells apart two formats of one extension
  ImageLoader loader = nullptr;
  ImageSaver saver = nullptr;
  Signature signature = Signature::kChecked;
};

// Head of the registered formats (the one registered last).
extern ImageFormat* FormatList;

// Pointer into `path` to the text after the extension's dot, to the
// terminating NUL when there is none, and null for no path. The name is
// scanned backwards down to its second character; a "/", "\" or ":" met first
// means no extension, and the first character is never the dot.
const char* FileExtension(const char* path);

// The node's extension (one leading dot skipped) equals `extension`
// case-insensitively (ASCII letters only fold); a node without an extension
// never matches.
bool ExtensionMatches(const ImageFormat& node, const char* extension);

// Pass 1: every reader of the name's extension, in list order; pass 2: every
// reader. The first non-empty picture is returned; otherwise what the last
// reader returned (empty). No name gives an empty picture.
Image LoadPicture(const char* name);

// Which reader gave LoadPicture its picture.
struct LoadOrigin {
  const ImageFormat* format = nullptr;  // none when no reader gave one
  bool byExtension = false;             // a reader of the name's extension (pass 1)
  // Pass 2 reached a reader that has no signature to recognise the file by:
  // the picture may be another format's bytes read as this one.
  bool Guessed() const { return format != nullptr && !byExtension && format->signature == Signature::kNone; }
};

// LoadPicture, telling in `origin` which reader took the file.
Image LoadPicture(const char* name, LoadOrigin& origin);

// The first writer registered for the name's extension gets the call and its
// result is returned unchanged; -1 for no name or no such writer.
int SavePicture(const char* name, const Image& image);
