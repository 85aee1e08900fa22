// Truevision Targa files for both programs: the picture library's LoadTGA
// and SaveTGA, and the reader that runs inside another program's picture
// frame (formats/picture_frame.h). Both read headers through ReadHeader,
// colour maps through ReadColourMap and plain rows through ReadPlainRows;
// what the frame's reader does differently is its choice of the types,
// depths and entry sizes it takes.
#include "formats/tga.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/record_io.h"
#include "formats/byte_io.h"
#include "formats/format_helpers.h"
#include "formats/frame_input.h"
#include "raster/mirror.h"
#include "raster/palette.h"
#include "raster/raster2d.h"
#include "raster/row_factory.h"

namespace {

namespace fr = frame_result;

struct Header {
  std::uint8_t IdLength = 0;
  std::uint8_t ColourMapType = 0;
  std::uint8_t ImageType = 0;
  std::uint16_t MapFirst = 0;
  std::uint16_t MapLength = 0;
  std::uint8_t MapEntryBits = 0;
  std::uint16_t XOrigin = 0, YOrigin = 0;
  std::uint16_t Width = 0, Height = 0;
  std::uint8_t PixelDepth = 0;
  std::uint8_t Descriptor = 0;

  bool RunLength() const { return ImageType >= 9; }
  bool TrueColour() const { return ImageType == 2 || ImageType == 10; }
};

constexpr long kHeaderBytes = 18;
constexpr std::uint8_t kRightToLeft = 0x10;
constexpr std::uint8_t kTopFirst = 0x20;

bool ReadHeader(std::FILE* file, Header& h) {
  return ReadFields(file, "bbbwwbwwwwbb", &h.IdLength, &h.ColourMapType, &h.ImageType, &h.MapFirst, &h.MapLength,
                    &h.MapEntryBits, &h.XOrigin, &h.YOrigin, &h.Width, &h.Height, &h.PixelDepth,
                    &h.Descriptor) == kHeaderBytes;
}

// Whether the fields can belong to a Targa file at all: a colour-map type of
// 0 or 1, a map whose entries have 15, 16, 24 or 32 bits, a colour-mapped
// image with its map, and a pixel depth its type allows (indices of 8 or 16
// bits; true colour of 15, 16, 24 or 32; gray of 8 or 16, or 1 as Pillow and
// this library once wrote it). A file of another format handed to this
// reader (an icon, whose first bytes make a colour-mapped image without a
// map) is not taken for a picture.
bool IsTargaHeader(const Header& h) {
  if (h.ColourMapType > 1) return false;
  if (h.ColourMapType == 1 && h.MapEntryBits != 15 && h.MapEntryBits != 16 && h.MapEntryBits != 24 &&
      h.MapEntryBits != 32)
    return false;
  const unsigned d = h.PixelDepth;
  switch (h.ImageType) {
    case 1: case 9:
      return h.ColourMapType == 1 && (d == 8 || d == 16);
    case 2: case 10:
      return d == 15 || d == 16 || d == 24 || d == 32;
    case 3: case 11:
      return d == 1 || d == 8 || d == 16;
    default:
      return true;  // the type itself is for each reader to take or not
  }
}

// The image types the library reads: colour mapped, true colour and gray,
// plain (1, 2, 3) or run-length coded (9, 10, 11; gray only from 8 bits on).
bool IsLibraryType(const Header& h) {
  switch (h.ImageType) {
    case 1: case 2: case 3: case 9: case 10:
      return true;
    case 11:
      return h.PixelDepth >= 8;
    default:
      return false;
  }
}

// Every entry takes whole bytes: a map of 15-bit entries holds two bytes
// each, as Targa writers store them, not 15 / 8.
unsigned MapEntryBytes(const Header& h) { return (h.MapEntryBits + 7u) / 8u; }

void SkipColourMap(ByteReader& in, const Header& h) { in.Skip(std::uint64_t{h.MapLength} * MapEntryBytes(h)); }

// Reads the colour map at the reader's position into `rgb` (R, G, B), entry
// MapFirst + i taking stored entry i while it lies below `entries`, and
// leaves the reader after the map. 24-bit entries are B, G, R; 15- and
// 16-bit ones x R5 G5 B5 in a little-endian word; 32-bit ones B, G, R, A.
// Entries of other sizes (and of sizes `entryBitsRead` does not take) are
// stepped over and leave `rgb` as it was; the result tells whether the
// entries were read.
bool ReadColourMap(ByteReader& in, const Header& h, std::uint8_t* rgb, std::uint32_t entries,
                   bool (*entryBitsRead)(unsigned)) {
  const unsigned bits = h.MapEntryBits;
  if (rgb == nullptr || !entryBitsRead(bits)) {
    SkipColourMap(in, h);
    return false;
  }
  const unsigned entryBytes = MapEntryBytes(h);
  std::uint8_t e[4];
  for (std::uint32_t i = 0; i < h.MapLength; ++i) {
    if (in.Read(e, entryBytes) < entryBytes) break;
    const std::uint32_t at = std::uint32_t{h.MapFirst} + i;
    if (at >= entries) continue;
    std::uint8_t* out = rgb + 3 * std::size_t{at};
    if (entryBytes == 2) {
      const unsigned w = e[0] | (unsigned{e[1]} << 8);
      out[0] = static_cast<std::uint8_t>((w >> 7) & 0xF8);
      out[1] = static_cast<std::uint8_t>((w >> 2) & 0xF8);
      out[2] = static_cast<std::uint8_t>((w & 0x1F) << 3);
    } else {
      out[0] = e[2], out[1] = e[1], out[2] = e[0];
    }
  }
  return true;
}

bool LibraryEntryBits(unsigned bits) { return bits == 15 || bits == 16 || bits == 24 || bits == 32; }
bool FrameEntryBits(unsigned bits) { return bits == 24; }

// Bytes of one stored row of `depth` bits.
std::uint64_t StoredRowBytes(const Header& h) {
  return (std::uint64_t{h.Width} * h.PixelDepth + 7) / 8;
}

// Reads plain rows into rowAt(y) for y from the last row to the first;
// false at the first short row (the rows read so far are kept). `filled`
// becomes the topmost row that got any byte (Height when none did).
template <class RowAt, class RowDone>
bool ReadPlainRows(ByteReader& in, const Header& h, RowAt rowAt, RowDone rowDone, std::uint32_t& filled) {
  const auto bytes = static_cast<std::size_t>(StoredRowBytes(h));
  filled = h.Height;
  for (std::uint32_t y = h.Height; y-- > 0;) {
    const std::size_t got = in.Read(rowAt(y), bytes);
    if (got > 0) filled = y;
    if (got < bytes) return false;
    rowDone(y);
  }
  return true;
}

// Rows stored right to left (descriptor bit 4) are turned around from row
// `first` to the last, the rows the file filled: the rest stayed blank.
void MirrorFilledRows(Raster2DAbstract& raster, std::uint32_t first) {
  for (std::uint32_t y = first; y < raster.GetSize2D(); ++y)
    MirrorRowOfDepth(raster.GetRowData(y), raster.GetSize1D(), raster.GetPlanes());
}

// Exchanges bytes 0 and 2 of each of n 4-byte pixels.
void SwapRedBlue32(std::uint8_t* p, std::uint32_t n) {
  for (std::uint32_t i = 0; i < n; ++i, p += 4) std::swap(p[0], p[2]);
}

// ---- the library's reader ---------------------------------------------------

Raster2DAbstract* CreateRasterFor(const Header& h) {
  if (h.PixelDepth == 32) return CreateRaster2DRGBA(h.Width, h.Height, 8);
  if (h.PixelDepth == 24) return CreateRaster2DRGB(h.Width, h.Height, 8);
  return CreateRaster2D(h.Width, h.Height, h.PixelDepth);
}

// DecodeRuns for a raster whose pixels are the stored values' bytes as
// they stand (SetValue2D of a value read from them writes them back): the
// packets go straight into the rows. Returns the number of pixels stored.
std::uint64_t DecodeRunsIntoRows(ByteReader& in, const Header& h, Raster2DAbstract& raster, unsigned valueBytes) {
  const std::uint64_t pixels = std::uint64_t{h.Width} * h.Height;
  std::uint64_t done = 0;
  std::uint32_t x = 0, y = h.Height - 1;
  std::uint8_t* row = raster.GetRowData(y);
  // Moves on by n pixels of the current row (at most what is left of it).
  auto advance = [&](std::uint32_t n) {
    x += n;
    done += n;
    if (x == h.Width && done < pixels) {
      x = 0;
      row = raster.GetRowData(--y);
    }
  };
  while (done < pixels) {
    const int packet = in.Get();
    if (packet < 0) return done;
    const std::uint64_t count = std::min<std::uint64_t>((packet & 0x7F) + 1, pixels - done);
    if (packet & 0x80) {
      std::uint8_t value[4];
      if (in.Read(value, valueBytes) < valueBytes) return done;
      for (std::uint64_t left = count; left > 0;) {
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, h.Width - x));
        std::uint8_t* out = row + std::size_t{x} * valueBytes;
        for (std::uint32_t i = 0; i < n; ++i, out += valueBytes) std::memcpy(out, value, valueBytes);
        advance(n);
        left -= n;
      }
      continue;
    }
    for (std::uint64_t left = count; left > 0;) {
      // Whole values from the reader's block; one split by the block's end
      // comes alone, and is not stored when the file ends inside it.
      const std::uint8_t* bytes = nullptr;
      const std::size_t buffered = in.Buffered(bytes);
      const auto n = static_cast<std::uint32_t>(
          std::min<std::uint64_t>(std::min<std::uint64_t>(left, h.Width - x), buffered / valueBytes));
      std::uint8_t* out = row + std::size_t{x} * valueBytes;
      if (n > 0) {
        std::memcpy(out, bytes, std::size_t{n} * valueBytes);
        in.Consume(std::size_t{n} * valueBytes);
        advance(n);
        left -= n;
        continue;
      }
      std::uint8_t value[4];
      if (in.Read(value, valueBytes) < valueBytes) return done;
      std::memcpy(out, value, valueBytes);
      advance(1);
      --left;
    }
    // Values of a packet that runs past the last pixel are stepped over.
    const std::uint64_t rest = (packet & 0x7F) + 1 - count;
    if (rest > 0 && !in.Skip(rest * valueBytes)) return done;
  }
  return done;
}

