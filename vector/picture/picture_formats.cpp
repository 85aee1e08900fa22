// The formats built into vector: each reader and writer fills its slot here.
#include "vector/picture/raster_picture_frame.h"
#include "vector/picture/dispatch.h"

namespace {

PictureResult ReadPng(RasterPicture& picture, PercentProgress* progress) {
  return picture.LoadPNG(progress);
}

PictureResult ReadPlainRas(RasterPicture& picture, PercentProgress* progress) {
  return picture.LoadPlainRAS(progress);
}

PictureFormatTable BuildVectorFormats() {
  PictureFormatTable t;
  t.Reader(PictureFormat::Bmp) = LoadBmpPicture;
  t.Writer(PictureFormat::Bmp) = SaveBmpPicture;
  t.Reader(PictureFormat::Jpeg) = LoadJpegPicture;
  t.Writer(PictureFormat::Jpeg) = SaveJpegPicture;
  t.Reader(PictureFormat::Netpbm) = LoadNetpbmPicture;
  t.Reader(PictureFormat::Oko) = LoadOkoPicture;
  t.Writer(PictureFormat::Oko) = SaveOkoPicture;
  t.Reader(PictureFormat::SunRas) = LoadSunRasPicture;
  t.Reader(PictureFormat::TopolRas) = LoadTopolPicture;
  t.Writer(PictureFormat::TopolRas) = SaveTopolPicture;
  t.Reader(PictureFormat::Png) = &ReadPng;
  t.Reader(PictureFormat::PlainRas) = &ReadPlainRas;
  return t;
}

}  // namespace

const PictureFormatTable& VectorFormats() {
  static const PictureFormatTable table = BuildVectorFormats();
  return table;
}
