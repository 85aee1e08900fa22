/*
 * Holds the storage behind pictures: the error log, a memory budget, palettes, and the rows of a
 * raster with its pixel and plane access. LoadByName and SaveByName settle the name and hand over
 * to the extension dispatcher, whose readers call Allocate and then fill Rows. Allocate returns
 * nothing, so callers test HasData afterwards and find the reason in the error log. Row blocks are
 * charged to one shared byte count, which FreeData must credit with the same sizes. Pixel routines
 * address packed rows through ReadPixel and WritePixel, which agree on bit and byte order.
 */
#include "vector/picture/picture.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "base/memory.h"
#include "platform/dos_file.h"
#include "platform/heap.h"

// ---------------------------------------------------------------------------
// Error log

namespace {

struct ErrorLog {
  PictureResult entries[kErrorLogSize] = {};
  int count = 0;
};

ErrorLog& TheErrorLog() {
  static ErrorLog log;
  return log;
}

}  // namespace

void PushError(PictureResult code) {
  ErrorLog& log = TheErrorLog();
  // A full log stops growing and its last entry is overwritten, so the earliest codes and the
  // newest one survive.
  if (log.count < kErrorLogSize) ++log.count;
  log.entries[log.count - 1] = code;
}

int ErrorLogCount() { return TheErrorLog().count; }

// Index 1 is the oldest entry; an index outside 1 to count gives 0 instead of failing.
PictureResult ErrorLogEntry(int index) {
  const ErrorLog& log = TheErrorLog();
  if (index < 1 || index > log.count) return 0;
  return log.entries[index - 1];
}

void ClearErrorLog() { TheErrorLog() = ErrorLog{}; }

// ---------------------------------------------------------------------------
// Heap budget

namespace {

// Bytes of rows and row tables that pictures hold; they come from the same
// heap the run time's MaxAvail describes.
std::size_t g_picture_bytes = 0;

// A zeroed block charged to the heap; null when the largest free block
// cannot hold `bytes` plus the heap's 8 bytes of bookkeeping, or memory runs
// out.
void* TakePictureBlock(std::size_t bytes) {
  if (PictureHeapAvailable() < bytes + 8) return nullptr;
  void* block = MemAllocZeroed(bytes, 1);
  if (block) g_picture_bytes += bytes;
  return block;
}

// Callers pass the size that was charged when the block was taken. A null block is ignored, which
// lets FreeData walk a half-filled row table, and the min keeps the unsigned total from wrapping
// below zero.
void ReleasePictureBlock(void* block, std::size_t bytes) {
  if (!block) return;
  MemFree(block);
  g_picture_bytes -= std::min(bytes, g_picture_bytes);
}

}  // namespace

std::size_t PictureHeapAvailable() {
  const std::size_t heap = dos::MaxAvail();
  // Gives 0 when pictures hold as much as the heap reports or more, since the unsigned difference
  // would otherwise wrap to a huge value.
  return heap > g_picture_bytes ? heap - g_picture_bytes : 0;
}

// ---------------------------------------------------------------------------
// Palettes

PaletteBlock* NewPalette(std::uint16_t count) {
  auto* palette = new PaletteBlock;
  palette->Count = count;
  if (count > 0) {
    palette->Rgb = static_cast<std::uint8_t*>(MemAllocZeroed(count, 3));
    if (!palette->Rgb) {
      delete palette;
      return nullptr;
    }
  }
  return palette;
}

// Takes the pointer by reference and clears it, so a second call on the same pointer does nothing.
void FreePalette(PaletteBlock*& palette) {
  if (!palette) return;
  MemFree(palette->Rgb);
  delete palette;
  palette = nullptr;
}

bool IsBlackPalette(const PaletteBlock* palette) {
  if (!palette) return true;
  for (unsigned i = 0; i < palette->Count; ++i) {
    const std::uint8_t* e = palette->Entry(i);
    if (e[0] || e[1] || e[2]) return false;
  }
  return true;
}

// Splits the index into bits RRRGGGBB and moves each group to the top of its byte, leaving the low
// bits zero. Index 0x4A gives 0x40, 0x40, 0x80, and index 255 gives 224, 224, 192 rather than full
// white. A palette of another size than 256 is left as it is.
void Make332Palette(PaletteBlock* palette) {
  if (!palette || palette->Count != 256) return;
  for (unsigned i = 0; i < 256; ++i) {
    std::uint8_t* e = palette->Entry(i);
    e[0] = static_cast<std::uint8_t>(i & 0xE0);
    e[1] = static_cast<std::uint8_t>((i & 0x1C) << 3);
    e[2] = static_cast<std::uint8_t>((i & 3) << 6);
  }
}

