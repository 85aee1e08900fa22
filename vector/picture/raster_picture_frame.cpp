/*
 * Passes each call of the format code on to one RasterPicture held by reference, so the picture
 * must outlive the frame. A reader opens the file, which empties the picture, then allocates rows
 * before it fills them or sets a palette. A writer takes the sides, kind and rows from the
 * picture, or asks for rows as 24-bit RGB. The only state built up here is the row converter, made
 * when first needed.
 */
#include "vector/picture/raster_picture_frame.h"

#include <cstring>

#include "formats/format_helpers.h"
#include "platform/dos_file.h"
#include "platform/process.h"
#include "platform/text_file.h"
#include "vector/picture/file_helpers.h"
#include "vector/picture/pixel_converter.h"
#include "vector/picture/progress.h"
#include "vector/picture/reader_frame.h"

RasterPictureFrame::RasterPictureFrame(RasterPicture& picture, PercentProgress* progress)
    : picture_(picture), progress_(progress) {}

// Defined here because the header only forward-declares PixelConverter, and unique_ptr needs the
// complete type to delete it.
RasterPictureFrame::~RasterPictureFrame() = default;

const char* RasterPictureFrame::Name() const { return picture_.Name ? picture_.Name->c_str() : nullptr; }

FrameResult RasterPictureFrame::OpenForReading(std::FILE*& file) {
  // Runs before the name check, so a failed open also leaves the picture empty.
  picture_.FreeData();
  file = nullptr;
  if (!picture_.Name) return dos::kFileNotFound;
  return OpenReaderStream(*picture_.Name, file);
}

bool RasterPictureFrame::Allocate(std::uint32_t width, std::uint32_t height, int depth, FrameKind kind) {
  // Tested before the casts below: a width of 65537 would otherwise narrow to 1 and allocate a
  // wrong picture.
  if (width > UINT16_MAX || height > UINT16_MAX || !RasterBytesFit(width, height, depth)) {
    PushError(picture_result::BadData);
    return false;
  }
  picture_.Allocate(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                    static_cast<std::uint16_t>(depth));
  if (!picture_.HasData()) return false;
  picture_.Kind = static_cast<char>(kind);
  return true;
}

bool RasterPictureFrame::SetPalette(const std::uint8_t* rgb, unsigned count) {
  // The new block is filled before the old one is freed, so a failed allocation leaves the
  // picture's palette and kind as they were.
  PaletteBlock* palette = NewPalette(static_cast<std::uint16_t>(count));
  if (!palette) return false;
  std::memcpy(palette->Rgb, rgb, 3 * std::size_t{count});
  FreePalette(picture_.Palette);
  picture_.Palette = palette;
  picture_.Kind = 'P';
  return true;
}

void RasterPictureFrame::FlipRows() { Flip('V', picture_); }

std::uint32_t RasterPictureFrame::Width() const { return picture_.HasData() ? picture_.Width : 0; }
std::uint32_t RasterPictureFrame::Height() const { return picture_.HasData() ? picture_.Height : 0; }

FrameKind RasterPictureFrame::Kind() const {
  if (picture_.Kind == 'C') return FrameKind::Colour;
  if (picture_.Kind == 'P') return FrameKind::Palette;
  return FrameKind::Gray;
}

const std::uint8_t* RasterPictureFrame::Palette(unsigned& count) const {
  static const std::uint8_t kNoEntries[3] = {0, 0, 0};
  count = 0;
  if (!picture_.Palette) return nullptr;
  count = picture_.Palette->Count;
  return picture_.Palette->Rgb ? picture_.Palette->Rgb : kNoEntries;
}

bool RasterPictureFrame::OpenForWriting(std::FILE*& file) {
  file = picture_.Name ? std::fopen(picture_.Name->c_str(), "wb") : nullptr;
  return file != nullptr;
}

bool RasterPictureFrame::OpenForWritingLongName(std::FILE*& file) {
  file = nullptr;
  if (!picture_.Name) return false;
  // Serves only to carry the assigned name to fopen; it is never opened itself.
  dos::File named;
  AssignLongName(named, picture_.Name->c_str());
  file = std::fopen(named.name.c_str(), "wb");
  return file != nullptr;
}

// The caller keeps y below Height and provides 3 bytes per pixel, so 300 for a width of 100.
void RasterPictureFrame::RowToRgb24(std::uint32_t y, std::uint8_t* rgb) {
  const std::uint8_t* row = picture_.Rows[y];
  if (picture_.Kind == 'C' && picture_.Bpp == 24) {
    std::memcpy(rgb, row, std::size_t{picture_.Width} * 3);
    return;
  }
  // Built once and reused for later rows, so width, kind, depth and palette must not change
  // between calls on the same frame.
  if (!toRgb_) {
    toRgb_ = std::make_unique<PixelConverter>();
    PixelConverter& c = *toRgb_;
    c.Width = picture_.Width;
    c.SrcKind = (picture_.Kind == 'P' && !picture_.Palette) ? 'G' : picture_.Kind;
    c.SrcBpp = picture_.Bpp;
    c.DstKind = 'C';
    c.DstBpp = 24;
    c.ConvPalette = picture_.Palette ? picture_.Palette->Rgb : nullptr;
    c.ConvPaletteCount = picture_.Palette ? picture_.Palette->Count : 0;
    c.Flags = 0;
    c.Procedure = &ConvertRowFormat;
  }
  ConvertRowFormat(toRgb_.get(), row, rgb);
}

void RasterPictureFrame::StartProgress(std::uint32_t total, const char* caption) {
  ::StartProgress(progress_, static_cast<std::uint16_t>(total), caption);
}

void RasterPictureFrame::StepProgress() { ::StepProgress(progress_); }

void RasterPictureFrame::Say(const char* text) {
  dos::WriteLine(dos::Output(), text);
  dos::FlushText(dos::Output());
}

void RasterPictureFrame::ExitProgram(int code) { dos::TerminateProgram(code); }
