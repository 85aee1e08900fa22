/*
 * Converts one picture row at a time between gray, palette and colour layouts of different depths.
 * A converter record carries width, kinds, depths, palette and flags; DepthClass turns a gray
 * layout into a table index, and ConverterTable picks a direct routine for common gray pairs.
 * ConvertRowFormat handles the remaining pairs pixel by pixel, reading a value or colour, mapping
 * it and writing it in the target layout. Packed writes only set bits, so the target row must be
 * cleared before them.
 */
#include "vector/picture/pixel_converter.h"

#include <cstring>

namespace {

bool IsGray(char kind) { return kind == 'G' || kind == 'B'; }

// Rounds up to whole bytes: 10 pixels at 4 bpp need (40 + 7) / 8 = 5 bytes, at 1 bpp 2 bytes.
std::size_t RowBytes(std::uint8_t bpp, std::uint16_t width) {
  return (std::size_t{bpp} * width + 7) / 8;
}

// ReadGray and WriteGray treat any depth they do not list as 32 bits, so this test must come
// first. 24 is absent: gray rows of that depth have no pixel access here.
bool HasGrayAccess(std::uint8_t bpp) {
  return bpp == 1 || bpp == 2 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 32;
}

bool HasColourAccess(std::uint8_t bpp) { return bpp == 8 || bpp == 24; }

std::uint32_t ReadGray(std::uint8_t bpp, const std::uint8_t* row, std::uint32_t x) {
  switch (bpp) {
    case 1: return (row[x / 8] & (0x80u >> (x % 8))) ? 1 : 0;
    case 2: return (row[x / 4] >> (6 - 2 * (x % 4))) & 3u;
    case 4: return (x % 2 == 0) ? row[x / 2] >> 4 : row[x / 2] & 15u;
    case 8: return row[x];
    case 16: return row[2 * x] | static_cast<std::uint32_t>(row[2 * x + 1]) << 8;
    default:
      return row[4 * x] | static_cast<std::uint32_t>(row[4 * x + 1]) << 8 |
             static_cast<std::uint32_t>(row[4 * x + 2]) << 16 |
             static_cast<std::uint32_t>(row[4 * x + 3]) << 24;
  }
}

// The target row starts zeroed, so writers only set bits.
void WriteGray(std::uint8_t bpp, std::uint8_t* row, std::uint32_t x, std::uint32_t v) {
  // Values too wide for the depth are treated differently: 20 becomes 1 at 1 bpp, is clamped to 3
  // at 2 bpp, and keeps its low bits, 4, at 4 bpp. Depths from 8 up overwrite whole bytes and do
  // not rely on a cleared row.
  switch (bpp) {
    case 1:
      if (v != 0) row[x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
      break;
    case 2:
      row[x / 4] |= static_cast<std::uint8_t>((v > 3 ? 3 : v) << (6 - 2 * (x % 4)));
      break;
    case 4:
      row[x / 2] |= static_cast<std::uint8_t>((x % 2 == 0) ? (v & 15) << 4 : (v & 15));
      break;
    case 8: row[x] = static_cast<std::uint8_t>(v); break;
    case 16:
      row[2 * x] = static_cast<std::uint8_t>(v);
      row[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
      break;
    default:
      for (int i = 0; i < 4; ++i) row[4 * x + i] = static_cast<std::uint8_t>(v >> (8 * i));
      break;
  }
}

struct Rgb {
  std::uint32_t r, g, b;
};

Rgb ReadColour(std::uint8_t bpp, const std::uint8_t* row, std::uint32_t x) {
  if (bpp == 8) {
    // The fields are moved to the top of their bytes without filling the low bits, so 0xFF reads
    // as 224, 224, 192. WriteColour takes the same top bits, so a byte read and written back is
    // unchanged.
    const std::uint32_t byte = row[x];
    return {byte & 0xE0, (byte << 3) & 0xE0, (byte << 6) & 0xFF};
  }
  return {row[3 * x], row[3 * x + 1], row[3 * x + 2]};
}

void WriteColour(std::uint8_t bpp, std::uint8_t* row, std::uint32_t x, Rgb c) {
  if (bpp == 8) {
    row[x] = static_cast<std::uint8_t>((c.r & 0xE0) | (((c.g & 0xFF) >> 5) << 2) | ((c.b & 0xFF) >> 6));
    return;
  }
  row[3 * x] = static_cast<std::uint8_t>(c.r);
  row[3 * x + 1] = static_cast<std::uint8_t>(c.g);
  row[3 * x + 2] = static_cast<std::uint8_t>(c.b);
}

std::uint32_t Shift(std::uint32_t v, int by) {
  // Shifting a 32-bit value by 32 or more is undefined in C++, so such distances give 0
  // explicitly. Negative distances shift right.
  if (by >= 32 || by <= -32) return 0;
  return by < 0 ? v >> -by : static_cast<std::uint32_t>(std::uint64_t{v} << by);
}

// Gray value of a colour for a gray target: 16 and 32 bits take the plain
// sum R + G + B (row access as 16-bit values relies on it); narrower targets
// take the mean scaled to their depth, so values never wrap; a 1-bit target
// is 1 for every pixel that is not black.
std::uint32_t GrayOfColour(Rgb c, std::uint8_t target_bpp) {
  // The largest sum, 765, fits 16 bits. Colour 30, 60, 90 has sum 180: a 16-bit target gets 180,
  // an 8-bit one 60, a 4-bit one 60 >> 4 = 3 and a 1-bit one 1.
  const std::uint32_t sum = c.r + c.g + c.b;
  if (target_bpp >= 16) return sum;
  if (target_bpp == 1) return sum != 0;
  return Shift(sum / 3, target_bpp - 8);
}

Rgb PaletteEntry(const PixelConverter& c, std::uint32_t index) {
  // An index beyond the palette, such as 200 with 16 entries, gives black instead of reading past
  // the block.
  if (index >= c.ConvPaletteCount) return {0, 0, 0};
  const std::uint8_t* entry = c.ConvPalette + 3 * std::size_t{index};
  return {entry[0], entry[1], entry[2]};
}

}  // namespace

// Result 0 is the 1-bit class but also the answer for non-gray kinds and unlisted depths. Callers
// must therefore check that both kinds are gray before using it as a table index.
int DepthClass(std::uint8_t bpp, char kind) {
  if (!IsGray(kind)) return 0;
  switch (bpp) {
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    case 16: return 4;
    case 24: return 5;
    case 32: return 6;
    default: return 0;
  }
}

// Sized by the source depth, which is enough because the table uses it only where both depth
// classes match. The rows must not overlap.
void CopyRow(PixelConverter* c, const std::uint8_t* source, std::uint8_t* target) {
  std::memcpy(target, source, RowBytes(c->SrcBpp, c->Width));
}

namespace {
// Values are widened without scaling, whatever the flags say: a set 1-bit pixel becomes 1, not
// 65535.
void UnpackTo16(const PixelConverter* c, const std::uint8_t* source, std::uint8_t* target,
                std::uint8_t bpp) {
  for (std::uint32_t x = 0; x < c->Width; ++x) WriteGray(16, target, x, ReadGray(bpp, source, x));
}
}  // namespace

void Unpack1To16(PixelConverter* c, const std::uint8_t* s, std::uint8_t* t) { UnpackTo16(c, s, t, 1); }
void Unpack2To16(PixelConverter* c, const std::uint8_t* s, std::uint8_t* t) { UnpackTo16(c, s, t, 2); }
void Unpack4To16(PixelConverter* c, const std::uint8_t* s, std::uint8_t* t) { UnpackTo16(c, s, t, 4); }
void Widen8To16(PixelConverter* c, const std::uint8_t* s, std::uint8_t* t) { UnpackTo16(c, s, t, 8); }

void Pack16To1(PixelConverter* c, const std::uint8_t* source, std::uint8_t* target) {
  // WriteGray leaves zero pixels untouched, so bits of an earlier row would survive without this
  // clearing. Any nonzero value sets its pixel, 256 included.
  std::memset(target, 0, RowBytes(1, c->Width));
  for (std::uint32_t x = 0; x < c->Width; ++x) WriteGray(1, target, x, ReadGray(16, source, x));
}

void Pack16To4(PixelConverter* c, const std::uint8_t* source, std::uint8_t* target) {
  std::memset(target, 0, RowBytes(4, c->Width));
  for (std::uint32_t x = 0; x < c->Width; ++x) WriteGray(4, target, x, ReadGray(16, source, x) & 15);
}

void Narrow16To8(PixelConverter* c, const std::uint8_t* source, std::uint8_t* target) {
  // Takes the low byte, so 0x1234 becomes 0x34.
  for (std::uint32_t x = 0; x < c->Width; ++x) target[x] = source[2 * x];
}

void Narrow24To8(PixelConverter* c, const std::uint8_t* source, std::uint8_t* target) {
  // Unlike the 16-bit case this takes the most significant byte: 0x123456 becomes 0x12.
  for (std::uint32_t x = 0; x < c->Width; ++x) target[x] = source[3 * x + 2];
}

void ConvertRowFormat(PixelConverter* c, const std::uint8_t* source, std::uint8_t* target) {
  if (source == nullptr || target == nullptr) return;
  const std::size_t target_bytes = RowBytes(c->DstBpp, c->Width);

  bool source_ok = false;
  if (c->SrcKind == 'P') {
    source_ok = HasGrayAccess(c->SrcBpp);
    // Without a palette the indices themselves serve as gray values. The change is stored in the
    // converter, so it also holds for later rows.
    if (source_ok && c->ConvPalette == nullptr) c->SrcKind = 'G';
  } else if (IsGray(c->SrcKind)) {
    source_ok = HasGrayAccess(c->SrcBpp);
  } else if (c->SrcKind == 'C') {
    source_ok = HasColourAccess(c->SrcBpp);
  }
  const bool target_gray = IsGray(c->DstKind) && HasGrayAccess(c->DstBpp);
  const bool target_colour = c->DstKind == 'C' && HasColourAccess(c->DstBpp);

  // Cleared before the layout check, so an unsupported pair yields a zero row rather than stale
  // bytes. It also means source and target cannot share a buffer.
  std::memset(target, 0, target_bytes);
  if (!source_ok || !(target_gray || target_colour)) return;

  // Evaluated after the palette fallback above, so a palette row without a palette can still take
  // the plain copy below.
  const bool source_gray = IsGray(c->SrcKind);
  const bool same_kind = (source_gray && target_gray) || (c->SrcKind == 'C' && target_colour);
  if (same_kind && c->SrcBpp == c->DstBpp) {
    std::memcpy(target, source, target_bytes);
    return;
  }

  for (std::uint32_t x = 0; x < c->Width; ++x) {
    if (source_gray) {
      const std::uint32_t v = ReadGray(c->SrcBpp, source, x);
      if (target_gray) {
        const bool unscaled = (c->Flags & kUnscaledGray) != 0;
        // From 4 to 8 bits, 15 stays 15 unscaled and becomes 15 << 4 = 240 scaled.
        WriteGray(c->DstBpp, target, x, unscaled ? v : Shift(v, c->DstBpp - c->SrcBpp));
      } else {
        // Widened (or narrowed) to 8 bits for every colour depth, so a gray
        // row never packs into a black 3-3-2 row.
        const std::uint32_t level = Shift(v, 8 - c->SrcBpp) & 0xFF;
        // A set 1-bit pixel gives level 1 << 7 = 128, which packs to 0x92 in 3-3-2.
        WriteColour(c->DstBpp, target, x, {level, level, level});
      }
    } else if (c->SrcKind == 'C') {
      const Rgb colour = ReadColour(c->SrcBpp, source, x);
      if (target_gray) WriteGray(c->DstBpp, target, x, GrayOfColour(colour, c->DstBpp));
      else WriteColour(c->DstBpp, target, x, colour);
    } else {  // palette indices with a palette
      const Rgb colour = PaletteEntry(*c, ReadGray(c->SrcBpp, source, x));
      if (target_gray) WriteGray(c->DstBpp, target, x, GrayOfColour(colour, c->DstBpp));
      else WriteColour(c->DstBpp, target, x, colour);
    }
  }
}

#define G ConvertRowFormat
// Rows are source classes and columns target classes, both in the order 1, 2, 4, 8, 16, 24, 32
// bpp. Gray 8 to 16 is entry 3 * 7 + 4 = 25, Widen8To16. Reordering DepthClass means reordering
// this table.
const ConvertProc ConverterTable[49] = {
    CopyRow,     G,  G,         G,           Unpack1To16, G,       G,
    G,           CopyRow, G,    G,           Unpack2To16, G,       G,
    G,           G,  CopyRow,   G,           Unpack4To16, G,       G,
    G,           G,  G,         CopyRow,     Widen8To16,  G,       G,
    Pack16To1,   G,  Pack16To4, Narrow16To8, CopyRow,     G,       G,
    G,           G,  G,         Narrow24To8, G,           CopyRow, G,
    G,           G,  G,         G,           G,           G,       CopyRow,
};
#undef G

// The caller owns the returned converter. It starts without a palette, so a palette must be set
// before the first row is converted, or a 'P' source turns gray. The procedure is chosen once from
// these arguments; changing kinds or depths afterwards does not choose it again.
PixelConverter* MakeConverter(std::uint16_t width, char source_kind, std::uint8_t source_bpp,
                              char target_kind, std::uint8_t target_bpp, std::uint8_t flags) {
  auto* c = new PixelConverter{width, source_kind, source_bpp, target_kind, target_bpp,
                               nullptr, 0, flags, ConvertRowFormat};
  if (IsGray(source_kind) && IsGray(target_kind))
    c->Procedure = ConverterTable[DepthClass(source_bpp, source_kind) * 7 +
                                  DepthClass(target_bpp, target_kind)];
  return c;
}
