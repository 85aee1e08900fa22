// vector's JPEG reader and writer: the library's libjpeg glue driven by a
// frame whose target is the raster picture. libjpeg's trace messages are
// printed (trace level 3); a decoding error ends the program with exit code
// 2 and a JPEG file that cannot be created ends it with exit code 1, both
// through the platform's exit path so that the terminal is restored.

#include <cstdio>
#include <cstring>
#include <string>

#include "formats/jpeg_glue.h"
#include "platform/dos_file.h"
#include "platform/process.h"
#include "platform/text_file.h"
#include "vector/picture/jpeg_picture.h"
#include "vector/picture/pixel_converter.h"
#include "vector/picture/reader_frame.h"

namespace pr = picture_result;

namespace {

constexpr int kJpegTraceLevel = 3;
constexpr int kJpegQuality = 75;
constexpr int kJpegDecodeErrorExit = 2;
constexpr int kJpegCreateErrorExit = 1;

void SayCannotOpen(const std::string& name) {
  dos::WriteLine(dos::Output(), "can't open " + name);
  dos::FlushText(dos::Output());
}

struct DecodeTarget {
  RasterPicture* picture;
  PercentProgress* progress;
};

int BeginPicture(void* context, unsigned width, unsigned height) {
  auto* t = static_cast<DecodeTarget*>(context);
  if (width > UINT16_MAX || height > UINT16_MAX) {
    PushError(pr::BadData);
    return 0;
  }
  t->picture->Allocate(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 24);
  if (!t->picture->HasData()) return 0;
  t->picture->Kind = 'C';
  StartProgress(t->progress, t->picture->Height, "Loading JPG");
  return 1;
}

unsigned char* PictureRow(void* context, unsigned y) {
  auto* t = static_cast<DecodeTarget*>(context);
  if (y >= t->picture->Height) return nullptr;
  StepProgress(t->progress);
  return t->picture->Rows[y];
}

struct EncodeSource {
  RasterPicture* picture;
  PercentProgress* progress;
  PixelConverter converter;
  bool copy;
};

void FillRgbRow(void* context, unsigned y, unsigned char* rgb) {
  auto* s = static_cast<EncodeSource*>(context);
  const std::uint8_t* row = s->picture->Rows[y];
  if (s->copy)
    std::memcpy(rgb, row, std::size_t{s->picture->Width} * 3);
  else
    ConvertRowFormat(&s->converter, row, rgb);
  StepProgress(s->progress);
}

}  // namespace

PictureResult LoadJpegPicture(RasterPicture& picture, PercentProgress* progress) {
  picture.FreeData();
  if (!picture.Name) return dos::kFileNotFound;
  std::FILE* file = nullptr;
  if (const PictureResult open = OpenReaderStream(*picture.Name, file); open != 0) {
    SayCannotOpen(*picture.Name);
    return open;
  }
  DecodeTarget target{&picture, progress};
  JpegDecodeFrame frame{};
  frame.context = &target;
  frame.trace_level = kJpegTraceLevel;
  frame.keep_exif = 0;
  frame.begin = &BeginPicture;
  frame.row = &PictureRow;
  const int decoded = JpegGlueDecode(file, &frame);
  const bool closed = std::fclose(file) == 0;
  switch (decoded) {
    case JPEG_GLUE_OK:
      return closed ? pr::Done : pr::IoError;
    case JPEG_GLUE_NO_TARGET:  // the error log holds the allocation's code
      return pr::Done;
    case JPEG_GLUE_NO_MEMORY:
      return pr::OutOfMemory;
    default:
      // libjpeg has printed its message.
      dos::TerminateProgram(kJpegDecodeErrorExit);
  }
}

bool SaveJpegPicture(RasterPicture& picture, PercentProgress* progress) {
  if (!picture.HasData() || !picture.Name) return false;
  std::FILE* file = std::fopen(picture.Name->c_str(), "wb");
  if (!file) {
    SayCannotOpen(*picture.Name);
    dos::TerminateProgram(kJpegCreateErrorExit);
  }
  StartProgress(progress, picture.Height, "Saving JPG");

  EncodeSource source{&picture, progress, {}, picture.Kind == 'C' && picture.Bpp == 24};
  PixelConverter& c = source.converter;
  c.Width = picture.Width;
  // A palette picture without a palette is taken as gray.
  c.SrcKind = (picture.Kind == 'P' && !picture.Palette) ? 'G' : picture.Kind;
  c.SrcBpp = picture.Bpp;
  c.DstKind = 'C';
  c.DstBpp = 24;
  c.ConvPalette = picture.Palette ? picture.Palette->Rgb : nullptr;
  c.ConvPaletteCount = picture.Palette ? picture.Palette->Count : 0;
  c.Flags = 0;
  c.Procedure = &ConvertRowFormat;

  JpegEncodeFrame frame{};
  frame.context = &source;
  frame.trace_level = kJpegTraceLevel;
  frame.width = picture.Width;
  frame.height = picture.Height;
  frame.quality = kJpegQuality;
  frame.fill_row = &FillRgbRow;
  const int encoded = JpegGlueEncode(file, &frame);
  const bool closed = std::fclose(file) == 0;
  return encoded == JPEG_GLUE_OK && closed;
}
