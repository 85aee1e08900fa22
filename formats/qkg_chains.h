#pragma once
// Residual chains of vector's QKG coder: residual pixels along thin lines go
// as chains (start pixel, pixel count, one 3-bit direction code per pixel)
// instead of one gap per pixel. They need the merged Huffman code, whose
// alphabet then starts with the chain marker (mode 2). vector's reader
// decodes them whenever a file's method byte has 0x80; no writer of the
// system turns them on, and the library's reader cannot read them.
//
// Directions: 1 E, 2 SE, 3 S, 4 SW, 5 W, 6 NW, 7 N, 8 NE, y growing down.

#include <array>
#include <cstdint>
#include <vector>

#include "formats/qkg_merged_code.h"
#include "formats/qkg_predict.h"

inline constexpr std::uint32_t kQkgLongestChain = 500;
inline constexpr std::uint32_t kQkgShortestKeptChain = 26;

// A cell of ChainStepTable: the step and the state after it.
struct QkgChainStep {
  std::int8_t Dx;
  std::int8_t Dy;
  std::uint8_t Next;
};
// Indexed by state (0 at the start of every chain, else the last direction)
// and code - 1. Code 1 always goes on in the last direction; steps of 2 jump
// over a one-pixel gap in a line.
extern const QkgChainStep ChainStepTable[9][8];

// One chain taken out of a residual (writer only); the chains form a singly
// linked list.
struct QkgChain {
  QkgChain* Next = nullptr;
  std::uint16_t X = 0;
  std::uint16_t Y = 0;
  std::uint16_t Count = 0;
  std::vector<std::uint8_t> Codes;  // Count codes, each 1 to 8; the last is not used
};

// What a trace leaves: the pixel count, the codes (code i leads from pixel i
// to pixel i + 1; a last code that leads nowhere is 1) and the position where
// the trace stopped.
struct QkgChainTracer {
  std::uint32_t Count = 0;
  std::array<std::uint8_t, kQkgLongestChain> Codes{};
  std::int64_t X = 0;
  std::int64_t Y = 0;
};

// Follows a chain from (x, y), clearing every pixel it visits, at most 500.
// The position is the last pixel visited, or after 500 pixels the next one
// (which stays set). Pixels outside the plane read as 0.
void TraceResidualChain(QkgPlane& plane, QkgChainTracer& tracer, std::int64_t x, std::int64_t y);
// Sets the start pixel and the pixels reached by the first count - 1 codes;
// pixels outside the plane are skipped. Codes outside 1 to 8 end the chain.
void DrawResidualChain(QkgPlane& plane, std::int64_t x, std::int64_t y, std::uint32_t count,
                       const std::uint8_t* codes);
// Takes every chain longer than 25 pixels out of the plane (starting only at
// line ends, kept from the end that gives the longer trace, the far end on a
// tie) and returns them sorted by start pixel.
QkgChain* CollectResidualChains(QkgPlane& plane);
// Frees the list; with draw, every chain is drawn back into the plane first.
void FreeResidualChains(QkgPlane& plane, QkgChain*& list, bool draw);
// True when a starts in an earlier row than b, or in the same row further
// left.
bool ChainOrderYX(const QkgChain& a, const QkgChain& b);
// Bubble passes over the list: the first compares up to 32767 pairs, each
// later pass one pair fewer. An empty list or no predicate: unchanged.
void ListSort(QkgChain*& list, bool (*inOrder)(const QkgChain&, const QkgChain&));

// Writer: the chains a residual gives for mode 2, with the start pixel of
// every chain set again in the residual. A chain starting on the
// bottom-right pixel is drawn back, since the reader stops on that pixel
// before it could read the chain.
QkgChain* PrepareResidualChains(QkgPlane& residual);
// Writer: the gaps of the residual with `code` (mode 1 or 2), each chain of
// the list right after the gap that reaches its start pixel.
void WriteMergedResidualGaps(QkgBitWriter& writer, const QkgPlane& residual,
                             const QkgMergedCode& code, const QkgChain* chains);
// Reader: fills the zeroed residual from gaps sent as run values (code null
// or mode 0) or with `code` and its length map (mode 1 or 2, chains drawn
// where the marker stands). True when the walk ended well; *endX gets the x
// where the walk ended, *endY the row of the last pixel it set.
bool ReadMergedResidualGaps(QkgBitReader& reader, QkgPlane& residual, const QkgMergedCode* code,
                            const QkgLengthMap& map, std::int64_t* endX = nullptr,
                            std::int64_t* endY = nullptr);