// Fills order with palette indices from dark to bright and leaves the palette itself alone; order
// needs room for Count bytes. The weights are 3, 6 and 1, so pure green (1530) sorts behind pure
// red (765) and pure blue (255).
void SortPaletteByLuminance(const PaletteBlock* palette, std::uint8_t* order) {
  if (!palette || !order) return;
  const unsigned n = palette->Count;
  for (unsigned i = 0; i < n; ++i) order[i] = static_cast<std::uint8_t>(i);
  auto luminance = [palette](std::uint8_t index) {
    if (index >= palette->Count) return 0u;
    const std::uint8_t* e = palette->Entry(index);
    return 3u * e[0] + 6u * e[1] + e[2];
  };
  // Bubble passes keep equal sums in their order.
  for (unsigned pass = 0; pass + 1 < n; ++pass) {
    bool swapped = false;
    for (unsigned i = 0; i + 1 < n - pass; ++i) {
      if (luminance(order[i]) > luminance(order[i + 1])) {
        std::swap(order[i], order[i + 1]);
        swapped = true;
      }
    }
    // A pass without an exchange proves the order is final, so an already sorted palette costs one
    // pass.
    if (!swapped) break;
  }
}

// Replaces the caller's palette, and leaves it null for a depth outside 1 to 8 or when memory runs
// out.
void MakeGrayPalette(PaletteBlock*& palette, unsigned depth) {
  FreePalette(palette);
  if (depth < 1 || depth > 8) return;
  const unsigned count = 1u << depth;
  palette = NewPalette(static_cast<std::uint16_t>(count));
  if (!palette) return;
  for (unsigned i = 0; i < count; ++i) {
    // Spreads the entries evenly from 0 to 255: depth 2 gives 0, 85, 170, 255 and depth 4 rises in
    // steps of 17. The largest product, 255 * 255 = 65025, still fits 16 bits.
    const auto v = static_cast<std::uint8_t>(static_cast<std::uint16_t>(i * 255) / (count - 1));
    std::uint8_t* e = palette->Entry(i);
    e[0] = e[1] = e[2] = v;
  }
}

// Compares with the exact ramp MakeGrayPalette builds, so the two formulas must stay alike; an
// inverted or uneven gray ramp answers false. A picture without palette, entries or rows counts as
// gray.
bool IsGrayPalette(const PictureAbstract& picture) {
  const PaletteBlock* palette = picture.Palette;
  if (!palette || !picture.HasData()) return true;
  const unsigned count = palette->Count;
  if (count == 0) return true;
  // A single entry would make the divisor zero; with 1 instead, that entry has to be black to
  // pass.
  const std::uint16_t divisor = count == 1 ? 1 : static_cast<std::uint16_t>(count - 1);
  for (unsigned i = 0; i < count; ++i) {
    const auto v = static_cast<std::uint8_t>(static_cast<std::uint16_t>(i * 255u) / divisor);
    const std::uint8_t* e = palette->Entry(i);
    if (e[0] != v || e[1] != v || e[2] != v) return false;
  }
  return true;
}

// Rounds up to the next depth in the list, so 5 gives 8 and 17 gives 24. The cast to 16 bits turns
// -1 into 65535, which ends at 32.
int RasterPicture::NormalizePlanes(int planes) {
  const unsigned d = static_cast<std::uint16_t>(planes);
  if (d == 1) return 1;
  if (d <= 2) return 2;
  if (d <= 4) return 4;
  if (d <= 8) return 8;
  if (d <= 16) return 16;
  if (d <= 24) return 24;
  return 32;
}

// ---------------------------------------------------------------------------
// Names and the two entry points

PictureAbstract::~PictureAbstract() { FreePalette(Palette); }

void PictureAbstract::SetName(std::string_view text) { Name = std::string(text); }