// Decodes run-length packets into the pixels from the last row to the
// first, left to right. Packets may run from one row into the next; the
// end of the file, or the last pixel, ends the decoding. Returns the number
// of pixels stored.
std::uint64_t DecodeRuns(ByteReader& in, const Header& h, Raster2DAbstract& raster) {
  const unsigned valueBytes = std::max(1, (h.PixelDepth + 7) / 8);
  const int planes = raster.GetPlanes();
  if (planes == static_cast<int>(8 * valueBytes) && (planes == 8 || planes == 16 || planes == 24 || planes == 32) &&
      raster.GetSize1D() == h.Width && raster.GetSize2D() == h.Height) {
    return DecodeRunsIntoRows(in, h, raster, valueBytes);
  }
  const std::uint64_t pixels = std::uint64_t{h.Width} * h.Height;
  std::uint64_t done = 0;
  auto store = [&](std::uint32_t value) {
    const auto x = static_cast<std::uint32_t>(done % h.Width);
    const auto y = static_cast<std::uint32_t>(h.Height - 1 - done / h.Width);
    raster.SetValue2D(x, y, value);
    ++done;
  };
  auto readValue = [&](std::uint32_t& value) {
    std::uint8_t b[4] = {};
    if (in.Read(b, valueBytes) < valueBytes) return false;
    value = b[0] | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[3]} << 24);
    return true;
  };
  while (done < pixels) {
    const int packet = in.Get();
    if (packet < 0) return done;
    const std::uint64_t count = std::min<std::uint64_t>((packet & 0x7F) + 1, pixels - done);
    std::uint32_t value = 0;
    if (packet & 0x80) {
      if (!readValue(value)) return done;
      for (std::uint64_t i = 0; i < count; ++i) store(value);
    } else {
      for (std::uint64_t i = 0; i < count; ++i) {
        if (!readValue(value)) return done;
        store(value);
      }
      // Values of a packet that runs past the last pixel are stepped over.
      const std::uint64_t rest = (packet & 0x7F) + 1 - count;
      if (rest > 0 && !in.Skip(rest * valueBytes)) return done;
    }
  }
  return done;
}

