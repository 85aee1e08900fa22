#pragma once
// vector's side of the formats' picture frame (formats/picture_frame.h): a
// thin adapter that lets the format code of formats/ read into and write
// from a raster picture, and vector's readers and writers of those formats,
// each the format's frame routine over the adapter.

#include <cstdint>
#include <cstdio>
#include <memory>

#include "formats/art.h"
#include "formats/bmp.h"
#include "formats/cut.h"
#include "formats/eps.h"
#include "formats/hrz.h"
#include "formats/ico.h"
#include "formats/jpeg.h"
#include "formats/macpaint.h"
#include "formats/oko.h"
#include "formats/pcx.h"
#include "formats/picture_frame.h"
#include "formats/pnm.h"
#include "formats/raw.h"
#include "formats/sun_raster.h"
#include "formats/text_raster.h"
#include "formats/tga.h"
#include "formats/topol.h"
#include "vector/picture/dispatch.h"
#include "vector/picture/picture.h"

struct PixelConverter;

class RasterPictureFrame final : public PictureFrame {
 public:
  RasterPictureFrame(RasterPicture& picture, PercentProgress* progress);
  ~RasterPictureFrame() override;

  const char* Name() const override;
  // FreeData, then the long-name open of the reader frame; a picture
  // without a name gives "file not found".
  FrameResult OpenForReading(std::FILE*& file) override;
  // Allocate under the picture's limits; sides beyond 16 bits record -7.
  bool Allocate(std::uint32_t width, std::uint32_t height, int depth, FrameKind kind) override;
  bool SetPalette(const std::uint8_t* rgb, unsigned count) override;
  void FlipRows() override;

  // Width and Height are 0 while the picture has no rows.
  std::uint32_t Width() const override;
  std::uint32_t Height() const override;
  int Depth() const override { return picture_.Bpp; }
  // 'C' colour, 'P' palette; every other kind reads as gray.
  FrameKind Kind() const override;
  std::uint8_t* Row(std::uint32_t y) override { return picture_.Rows[y]; }
  const std::uint8_t* Palette(unsigned& count) const override;

  // The plain name, created for writing; false without a name.
  bool OpenForWriting(std::FILE*& file) override;
  // Through AssignLongName, as the readers open it.
  bool OpenForWritingLongName(std::FILE*& file) override;
  // Through the pixel-row converter; a palette picture without a palette
  // is taken as gray.
  void RowToRgb24(std::uint32_t y, std::uint8_t* rgb) override;

  void StartProgress(std::uint32_t total, const char* caption) override;
  void StepProgress() override;
  void Say(const char* text) override;

 protected:
  // Through the platform's exit path, so the terminal is restored.
  void ExitProgram(int code) override;

 private:
  RasterPicture& picture_;
  PercentProgress* const progress_;
  std::unique_ptr<PixelConverter> toRgb_;
};

// vector's reader and writer of a format in formats/: the format's frame
// routine over the adapter, in the form of the dispatcher's slots.
template <FrameResult (*Read)(PictureFrame&)>
PictureResult ReadInFrame(RasterPicture& picture, PercentProgress* progress) {
  RasterPictureFrame frame(picture, progress);
  return Read(frame);
}

template <bool (*Write)(PictureFrame&)>
bool WriteFromFrame(RasterPicture& picture, PercentProgress* progress) {
  RasterPictureFrame frame(picture, progress);
  return Write(frame);
}

inline constexpr PictureReader LoadBmpPicture = ReadInFrame<ReadBmpInFrame>;
inline constexpr PictureWriter SaveBmpPicture = WriteFromFrame<WriteBmpFromFrame>;
inline constexpr PictureReader LoadJpegPicture = ReadInFrame<ReadJpegInFrame>;
inline constexpr PictureWriter SaveJpegPicture = WriteFromFrame<WriteJpegFromFrame>;
inline constexpr PictureReader LoadPcxPicture = ReadInFrame<ReadPcxInFrame>;
inline constexpr PictureWriter SavePcxPicture = WriteFromFrame<WritePcxFromFrame>;
inline constexpr PictureReader LoadTgaPicture = ReadInFrame<ReadTgaInFrame>;
inline constexpr PictureReader LoadNetpbmPicture = ReadInFrame<ReadNetpbmInFrame>;
inline constexpr PictureReader LoadOkoPicture = ReadInFrame<ReadOkoInFrame>;
inline constexpr PictureWriter SaveOkoPicture = WriteFromFrame<WriteOkoFromFrame>;
inline constexpr PictureReader LoadIcoPicture = ReadInFrame<ReadIcoInFrame>;
inline constexpr PictureWriter SaveIcoPicture = WriteFromFrame<WriteIcoFromFrame>;
inline constexpr PictureReader LoadArtPicture = ReadInFrame<ReadArtInFrame>;
inline constexpr PictureWriter SaveArtPicture = WriteFromFrame<WriteArtFromFrame>;
inline constexpr PictureReader LoadCutPicture = ReadInFrame<ReadCutInFrame>;
inline constexpr PictureReader LoadHrzPicture = ReadInFrame<ReadHrzInFrame>;
inline constexpr PictureReader LoadMacPicture = ReadInFrame<ReadMacInFrame>;
inline constexpr PictureWriter SaveRawPicture = WriteFromFrame<WriteRawFromFrame>;
inline constexpr PictureReader LoadEpsPicture = ReadInFrame<ReadEpsInFrame>;
inline constexpr PictureWriter SaveEpsPicture = WriteFromFrame<WriteEpsFromFrame>;
inline constexpr PictureReader LoadTxtPicture = ReadInFrame<ReadTxtInFrame>;
inline constexpr PictureWriter SaveTxtPicture = WriteFromFrame<WriteTxtFromFrame>;
inline constexpr PictureReader LoadSunRasPicture = ReadInFrame<ReadSunRasInFrame>;
inline constexpr PictureReader LoadTopolPicture = ReadInFrame<ReadTopolInFrame>;
inline constexpr PictureWriter SaveTopolPicture = WriteFromFrame<WriteTopolFromFrame>;
