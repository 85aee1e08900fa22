#pragma once
// The Huffman code of the QKG gap stream: the gap alphabet with its escape,
// the canonical code (as in DEFLATE), the code-length table sent before a
// coded plane, the library's length builder sd4_huffman, its decode table,
// and the library writer's decision whether a plane's gaps pay for a code.
//
// Alphabet of limit index i (3 bits in the file): N = 8 << i gaps; symbols
// 1 to N are the gaps 1 to N, symbol 0 the escape for a longer gap, followed
// by g - B one bits, a zero bit and g bits of e (B = i + 3, g = bit length
// of (gap - 1) - 1, e = gap - 1 - 2^g).

#include <cstdint>
#include <vector>

#include "formats/qkg_bits.h"

inline constexpr int kQkgMaxGapLimit = 1024;
inline constexpr int kQkgMaxSymbols = kQkgMaxGapLimit + 2;  // with vector's chain marker
inline constexpr int kQkgMaxCodeLength = 16;                // the library's reader

// N of limit index i (0 to 7): 8 << i.
inline constexpr int QkgGapLimit(int i) { return 8 << i; }
// Base bit count of the escape: i + 3.
inline constexpr int QkgEscapeBaseBits(int i) { return i + 3; }

// A code length of 17 or more ends the lengths a decode table is built from.
inline constexpr std::uint8_t kQkgLengthTerminator = 0xFF;

// Canonical codes of `lengths` (0 = unused), each kept with its bits reversed
// so that it is sent as an ordinary value of its length.
std::vector<std::uint32_t> CanonicalCodesReversed(const std::uint8_t* lengths, int count);

// True when the nonzero lengths fill the code space exactly (the sum of
// 2^(16 - length) is 65536); a length above 16 never fits.
bool CheckCodeSpace(const std::uint8_t* lengths, int count);

// Decode table of the library: a first-level table over the next few bits
// for the short codes and a search by length for the longer ones.
struct QkgDecodeTable {
  int FirstBits = 0;
  // Per first-level index: symbol << 5 | length for a short code, 0 for a
  // prefix of a longer code (or of no code).
  std::vector<std::uint32_t> First;
  std::uint16_t CountOfLength[kQkgMaxCodeLength + 1] = {};
  std::vector<std::uint16_t> Sorted;  // symbols by length, then by symbol
};

// Builds the table from lengths[0 .. symbolCount - 1], stopping early at a
// length of 17 or more. firstBits is clamped to 1..10. Returns 1 when built,
// 0 when the lengths do not fill the code space exactly.
int BuildHuffmanDecodeTable(QkgDecodeTable& table, int symbolCount, int firstBits,
                            const std::uint8_t* lengths);

// The next symbol of the stream; -1 when the bits match no code (only a
// table that was refused can lack codes).
int DecodeHuffmanCode(QkgBitReader& reader, const QkgDecodeTable& table);
// The long gap that follows an escape: g = B plus one per one bit before the
// first zero, then g bits of e; gap = e + 2^g + 1. A prefix that grows beyond
// any plane gives at least 2^40 without reading further.
std::uint64_t ReadEscapedGap(QkgBitReader& reader, int baseBits);
// A gap: the symbol itself for 1 to N, the escaped gap for symbol 0; 0 when
// no code matches.
std::uint64_t DecodeHuffmanSymbol(QkgBitReader& reader, const QkgDecodeTable& table,
                                  int baseBits);

// The tail of an escaped gap (gap > 2^baseBits): g - B one bits, a zero bit,
// g bits of e.
void WriteEscapedGap(QkgBitWriter& writer, std::uint64_t gap, int baseBits);
// Writes nothing for gap 0; symbol gap when gap <= N; otherwise the escape.
// codes are those of CanonicalCodesReversed.
void EncodeHuffmanSymbol(QkgBitWriter& writer, const std::uint32_t* codes,
                         const std::uint8_t* lengths, std::uint64_t gap, int limitIndex);

// Code-length table of `count` symbols. The first `leading` symbols (1 in
// the library; 1 or 2 in vector) are sent as run values in the delta modes.
// Returns false for a table that cannot stand: a length below 0 or above 255
// from the deltas.
bool ReadCodeLengths(QkgBitReader& reader, std::uint8_t* lengths, int count, int leading = 1);
// Bit cost of the table, written when writer is not null; 0, with nothing
// written, when no mode can hold the lengths.
int WriteCodeLengths(QkgBitWriter* writer, const std::uint8_t* lengths, int count,
                     int leading = 1, QkgVariant variant = QkgVariant::kLibrary);

// A node of sd4_huffman: a leaf's key is 0x800 + symbol; an inner node's
// 0x8000 + depth * 0x800 + its slot number.
struct QkgHuffmanNode {
  std::uint32_t Count = 0;
  std::uint16_t Key = 0;
};

// Code lengths (at most 15) of `symbolCount` symbols from their counts;
// countsPerLength gets 16 entries. A single used symbol gets a partner.
// Counts may be halved in place when the tree grows too deep (after a line
// on standard output). Returns 0.
int sd4_huffman(std::uint32_t* counts, std::uint8_t* lengths, std::uint16_t* countsPerLength,
                int symbolCount);

// Diagnostic: each node as "%X:%X=%X " (depth, symbol or slot, count), then
// a line end, on standard output.
void DumpHuffmanNodes(const QkgHuffmanNode* nodes, int count);

// Gap histogram of a residual plane: H[gap] for gaps 1 to 1024, gaps above
// 1024 in H[0].
using QkgGapHistogram = std::vector<std::uint32_t>;  // 1025 entries

// The code a plane's gaps are sent with.
struct QkgGapCode {
  bool Huffman = false;
  int LimitIndex = 0;
  std::vector<std::uint8_t> Lengths;  // symbols 0 to N
  std::vector<std::uint32_t> Codes;   // reversed canonical codes
};

// The library writer's decision for one predicted plane (options: the
// writer's option byte; plane: the plane number for the message).
QkgGapCode DecideGapCode(const QkgGapHistogram& histogram, std::uint8_t options, int plane);
// Writes the Huffman flag and, for a code, the limit index and the table.
void WriteGapCodeHeader(QkgBitWriter& writer, const QkgGapCode& code);