// The palette of a colour map: 2^depth entries (at most 2^16, so a true-
// colour page with a map never asks for millions), none when it cannot be
// made; the map is stepped over either way.
APalette* ReadLibraryPalette(ByteReader& in, const Header& h) {
  if (h.PixelDepth > 16) {
    SkipColourMap(in, h);
    return nullptr;
  }
  const std::uint32_t entries = std::uint32_t{1} << h.PixelDepth;
  HookBuffer rgb(3 * std::size_t{entries});
  APalette* palette = rgb.Data() != nullptr ? BuildPalette(entries, 8) : nullptr;
  ReadColourMap(in, h, palette != nullptr ? rgb.Data() : nullptr, entries, &LibraryEntryBits);
  if (palette != nullptr)
    for (std::uint32_t i = 0; i < 3 * entries; ++i) palette->SetSample(i, rgb.Data()[i]);
  return palette;
}

// Whether the raster a header claims can come from the `dataBytes` that
// follow it: plain rows at most kRasterCostPerRowByte of raster a byte
// (narrow rows cost a heap block each), run-length data at most 128 pixels
// a packet of one header byte and one pixel. Small rasters are made
// whatever the file holds, so that short files keep their rows.
bool ClaimFollowsData(const Header& h, std::uint64_t dataBytes) {
  constexpr std::uint64_t kPixelsPerPacket = 128;
  const std::uint64_t cost = RasterCost(h.Width, h.Height, h.PixelDepth);
  if (!h.RunLength()) return RasterFollowsData(cost, dataBytes, kRasterCostPerRowByte);
  const std::uint64_t packetBytes = 1 + (std::uint64_t{h.PixelDepth} + 7) / 8;
  return cost <= kRasterWithoutData ||
         std::uint64_t{h.Width} * h.Height <= dataBytes / packetBytes * kPixelsPerPacket;
}

