#include "vector/picture/dispatch.h"

#include <initializer_list>

#include "vector/picture/progress.h"

namespace {

using F = PictureFormat;
namespace pr = picture_result;

// A slot without a routine answers "not this format".
PictureResult RunReader(const PictureFormatTable& formats, F format, RasterPicture& picture,
                        PercentProgress* progress) {
  const PictureReader reader = formats.Reader(format);
  return reader ? reader(picture, progress) : pr::NotThisFormat;
}

bool IsError(PictureResult result) { return result != pr::Done && result != pr::NotThisFormat; }

bool KeyIs(const std::string& key, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (key == name) return true;
  return false;
}

// Runs one probe. A probe that ends with an error code keeps no rows, so a
// half-read picture never counts as loaded.
PictureResult Probe(RasterPicture& picture, F format, PercentProgress* progress,
                    const PictureFormatTable& formats) {
  const PictureResult result = RunReader(formats, format, picture, progress);
  if (FreeAfterLoadError && IsError(result)) picture.FreeData();
  return result;
}

// The keyed chain: every test runs in this order; the keys do not overlap.
PictureResult LoadByKey(RasterPicture& picture, const std::string& key,
                        PercentProgress* progress, const PictureFormatTable& formats) {
  struct Keyed {
    std::initializer_list<const char*> keys;
    F format;
  };
  static const Keyed kChain[] = {
      {{"ART"}, F::Art},         {{"BMP", "RLE"}, F::Bmp},       {{"CUT"}, F::Cut},
      {{"QKG"}, F::Qkg},         {{"GIF"}, F::Gif},              {{"HRZ"}, F::Hrz},
      {{"ICO"}, F::Ico},         {{"JPG"}, F::Jpeg},             {{"MAC"}, F::MacPaint},
      {{"MAT"}, F::Matlab},      {{"OKO"}, F::Oko},              {{"PCX"}, F::Pcx},
      {{"PNG"}, F::Png},         {{"RAS"}, F::SunRas},           {{"PBM", "PGM", "PPM"}, F::Netpbm},
      {{"PS", "EPS"}, F::PostScript}, {{"TGA"}, F::Targa},       {{"TIF"}, F::Tiff},
      {{"TXT"}, F::TextRaster},  {{"WPG"}, F::Wpg},
  };
  PictureResult result = pr::Done;
  for (const Keyed& entry : kChain) {
    if (!KeyIs(key, entry.keys)) continue;
    result = RunReader(formats, entry.format, picture, progress);
    // A RAS file that is no Sun raster may be a TopoL raster; that second
    // reader's result is not kept, but a TopoL load that failed half way
    // keeps no rows either.
    if (entry.format == F::SunRas && !picture.HasData())
      Probe(picture, F::TopolRas, progress, formats);
  }
  return result;
}

}  // namespace

void DispatchLoad(RasterPicture& picture, const std::string& key, PercentProgress* progress,
                  const PictureFormatTable& formats) {
  // The rows of an earlier picture must not pass for this file's when no
  // reader of the key runs.
  picture.FreeData();
  PictureResult result = LoadByKey(picture, key, progress, formats);
  if (IsError(result)) {
    if (result > 0) result = pr::IoError;
    PushError(result);
    // Whatever the reader left is incomplete: the caller must see an empty
    // picture and report that it cannot load the file.
    if (FreeAfterLoadError) picture.FreeData();
    return;
  }
  if (picture.HasData()) return;

  // The first three probes end the search unless they answer "not this
  // format" without rows: a file that cannot be opened stops it.
  for (F format : {F::Bmp, F::Oko, F::Pcx}) {
    const PictureResult probe = Probe(picture, format, progress, formats);
    if (picture.HasData() || probe != pr::NotThisFormat) return;
  }
  for (F format : {F::PostScript, F::SunRas, F::Qkg, F::Gif, F::Netpbm, F::TextRaster, F::Tiff,
                   F::Wpg, F::Targa, F::TopolRas, F::Cut}) {
    Probe(picture, format, progress, formats);
    if (picture.HasData()) return;
  }
  if (KeyIs(key, {"RAW", "RAS"})) {
    Probe(picture, F::PlainRas, progress, formats);
    if (picture.HasData()) return;
  }
  if (key == "HRZ") {
    Probe(picture, F::Hrz, progress, formats);
    if (picture.HasData()) return;
  }
  PushError(pr::NothingLoaded);
}

bool DispatchSave(RasterPicture& picture, PercentProgress* progress,
                  const PictureFormatTable& formats) {
  if (!picture.HasData()) return false;
  if (progress) progress->Start(picture.Height, "Saving");
  const std::string key = picture.Name ? ExtensionKey(*picture.Name) : std::string();
  struct Keyed {
    std::initializer_list<const char*> keys;
    F format;
  };
  static const Keyed kChain[] = {
      {{"ART"}, F::Art},      {{"BMP"}, F::Bmp},    {{"ICO"}, F::Ico},
      {{"JPG"}, F::Jpeg},     {{"MAT"}, F::Matlab}, {{"OKO"}, F::Oko},
      {{"PCX"}, F::Pcx},      {{"PS", "EPS"}, F::PostScript},
      {{"RAS"}, F::TopolRas}, {{"RAW"}, F::RawBytes}, {{"TXT"}, F::TextRaster},
      {{"QKG"}, F::Qkg},
  };
  bool written = false;
  for (const Keyed& entry : kChain) {
    if (!KeyIs(key, entry.keys)) continue;
    const PictureWriter writer = formats.Writer(entry.format);
    written = writer ? writer(picture, progress) : false;
  }
  return written;
}

void RasterPicture::LoadByExtension(const std::string& key, PercentProgress* progress) {
  DispatchLoad(*this, key, progress, VectorFormats());
}

bool RasterPicture::SaveByExtension(PercentProgress* progress) {
  return DispatchSave(*this, progress, VectorFormats());
}
