// The formats built into vector: each reader and writer fills its slot here.
#include "formats/gif.h"
#include "formats/mat.h"
#include "formats/qkg.h"
#include "formats/tiff.h"
#include "formats/wpg.h"
#include "vector/picture/dispatch.h"
#include "vector/picture/raster_picture_frame.h"

namespace {

// LoadPNG and LoadPlainRAS are member functions, which an ordinary function pointer cannot hold.
// These two wrappers give them the picture-first form of the other readers and pass the result
// code on unchanged.
PictureResult ReadPng(RasterPicture& picture, PercentProgress* progress) {
  return picture.LoadPNG(progress);
}

PictureResult ReadPlainRas(RasterPicture& picture, PercentProgress* progress) {
  return picture.LoadPlainRAS(progress);
}

// Reader and writer slots are filled independently, so a format may have just one of them here:
// Hrz gets only a reader, RawBytes only a writer. A slot not assigned below keeps whatever a
// default-constructed table holds.
PictureFormatTable BuildVectorFormats() {
  PictureFormatTable t;
  t.Reader(PictureFormat::Art) = LoadArtPicture;
  t.Writer(PictureFormat::Art) = SaveArtPicture;
  t.Reader(PictureFormat::Bmp) = LoadBmpPicture;
  t.Writer(PictureFormat::Bmp) = SaveBmpPicture;
  t.Reader(PictureFormat::Cut) = LoadCutPicture;
  t.Reader(PictureFormat::Hrz) = LoadHrzPicture;
  t.Reader(PictureFormat::MacPaint) = LoadMacPicture;
  t.Writer(PictureFormat::RawBytes) = SaveRawPicture;
  t.Reader(PictureFormat::Ico) = LoadIcoPicture;
  t.Writer(PictureFormat::Ico) = SaveIcoPicture;
  t.Reader(PictureFormat::Jpeg) = LoadJpegPicture;
  t.Writer(PictureFormat::Jpeg) = SaveJpegPicture;
  // The wrapped routine is a template argument, so each instantiation is a function of its own and
  // the slot needs no extra data to know which routine to run.
  t.Reader(PictureFormat::Gif) = ReadInFrame<ReadGifInFrame>;
  t.Reader(PictureFormat::Qkg) = ReadInFrame<ReadQkgInFrame>;
  t.Writer(PictureFormat::Qkg) = WriteFromFrame<WriteQkgFromFrame>;
  t.Reader(PictureFormat::Pcx) = LoadPcxPicture;
  t.Writer(PictureFormat::Pcx) = SavePcxPicture;
  t.Reader(PictureFormat::Targa) = LoadTgaPicture;
  t.Reader(PictureFormat::Netpbm) = LoadNetpbmPicture;
  t.Reader(PictureFormat::Oko) = LoadOkoPicture;
  t.Writer(PictureFormat::Oko) = SaveOkoPicture;
  t.Reader(PictureFormat::PostScript) = LoadEpsPicture;
  t.Writer(PictureFormat::PostScript) = SaveEpsPicture;
  t.Reader(PictureFormat::SunRas) = LoadSunRasPicture;
  t.Reader(PictureFormat::TopolRas) = LoadTopolPicture;
  t.Writer(PictureFormat::TopolRas) = SaveTopolPicture;
  t.Reader(PictureFormat::Png) = &ReadPng;
  t.Reader(PictureFormat::TextRaster) = LoadTxtPicture;
  t.Writer(PictureFormat::TextRaster) = SaveTxtPicture;
  t.Reader(PictureFormat::PlainRas) = &ReadPlainRas;
  t.Reader(PictureFormat::Tiff) = ReadInFrame<ReadTiffInFrame>;
  t.Reader(PictureFormat::Wpg) = ReadInFrame<ReadWpgInFrame>;
  t.Reader(PictureFormat::Matlab) = ReadInFrame<ReadMatInFrame>;
  t.Writer(PictureFormat::Matlab) = WriteFromFrame<WriteMatFromFrame>;
  return t;
}

}  // namespace

const PictureFormatTable& VectorFormats() {
  // The table is built on the first call, not during program start, so callers do not depend on
  // the initialization order of other source files. Later calls return the same object, and
  // initialization is thread-safe by the language rules.
  static const PictureFormatTable table = BuildVectorFormats();
  return table;
}
