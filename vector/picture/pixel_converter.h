#pragma once
// Whole-row conversion between vector's packed row layouts: gray rows of 1 to
// 32 bits ('G' or 'B'), colour rows of 8 bits (3-3-2) and 24 bits (R, G, B),
// and palette-index rows ('P').
//
// A converter is set up once per width and pair of layouts and applied to
// every row. Every routine writes the whole target row: layouts it cannot
// convert give a row of zero bytes. A palette source needs ConvPalette and
// ConvPaletteCount; without a palette its indices are read as gray values.

#include <cstdint>

struct PixelConverter;

using ConvertProc = void (*)(PixelConverter* converter, const std::uint8_t* source,
                             std::uint8_t* target);

struct PixelConverter {
  std::uint16_t Width;
  char SrcKind;
  std::uint8_t SrcBpp;
  char DstKind;
  std::uint8_t DstBpp;
  const std::uint8_t* ConvPalette;  // first entry: R, G, B per entry
  // Entries behind ConvPalette; indices at or beyond it read as black.
  std::uint16_t ConvPaletteCount;
  std::uint8_t Flags;
  ConvertProc Procedure;
};

// Flags bit 0: gray to gray copies values instead of scaling them by the
// depth difference.
inline constexpr std::uint8_t kUnscaledGray = 1;

// 0 for depth 1 and others, 1..6 for 2, 4, 8, 16, 24, 32 of gray kinds.
int DepthClass(std::uint8_t bpp, char kind);

// Source class x 7 + target class.
extern const ConvertProc ConverterTable[49];

// A new converter (release with delete); the table routine when both kinds
// are gray, else ConvertRowFormat. Set ConvPalette for palette sources.
PixelConverter* MakeConverter(std::uint16_t width, char source_kind,
                              std::uint8_t source_bpp, char target_kind,
                              std::uint8_t target_bpp, std::uint8_t flags);

void CopyRow(PixelConverter* c, const std::uint8_t* source, std::uint8_t* target);
void Unpack1To16(PixelConverter* c, const std::uint8_t* source, std::uint8_t* target);
void Unpack2To16(PixelConverter* c, const std::uint8_t* source, std::uint8_t* target);
void Unpack4To16(PixelConverter* c, const std::uint8_t* source, std::uint8_t* target);
void Widen8To16(PixelConverter* c, const std::uint8_t* source, std::uint8_t* target);
void Pack16To1(PixelConverter* c, const std::uint8_t* source, std::uint8_t* target);
void Pack16To4(PixelConverter* c, const std::uint8_t* source, std::uint8_t* target);
void Narrow16To8(PixelConverter* c, const std::uint8_t* source, std::uint8_t* target);
void Narrow24To8(PixelConverter* c, const std::uint8_t* source, std::uint8_t* target);
// The general pixel-by-pixel routine for every pair of layouts.
void ConvertRowFormat(PixelConverter* c, const std::uint8_t* source, std::uint8_t* target);