// Takes the last three characters and drops a leading dot, which admits two-letter extensions:
// "scan.ps" gives "PS". A longer extension keeps its tail, so "photo.jpeg" gives "PEG". Shorter
// names are used whole.
std::string ExtensionKey(std::string_view name) {
  std::string_view tail = name;
  if (tail.size() >= 3) {
    tail = tail.substr(tail.size() - 3);
    if (tail[0] == '.') tail.remove_prefix(1);
  }
  std::string key(tail);
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

void PictureAbstract::LoadByName(std::string_view name, PercentProgress* progress) {
  // An empty name means the one stored earlier; with neither, nothing is loaded.
  if (!name.empty()) SetName(name);
  if (!Name) return;
  // Readers open read only, whatever mode the writers left behind.
  const int saved_mode = dos::FileMode;
  dos::FileMode = 0;
  LoadByExtension(ExtensionKey(*Name), progress);
  dos::FileMode = saved_mode;
}

bool PictureAbstract::SaveByName(std::string_view name, PercentProgress* progress) {
  if (!name.empty()) SetName(name);
  if (!Name) return false;
  return SaveByExtension(progress);
}

// ---------------------------------------------------------------------------
// Raster picture: storage

RasterPicture::~RasterPicture() { FreeData(); }

// Rounds up to whole bytes: 10 pixels of 1 bit take 2 bytes, 5 pixels of 24 bits take 15.
std::uint32_t RasterPicture::RowBytes(std::uint32_t width, std::uint32_t depth) {
  return (width * depth + 7) / 8;
}

void RasterPicture::FreeData() {
  FreePalette(Palette);
  if (Rows) {
    // Computed from Width and Bpp while they still describe the rows, so the credit equals the
    // charge made in Allocate. Changing either field while Rows is set would upset the budget.
    const std::uint32_t bytes = RowBytes();
    for (unsigned y = 0; y < Height; ++y) ReleasePictureBlock(Rows[y], bytes);
    ReleasePictureBlock(Rows, std::size_t{Height} * sizeof(std::uint8_t*));
    Rows = nullptr;
  }
  Width = 0;
  Height = 0;
}

// The low byte of bppFlags is the depth, the bits above it are flags. A picture of the same size
// and depth keeps its rows and its Kind and loses just its palette; otherwise it is rebuilt with
// Kind 'G'.
void RasterPicture::Allocate(std::uint16_t width, std::uint16_t height, std::uint16_t bppFlags) {
  const std::uint8_t depth = static_cast<std::uint8_t>(bppFlags & 0xFF);
  const std::uint32_t row_bytes = RowBytes(width, depth);
  if (Rows && width == Width && height == Height && depth == Bpp) {
    FreePalette(Palette);
  } else {
    FreeData();
    // Tested before the size is stored, so a row that is too long leaves a picture of size 0 by 0.
    if (row_bytes > kMaxPictureRowBytes) {
      PushError(picture_result::BadData);
      return;
    }
    Width = width;
    Height = height;
    Bpp = depth;
    Kind = 'G';
    // A zero size or depth is no error: the fields are set, no rows exist and nothing is logged.
    if (width == 0 || height == 0 || depth == 0) return;
    if (height > kMaxPictureRows) {
      PushError(picture_result::BadData);
      return;
    }
    Rows = static_cast<std::uint8_t**>(
        TakePictureBlock(std::size_t{height} * sizeof(std::uint8_t*)));
    if (!Rows) {
      PushError(picture_result::OutOfMemory);
      FreeData();
      return;
    }
    // Fresh rows come zeroed whatever the flag, so no picture ever shows
    // uninitialised memory; the flag only keeps the pixels of reused rows.
    for (unsigned y = 0; y < height; ++y) {
      Rows[y] = static_cast<std::uint8_t*>(TakePictureBlock(row_bytes));
      if (!Rows[y]) {
        PushError(picture_result::OutOfMemory);
        // Height and the zeroed row table are already in place, so FreeData can release the rows
        // obtained so far and skip the null ones.
        FreeData();
        return;
      }
    }
    return;
  }
  // Reached with reused rows alone, as the fresh ones returned above.
  if (!(bppFlags & kAllocNoClear))
    for (unsigned y = 0; y < Height; ++y) std::memset(Rows[y], 0, row_bytes);
}

// A zero width, height or depth is taken from source. The source must be another picture, because
// Allocate releases this picture's palette before the copy.
void RasterPicture::AllocLike(const RasterPicture* source, std::uint16_t width,
                              std::uint16_t height, std::uint16_t bpp) {
  if (source) {
    if (width == 0) width = source->Width;
    if (height == 0) height = source->Height;
    if (bpp == 0) bpp = source->Bpp;
  }
  Allocate(width, height, bpp);
  if (!source || !source->Palette) return;
  // Builds a gray ramp for the new depth and lays the source's entries over its start. Going from
  // 16 colours to 8 bits, entries 0 to 15 come from the source and 16 to 255 stay gray; above 8
  // bits there is no palette.
  MakeGrayPalette(Palette, Bpp);
  if (!Palette) return;
  const unsigned n = std::min<unsigned>(Palette->Count, source->Palette->Count);
  if (n > 0) std::memcpy(Palette->Rgb, source->Palette->Rgb, std::size_t{n} * 3);
}

// ---------------------------------------------------------------------------
// Raster picture: pixels

namespace {

// Maps a coordinate outside the picture to the nearest edge. The size must be above zero, which is
// why callers test Width and Height first.
int Clamp(int v, int size) { return v < 0 ? 0 : (v >= size ? size - 1 : v); }

// Packed pixel x of a row of the given depth; 0 for depths a picture never
// holds.
std::uint32_t ReadPixel(const std::uint8_t* row, unsigned x, unsigned depth) {
  // The leftmost pixel sits in the highest bits: at depth 2, pixel 5 is in byte 1, shifted down by
  // 4. Depths of 16 and more are stored low byte first.
  switch (depth) {
    case 1:
      return (row[x / 8] >> (7 - x % 8)) & 1;
    case 2:
      return (row[x / 4] >> (6 - 2 * (x % 4))) & 3;
    case 4:
      return (x & 1) ? row[x / 2] & 0x0F : row[x / 2] >> 4;
    case 8:
      return row[x];
    case 16:
      return row[2 * x] | (row[2 * x + 1] << 8);
    case 24: {
      const std::uint8_t* p = row + 3 * std::size_t{x};
      return p[0] | (p[1] << 8) | (std::uint32_t{p[2]} << 16);
    }
    case 32: {
      const std::uint8_t* p = row + 4 * std::size_t{x};
      // The top byte is widened to unsigned before the shift, since as an int it would run into
      // the sign bit.
      return p[0] | (p[1] << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
    }
    default:
      return 0;
  }
}

void WritePixel(std::uint8_t* row, unsigned x, unsigned depth, std::uint32_t value) {
  switch (depth) {
    case 1: {
      const std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> (x % 8));
      // Any bit set in the low 16 sets the pixel, so 2 counts as 1; the other depths keep just
      // their low bits.
      if (value & 0xFFFF)
        row[x / 8] |= mask;
      else
        row[x / 8] &= static_cast<std::uint8_t>(~mask);
      break;
    }
    case 2: {
      const unsigned shift = 6 - 2 * (x % 4);
      row[x / 4] = static_cast<std::uint8_t>((row[x / 4] & ~(3u << shift)) | ((value & 3) << shift));
      break;
    }
    case 4:
      if (x & 1)
        row[x / 2] = static_cast<std::uint8_t>((row[x / 2] & 0xF0) | (value & 0x0F));
      else
        row[x / 2] = static_cast<std::uint8_t>((row[x / 2] & 0x0F) | ((value & 0x0F) << 4));
      break;
    case 8:
      row[x] = static_cast<std::uint8_t>(value);
      break;
    case 16:
    case 24:
    case 32: {
      std::uint8_t* p = row + (depth / 8) * std::size_t{x};
      // Low byte first, matching ReadPixel, so a value read and written back is unchanged.
      for (unsigned i = 0; i < depth / 8; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
      break;
    }
    default:
      break;
  }
}

}  // namespace

std::uint32_t RasterPicture::GetValue2D(int x, int y) const {
  if (!Rows || Width == 0 || Height == 0) return 0;
  return ReadPixel(Rows[Clamp(y, Height)], static_cast<unsigned>(Clamp(x, Width)), Bpp);
}

// Coordinates are clamped, not rejected: a write outside the picture changes the nearest edge
// pixel.
void RasterPicture::SetValue2D(int x, int y, std::uint32_t value) {
  if (!Rows || Width == 0 || Height == 0) return;
  WritePixel(Rows[Clamp(y, Height)], static_cast<unsigned>(Clamp(x, Width)), Bpp, value);
}

// Gives null for 24 bits as well as for depths below 8, where pixels share a byte, so callers need
// another way for those depths.
std::uint8_t* RasterPicture::PixelAddress(int x, int y) const {
  if (!Rows || Width == 0 || Height == 0) return nullptr;
  std::uint8_t* row = Rows[Clamp(y, Height)];
  const std::size_t cx = static_cast<std::size_t>(Clamp(x, Width));
  switch (Bpp) {
    case 8:
      return row + cx;
    case 16:
      return row + 2 * cx;
    case 32:
      return row + 4 * cx;
    default:
      return nullptr;
  }
}

// For 90, rows and columns are exchanged: a 3 by 2 picture becomes 2 by 3 and its top left pixel
// stays in place. 270 does the same and then turns the result by 180. Other angles except 180
// change nothing.
void RasterPicture::TransposePicture(int angle) {
  if (angle == 90 || angle == 270) {
    // Takes over the rows and palette, and its destructor frees what it still holds at the end of
    // the block. Both pictures are in memory during the copy; if the new one cannot be allocated,
    // this picture ends up empty.
    RasterPicture old;
    old.Kind = Kind;
    old.Bpp = Bpp;
    old.Width = Width;
    old.Height = Height;
    old.Rows = Rows;
    old.Palette = Palette;
    // Ownership has moved to old, so these must be null before Allocate, which would otherwise
    // free the rows about to be read.
    Rows = nullptr;
    Palette = nullptr;
    Width = Height = 0;
    Allocate(old.Height, old.Width, old.Bpp);
    if (HasData()) {
      // Allocate has set Kind to 'G', so the former kind is put back.
      Kind = old.Kind;
      for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) SetValue2D(x, y, old.GetValue2D(y, x));
      Palette = old.Palette;
      // Without this, old's destructor would free the palette now in use here.
      old.Palette = nullptr;
    }
  }
  if (angle == 180 || angle == 270) Flip('D', *this);
}

// V turns the picture upside down, H mirrors left to right, and D does both, a turn by 180. Case
// does not matter, and other letters are ignored.
void Flip(char letter, RasterPicture& picture) {
  if (!picture.HasData()) return;
  const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  if (c != 'V' && c != 'H' && c != 'D') return;
  if (c == 'V' || c == 'D') {
    // Exchanges row pointers rather than pixels, so a row address fetched earlier belongs to
    // another y afterwards.
    for (int y = 0, z = picture.Height - 1; y < z; ++y, --z)
      std::swap(picture.Rows[y], picture.Rows[z]);
  }
  if (c == 'H' || c == 'D') {
    // Pixels are exchanged by their packed values, so every depth and kind
    // mirrors whole (a 24- or 32-bit gray pixel keeps all its bytes).
    for (unsigned y = 0; y < picture.Height; ++y) {
      std::uint8_t* row = picture.Rows[y];
      // The two ends move inward until they meet, so the middle pixel of an odd width stays where
      // it is.
      for (unsigned x = 0, z = picture.Width - 1u; x < z; ++x, --z) {
        const std::uint32_t a = ReadPixel(row, x, picture.Bpp);
        WritePixel(row, x, picture.Bpp, ReadPixel(row, z, picture.Bpp));
        WritePixel(row, z, picture.Bpp, a);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Bit and byte planes

namespace {

bool RowInside(const RasterPicture& picture, int y) {
  return picture.HasData() && y >= 0 && y < picture.Height;
}

// Sets plane `plane` (1-based) of the first `count` pixels of row y from
// `bits`. A 1-bit row takes the bits whole; other depths only gain bits.
void JoinBits(RasterPicture& picture, int y, const std::uint8_t* bits, unsigned plane,
              unsigned count) {
  if (!bits || plane == 0 || plane > picture.Bpp || !RowInside(picture, y)) return;
  std::uint8_t* row = picture.Rows[y];
  count = std::min<unsigned>(count, picture.Width);
  if (picture.Bpp == 1) {
    // Whole bytes are copied and the rest is set bit by bit, so pixels past count keep their
    // value: for count 10, one byte is copied and pixels 8 and 9 are written singly.
    const unsigned whole = count / 8;
    std::memcpy(row, bits, whole);
    for (unsigned x = whole * 8; x < count; ++x)
      WritePixel(row, x, 1, (bits[x / 8] >> (7 - x % 8)) & 1);
    return;
  }
  // Plane 1 is the lowest bit. Since bits are merged with OR, the plane must be clear beforehand
  // to end up equal to the source.
  const std::uint32_t mask = std::uint32_t{1} << (plane - 1);
  for (unsigned x = 0; x < count; ++x)
    if ((bits[x / 8] >> (7 - x % 8)) & 1)
      WritePixel(row, x, picture.Bpp, ReadPixel(row, x, picture.Bpp) | mask);
}

// The 0 for packed depths makes the k >= stride tests in Peel8Bit and Join8Bit refuse them.
unsigned PixelBytes(unsigned depth) {
  return (depth == 8 || depth == 16 || depth == 24 || depth == 32) ? depth / 8 : 0;
}

}  // namespace

// The buffer must hold (Width + 7) / 8 bytes. It is cleared first, so a plane or row that does not
// exist reads as zeros.
void Peel1Bit(const RasterPicture& picture, int y, std::uint8_t* bits, unsigned plane) {
  if (!bits) return;
  const std::size_t bytes = (std::size_t{picture.Width} + 7) / 8;
  std::memset(bits, 0, bytes);
  if (plane == 0 || plane > picture.Bpp || !RowInside(picture, y)) return;
  const std::uint8_t* row = picture.Rows[y];
  if (picture.Bpp == 1) {
    std::memcpy(bits, row, bytes);
    return;
  }
  for (unsigned x = 0; x < picture.Width; ++x)
    if ((ReadPixel(row, x, picture.Bpp) >> (plane - 1)) & 1)
      bits[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
}

void Join1Bit(RasterPicture& picture, int y, const std::uint8_t* bits, unsigned plane) {
  JoinBits(picture, y, bits, plane, picture.Width);
}

// The buffer must hold Width bytes and comes back zeroed when the plane or row does not exist.
// Unlike the 1-based bit planes, k counts from 0.
void Peel8Bit(const RasterPicture& picture, int y, std::uint8_t* bytes, unsigned k) {
  if (!bytes) return;
  std::memset(bytes, 0, picture.Width);
  const unsigned stride = PixelBytes(picture.Bpp);
  if (k >= stride || !RowInside(picture, y)) return;
  const std::uint8_t* row = picture.Rows[y];
  for (unsigned x = 0; x < picture.Width; ++x) bytes[x] = row[std::size_t{x} * stride + k];
}

// Overwrites byte k of each pixel and leaves its other bytes alone, so no clearing is needed
// first, unlike with Join1Bit.
void Join8Bit(RasterPicture& picture, int y, const std::uint8_t* bytes, unsigned k) {
  const unsigned stride = PixelBytes(picture.Bpp);
  if (!bytes || k >= stride || !RowInside(picture, y)) return;
  std::uint8_t* row = picture.Rows[y];
  for (unsigned x = 0; x < picture.Width; ++x) row[std::size_t{x} * stride + k] = bytes[x];
}

// Reads the source rows as one bit per pixel, so source is meant to be a 1-bit picture. With sizes
// that differ, the common top left area is joined.
void JoinPlane(const RasterPicture& source, RasterPicture& target, unsigned n) {
  if (n == 0 || n > target.Bpp || !source.HasData()) return;
  if (!target.HasData()) {
    // An empty target gets the source's size and a depth of n; its earlier Bpp must already be at
    // least n to pass the test above.
    target.Allocate(source.Width, source.Height, static_cast<std::uint16_t>(n));
    if (!target.HasData()) return;
  }
  const unsigned rows = std::min(source.Height, target.Height);
  const unsigned width = std::min(source.Width, target.Width);
  for (unsigned y = 0; y < rows; ++y)
    JoinBits(target, static_cast<int>(y), source.Rows[y], n, width);
}

void PeelPlane(const RasterPicture& source, RasterPicture& target, unsigned n) {
  // Freed before the checks, so a bad n leaves the target empty; the target must not be the source
  // itself.
  target.FreeData();
  if (n == 0 || n > source.Bpp || !source.HasData()) return;
  // Clearing can be skipped because Peel1Bit zeroes each row before setting bits.
  target.Allocate(source.Width, source.Height, kAllocNoClear | 1);
  if (!target.HasData()) return;
  for (unsigned y = 0; y < source.Height; ++y)
    Peel1Bit(source, static_cast<int>(y), target.Rows[y], n);
}

// Looks up the low byte of each value, so the table needs 256 bytes and results stay within 0 to
// 255: 0x0134 is replaced by entry 0x34.
void MapThroughTable(std::uint16_t* values, std::uint16_t count, void* table) {
  if (!values || !table) return;
  const auto* bytes = static_cast<const std::uint8_t*>(table);
  for (unsigned i = 0; i < count; ++i) values[i] = bytes[values[i] & 0xFF];
}