// One image from the file's position: false when it gives no page (and
// the reading ends).
bool ReadImage(std::FILE* file, Raster2DAbstract*& raster, APalette*& palette) {
  Header h;
  if (!ReadHeader(file, h) || !IsTargaHeader(h) || !IsLibraryType(h)) return false;
  // The library's one bound on pixel memory, as for bitmaps, and what the
  // rest of the file can fill.
  if (!RasterBytesFit(h.Width, h.Height, h.PixelDepth) || !ClaimFollowsData(h, BytesLeftInFile(file))) return false;
  raster = CreateRasterFor(h);
  if (raster == nullptr) return false;
  ByteReader in(file);
  in.Skip(h.IdLength);
  if (in.Remaining() == 0) return false;
  if (h.ColourMapType == 1) palette = ReadLibraryPalette(in, h);

  const int depth = raster->GetPlanes();
  std::uint32_t filled = h.Height;
  if (!h.RunLength()) {
    ReadPlainRows(in, h, [&](std::uint32_t y) { return raster->GetRowData(y); }, [](std::uint32_t) {}, filled);
  } else if (const std::uint64_t pixels = DecodeRuns(in, h, *raster); pixels > 0) {
    filled = static_cast<std::uint32_t>(h.Height - 1 - (pixels - 1) / h.Width);
  }
  // Rows the file never reached stay blank: none of them is worked on.
  if (h.TrueColour() && (depth == 24 || depth == 32))
    for (std::uint32_t y = filled; y < raster->GetSize2D(); ++y) {
      if (depth == 24)
        SwapRedBlue(raster->GetRowData(y), raster->GetSize1D());
      else
        SwapRedBlue32(raster->GetRowData(y), raster->GetSize1D());
    }
  if (h.Descriptor & kRightToLeft) MirrorFilledRows(*raster, filled);
  if (h.Descriptor & kTopFirst) FlipRaster2D(raster);
  return true;
}

}  // namespace

