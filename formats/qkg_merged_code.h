#pragma once
// vector's own builder and coder of the QKG gap code: code lengths by
// merging the two least frequent groups of symbols (no length limit), the
// canonical codes assigned over the length-ordered symbols, and a decoder
// that walks the code bit by bit. For the same lengths the codes equal the
// library's, so planes cross between the programs as long as no length
// exceeds 16 and no residual chains are used: vector's writer keeps its
// lengths within 16, its reader takes up to 35 (older files).
//
// Alphabet by mode: mode 1: symbol 0 = escape, 1 to N = gaps 1 to N;
// mode 2 (residual chains): symbol 0 = chain marker, 1 = escape, 2 to N + 1
// = gaps. S = N + mode - 1 is the highest symbol, mode - 1 the escape.
//
// Lives beside the library's coder because vector's QKG reader in formats/
// calls it as well as vector's picture layer.

#include <array>
#include <cstdint>
#include <vector>

#include "formats/qkg_bits.h"
#include "formats/qkg_huffman.h"

inline constexpr int kQkgLongestMergedLength = 35;

// One symbol's code. The array is in symbol order except between
// SortCodesByLength and RestoreSymbolOrder, when it is ordered by length.
struct QkgCodeRecord {
  std::uint8_t Length = 0;
  std::uint16_t Symbol = 0;
  std::uint64_t Code = 0;  // wide enough for the longest length read (35)
};

// Entry L: index of the last record of length L in the length-ordered
// array, or -1 when no symbol has that length.
using QkgLengthMap = std::array<int, kQkgLongestMergedLength + 1>;

// A group of symbols being merged, with their summed count.
struct QkgMergeNode {
  std::uint64_t Count = 0;
  std::vector<std::uint16_t> Symbols;
};

// Puts `node` after every node whose count is at least its own (the array is
// sorted by count, largest first).
void InsertByCount(std::vector<QkgMergeNode>& nodes, QkgMergeNode node);
// records[0 .. S] get their symbol and a code length (0 without count; a
// single used symbol keeps 0 as well).
void MergeHuffmanLengths(const std::uint32_t* counts, QkgCodeRecord* records, int highest);
// Orders records[0 .. S] by length (stable) and fills the map. Lengths above
// 35 are not mapped.
void SortCodesByLength(QkgCodeRecord* records, QkgLengthMap& map, int highest);
// Canonical codes over the length-ordered records. True when the code space
// is exactly full; a single code, no code, an over-full set or a length above
// 35 is not.
bool AssignCanonicalCodes(int highest, const QkgLengthMap& map, QkgCodeRecord* records);
// Back to symbol order.
void RestoreSymbolOrder(QkgCodeRecord* records, int highest);
// Every code with its bits reversed within its length, ready to be put
// least significant bit first (the writer's form).
void ReverseCodeBits(QkgCodeRecord* records, int highest);

// The next gap (1 or more), -1 for the chain marker, 0 when the bits match no
// code. The records are length-ordered with their codes as assigned.
std::int64_t DecodeGapSymbol(int escape, int baseBits, const QkgLengthMap& map,
                             const QkgCodeRecord* records, QkgBitReader& reader);
// Writes a gap; the records are in symbol order with reversed codes.
void EncodeGapSymbol(int escape, int limitIndex, std::uint64_t gap, const QkgCodeRecord* records,
                     QkgBitWriter& writer);
// Writes the code of one symbol (reversed form).
void PutSymbolCode(QkgBitWriter& writer, const QkgCodeRecord& record);

// vector's choice for one predicted plane.
struct QkgMergedCode {
  int Mode = 0;  // 0 run values, 1 Huffman code, 2 Huffman code with chains
  int LimitIndex = 0;
  std::vector<QkgCodeRecord> Records;  // symbols 0 to S; the writer's or the reader's order

  int Escape() const { return Mode - 1; }
  int Highest() const { return QkgGapLimit(LimitIndex) + Mode - 1; }
};

// vector's Huffman decision: histogram of the gaps (H[0]: gaps above 1024),
// the number of chains taken out (a nonzero count asks for mode 2), the
// writer's option byte. The records come back in symbol order with reversed
// codes, no length above 16 (the merged lengths of counts halved until they
// fit); mode 0 when the gaps go as run values.
QkgMergedCode DecideMergedGapCode(const QkgGapHistogram& histogram, std::uint32_t chains,
                                  std::uint8_t options);
// The mode (2 bits when the file's method byte has 0x80, else 1 bit) and,
// for a code, the limit index and the code-length table.
void WriteMergedCodeHeader(QkgBitWriter& writer, const QkgMergedCode& code, bool twoBitMode);

enum class QkgCodeRead : std::uint8_t {
  kReady,    // the code can decode
  kRefused,  // the length table cannot stand (vector: the reading ends, result 0)
  kNotFull,  // the lengths do not fill the code space (vector: result -7)
};
// After the mode (1 or 2) has been read: the limit index and the table, then
// the records sorted and their codes assigned, ready for DecodeGapSymbol.
QkgCodeRead ReadMergedCode(QkgBitReader& reader, int mode, QkgMergedCode& code,
                           QkgLengthMap& map);
