#pragma once
// vector's load and save dispatchers: a fixed chain of extension tests, a
// fixed probe order when the extension gives nothing, 16-bit result codes
// and the error log.
//
// Every format of the chain has a slot in a reader table and a writer
// table. A slot that holds no routine answers "not this format" (reader) or
// writes nothing (writer), so a format is wired by filling its slot in
// picture_formats.cpp.

#include <cstdint>
#include <string>

#include "vector/picture/picture.h"

enum class PictureFormat : int {
  Art,
  Bmp,
  Cut,
  Qkg,
  Gif,
  Hrz,
  Ico,
  Jpeg,
  MacPaint,
  Matlab,
  Oko,
  Pcx,
  Png,
  SunRas,
  TopolRas,
  Netpbm,
  PostScript,
  Targa,
  Tiff,
  TextRaster,
  Wpg,
  PlainRas,  // headerless 512 x 512 and 256 x 256 files
  RawBytes,  // writer only
  Count
};
inline constexpr int kPictureFormatCount = static_cast<int>(PictureFormat::Count);

using PictureReader = PictureResult (*)(RasterPicture& picture, PercentProgress* progress);
using PictureWriter = bool (*)(RasterPicture& picture, PercentProgress* progress);

struct PictureFormatTable {
  PictureReader readers[kPictureFormatCount] = {};
  PictureWriter writers[kPictureFormatCount] = {};

  PictureReader& Reader(PictureFormat f) { return readers[static_cast<int>(f)]; }
  PictureWriter& Writer(PictureFormat f) { return writers[static_cast<int>(f)]; }
  PictureReader Reader(PictureFormat f) const { return readers[static_cast<int>(f)]; }
  PictureWriter Writer(PictureFormat f) const { return writers[static_cast<int>(f)]; }
};

// The table of the formats built into vector (picture_formats.cpp).
const PictureFormatTable& VectorFormats();

// LoadByExtension of the raster picture over a given table.
void DispatchLoad(RasterPicture& picture, const std::string& key, PercentProgress* progress,
                  const PictureFormatTable& formats);
// SaveByExtension of the raster picture over a given table.
bool DispatchSave(RasterPicture& picture, PercentProgress* progress,
                  const PictureFormatTable& formats);