Image LoadTGA(const char* name) {
  Image image;
  std::FILE* file = name != nullptr ? std::fopen(name, "rb") : nullptr;
  if (file == nullptr) return image;
  Image* last = &image;
  for (;;) {
    Raster2DAbstract* raster = nullptr;
    APalette* palette = nullptr;
    if (!ReadImage(file, raster, palette)) {
      delete raster;
      delete palette;
      break;
    }
    if (last->Raster != nullptr) {
      auto* page = new Image;
      last->Next = page;
      last = page;
    }
    last->SetRaster(raster);
    last->SetPalette(palette);
  }
  std::fclose(file);
  return image;
}

// ---- the reader inside a program's frame --------------------------------------

namespace {

bool IsPictureDepth(int depth) {
  return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
}

FrameResult ReadFrameTga(PictureFrame& frame, std::FILE* file) {
  Header h;
  if (!ReadHeader(file, h) || !IsTargaHeader(h) || h.ImageType < 1 || h.ImageType > 3) return fr::NotThisFormat;
  if (!IsPictureDepth(h.PixelDepth) || (h.TrueColour() && h.PixelDepth != 24)) return fr::BadData;
  ByteReader in(file);
  in.Skip(h.IdLength);
  const bool colour = h.TrueColour();
  if (!frame.Allocate(h.Width, h.Height, h.PixelDepth, colour ? FrameKind::Colour : FrameKind::Gray))
    return fr::Done;
  if (h.ColourMapType == 1) {
    const std::uint32_t entries = h.PixelDepth <= 8 ? std::uint32_t{1} << h.PixelDepth : 0;
    HookBuffer rgb(3 * std::size_t{entries});
    // A colour picture takes no palette: its map is stepped over.
    const bool read = ReadColourMap(in, h, colour ? nullptr : rgb.Data(), entries, &FrameEntryBits);
    if (read && !frame.SetPalette(rgb.Data(), entries)) return fr::OutOfMemory;
  }
  frame.StartProgress(frame.Height(), "Loading TGA");
  const std::uint32_t width = frame.Width();
  // The descriptor's orientation, as the library reads it: a file stored top
  // row first fills the rows from the top, one stored right to left has
  // each row turned around as it arrives.
  const bool topFirst = (h.Descriptor & kTopFirst) != 0;
  const bool rightToLeft = (h.Descriptor & kRightToLeft) != 0;
  auto pictureRow = [&](std::uint32_t y) { return frame.Row(topFirst ? frame.Height() - 1 - y : y); };
  std::uint32_t filled = 0;
  const bool whole = ReadPlainRows(
      in, h, pictureRow,
      [&](std::uint32_t y) {
        if (colour) SwapRedBlue(pictureRow(y), width);
        if (rightToLeft) MirrorRowOfDepth(pictureRow(y), width, h.PixelDepth);
        frame.StepProgress();
      },
      filled);
  return whole ? fr::Done : fr::IoError;
}

}  // namespace

FrameResult ReadTgaInFrame(PictureFrame& frame) {
  std::FILE* file = nullptr;
  if (const FrameResult open = frame.OpenForReading(file); open != fr::Done) return open;
  FrameResult result = ReadFrameTga(frame, file);
  return CloseFrameInput(file, result);
}

// ---- the library's writer ----------------------------------------------------

namespace {

constexpr std::uint32_t kMaxSide = 65535;

// How one page is written.
enum class PageForm {
  kColourMapped,  // type 1, 8 bits: the pixel value as a byte, 256 map entries
  kScaledGray,    // type 3, 8 bits: 1-, 2- and 4-bit gray scaled to 0..255
  kHighByte,      // type 3, 8 bits: the high byte of 16-bit gray
  kStored,        // the row as stored (8-bit gray)
  kBgr,           // type 2, 24 bits, R, G, B rows turned around for the write
  kBgra,          // type 2, 32 bits, R, G, B, A rows turned around for the write
  kColours,       // type 2, 24 bits: each pixel's colour through the row's R, G, B
  kPaletteBgr,    // type 2, 24 bits: the palette entry of each value
  kLowByte,       // type 2, 24 bits: the value's low byte three times
};

struct PageLayout {
  PageForm Form = PageForm::kStored;
  std::uint8_t ImageType = 3;
  std::uint8_t PixelDepth = 8;
  std::uint8_t Descriptor = kTopFirst;
};

// Every page is written in a form that other programs read as this library
// does: palette pictures of up to 8 bits colour mapped with their palette,
// gray of fewer than 8 bits scaled to 8-bit gray, and 16-bit gray as 8-bit
// gray of its high bytes (as 16-bit true colour it would read as 5-5-5
// colours).
PageLayout ChoosePageLayout(const Image& page) {
  const int d = page.Raster->GetPlanes();
  const int channels = page.Raster->Channels();
  if (page.Palette != nullptr && d >= 1 && d <= 8) return {PageForm::kColourMapped, 1, 8, kTopFirst};
  switch (d) {
    case 1: case 2: case 4: return {PageForm::kScaledGray, 3, 8, kTopFirst};
    case 8: return {PageForm::kStored, 3, 8, kTopFirst};
    case 16:
      if (page.Palette == nullptr && channels <= 1) return {PageForm::kHighByte, 3, 8, kTopFirst};
      break;
    case 24: return {PageForm::kBgr, 2, 24, kTopFirst};
    default: break;
  }
  // A page with a palette is written through it whatever its depth. Without
  // one, 32-bit colour keeps its alpha (8 attribute bits) and other colour
  // rows (5-6-5 among them) go through their own R, G, B.
  if (page.Palette != nullptr) return {PageForm::kPaletteBgr, 2, 24, kTopFirst};
  if (channels == 4 && d == 32) return {PageForm::kBgra, 2, 32, kTopFirst | 8};
  if (channels >= 3) return {PageForm::kColours, 2, 24, kTopFirst};
  return {PageForm::kLowByte, 2, 24, kTopFirst};
}

// The 256 map entries B, G, R of a palette (entries past its end 0), from
// the low byte of each channel value (the high byte of 16-bit channels).
void MapEntries(const APalette& palette, std::uint8_t* bgr) {
  const int channelBits = palette.GetPlanes() / std::max(1, palette.Channels());
  const int shift = std::max(0, channelBits - 8);
  const std::uint32_t size = palette.GetSize1D();
  std::memset(bgr, 0, 3 * 256);
  for (std::uint32_t i = 0; i < std::min<std::uint32_t>(size, 256); ++i)
    for (int c = 0; c < 3; ++c)
      bgr[3 * i + 2 - c] = static_cast<std::uint8_t>(palette.GetSample(3 * i + static_cast<std::uint32_t>(c)) >> shift);
}

// Writes one page's header, colour map and rows; false when a write fails
// or a buffer cannot be had.
bool WritePage(std::FILE* file, const Image& page) {
  Raster2DAbstract& raster = *page.Raster;
  const std::uint32_t width = raster.GetSize1D(), rows = raster.GetSize2D();
  if (width > kMaxSide || rows > kMaxSide) return false;
  const PageLayout l = ChoosePageLayout(page);
  const bool mapped = l.Form == PageForm::kColourMapped;
  if (WriteFields(file, "bbbwwbwwwwbb", 0, mapped ? 1 : 0, l.ImageType, 0, mapped ? 256 : 0, mapped ? 24 : 0, 0, 0,
                  width, rows, l.PixelDepth, l.Descriptor) != kHeaderBytes)
    return false;
  if (mapped) {
    std::uint8_t bgr[3 * 256];
    MapEntries(*page.Palette, bgr);
    if (std::fwrite(bgr, 1, sizeof bgr, file) != sizeof bgr) return false;
  }
  const auto rowBytes = static_cast<std::size_t>((std::uint64_t{width} * l.PixelDepth + 7) / 8);
  HookBuffer line(rowBytes);
  if (rowBytes > 0 && line.Data() == nullptr) return false;
  HookBuffer colours(l.Form == PageForm::kColours ? 3 * std::size_t{width} : 0);
  if (l.Form == PageForm::kColours && width > 0 && colours.Data() == nullptr) return false;
  std::uint8_t* out = line.Data();
  const std::uint32_t grayTop = (1u << std::clamp(raster.GetPlanes(), 1, 8)) - 1;
  for (std::uint32_t y = 0; y < rows; ++y) {
    Raster1DAbstract* row = raster.GetRowRaster(y);
    if (row == nullptr || row->Data1D == nullptr) return false;
    switch (l.Form) {
      case PageForm::kColourMapped:
        for (std::uint32_t x = 0; x < width; ++x) out[x] = static_cast<std::uint8_t>(row->GetValue1D(x));
        break;
      case PageForm::kScaledGray:
        for (std::uint32_t x = 0; x < width; ++x)
          out[x] = static_cast<std::uint8_t>(std::min(row->GetValue1D(x), grayTop) * 255 / grayTop);
        break;
      case PageForm::kHighByte:
        for (std::uint32_t x = 0; x < width; ++x) out[x] = static_cast<std::uint8_t>(row->GetValue1D(x) >> 8);
        break;
      case PageForm::kStored:
        std::memcpy(out, row->Data1D, rowBytes);
        break;
      case PageForm::kBgr:
        std::memcpy(out, row->Data1D, rowBytes);
        SwapRedBlue(out, width);
        break;
      case PageForm::kBgra:
        std::memcpy(out, row->Data1D, rowBytes);
        SwapRedBlue32(out, width);
        break;
      case PageForm::kColours:
        row->Get24BitRGB(colours.Data());
        std::memcpy(out, colours.Data(), rowBytes);
        SwapRedBlue(out, width);
        break;
      case PageForm::kPaletteBgr:
        for (std::uint32_t x = 0; x < width; ++x) {
          ColorQuad c;
          page.Palette->GetColor1D(row->GetValue1D(x), &c);
          const int shift = page.Palette->GetPlanes() / std::max(1, page.Palette->Channels()) > 8 ? 8 : 0;
          out[3 * x] = static_cast<std::uint8_t>(c.B >> shift);
          out[3 * x + 1] = static_cast<std::uint8_t>(c.G >> shift);
          out[3 * x + 2] = static_cast<std::uint8_t>(c.R >> shift);
        }
        break;
      case PageForm::kLowByte:
        for (std::uint32_t x = 0; x < width; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = static_cast<std::uint8_t>(row->GetValue1D(x));
        break;
    }
    if (std::fwrite(out, 1, rowBytes, file) != rowBytes) return false;
  }
  return true;
}

}  // namespace

int SaveTGA(const char* name, const Image& image) {
  if (image.Raster == nullptr) return -10;
  std::FILE* file = name != nullptr ? std::fopen(name, "wb") : nullptr;
  if (file == nullptr) return -1;
  bool ok = true;
  for (const Image* page = &image; ok && page != nullptr; page = page->Next)
    if (page->Raster != nullptr) ok = WritePage(file, *page);
  if (std::fclose(file) != 0) ok = false;
  return ok ? 0 : -1;
}
