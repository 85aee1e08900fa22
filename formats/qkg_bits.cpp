/*
 * Packs bits into 16-bit words and back, and codes run values on top of that. A reader pulls bytes
 * from its source a block at a time as its words run out, and a writer hands its buffer to the
 * sink when it fills. Both must be opened first, and writing must end with FlushBits, because the
 * last bits and a part-filled buffer are still unsent until then. Trouble does not stop a call:
 * the writer remembers it in Failed, the reader counts the zero words it made up in PastEnd.
 */
#include "formats/qkg_bits.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr std::array<std::uint8_t, 256> MakeBitReverse() {
  std::array<std::uint8_t, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    unsigned r = 0;
    for (unsigned i = 0; i < 8; ++i) r |= ((b >> i) & 1u) << (7 - i);
    table[b] = static_cast<std::uint8_t>(r);
  }
  return table;
}

// Past this many one bits a run value or an escape is larger than any plane
// (at most 65535 x 65535 pixels), so a damaged prefix stops here.
constexpr unsigned kLongestPrefix = 40;

}  // namespace

// The function is constexpr, so the table is filled before dynamic initializers run and static
// objects elsewhere may use it.
const std::array<std::uint8_t, 256> kQkgBitReverse = MakeBitReverse();

std::size_t QkgFileSource::ReadBytes(std::uint8_t* dst, std::size_t n) {
  return std::fread(dst, 1, n, file_);
}

std::size_t QkgFileSink::WriteBytes(const std::uint8_t* src, std::size_t n) {
  return std::fwrite(src, 1, n, file_);
}

std::size_t QkgMemorySource::ReadBytes(std::uint8_t* dst, std::size_t n) {
  // pos_ grows only by what was taken, so it never passes size_ and the subtraction cannot wrap.
  std::size_t take = std::min(n, size_ - pos_);
  if (take > 0) std::memcpy(dst, data_ + pos_, take);
  pos_ += take;
  return take;
}

std::size_t QkgMemorySink::WriteBytes(const std::uint8_t* src, std::size_t n) {
  Bytes.insert(Bytes.end(), src, src + n);
  return n;
}

// ---------------------------------------------------------------------------

void OpenBitReader(QkgBitReader& reader, std::uint8_t* buffer, std::uint32_t size,
                   std::uint32_t remaining, QkgByteSource* source) {
  reader = QkgBitReader{};
  reader.Buffer = buffer;
  // Words are taken two bytes at a time, so an even size keeps a word from straddling two blocks.
  reader.Size = size & ~1u;
  reader.Remaining = remaining;
  reader.Source = source;
}

void RefillBits(QkgBitReader& reader) {
  reader.Read = 0;
  reader.End = 0;
  if (reader.Remaining == 0 || reader.Source == nullptr || reader.Size == 0) return;
  std::uint32_t block = std::min(reader.Size, reader.Remaining);
  std::size_t got = reader.Source->ReadBytes(reader.Buffer, block);
  // A source that claims more than was asked must not push End beyond the buffer.
  if (got > block) got = block;
  // A read that yields nothing ends the chunk for good: with Remaining 0, later calls return
  // before asking the source again.
  reader.Remaining = got == 0 ? 0 : reader.Remaining - static_cast<std::uint32_t>(got);
  reader.End = static_cast<std::uint32_t>(got);
  // An odd count is always below the even Size, so the pad byte has room: 5 bytes read give End 6.
  if (reader.End & 1u) reader.Buffer[reader.End++] = 0;
}

std::uint32_t QkgBitReader::NextWord() {
  if (Read + 2 > End) {
    RefillBits(*this);
    if (Read + 2 > End) {
      // The count stops at its maximum instead of wrapping, so Exhausted cannot turn false again.
      if (PastEnd < UINT32_MAX) ++PastEnd;
      return 0;
    }
  }
  std::uint32_t word = Buffer[Read] | static_cast<std::uint32_t>(Buffer[Read + 1]) << 8;
  Read += 2;
  return word;
}

std::uint64_t QkgBitReader::GetWide(unsigned n) {
  std::uint64_t value = 0;
  for (unsigned done = 0; done < n;) {
    unsigned piece = std::min(16u, n - done);
    value |= static_cast<std::uint64_t>(Get(piece)) << done;
    done += piece;
  }
  return value;
}

// ---------------------------------------------------------------------------

void OpenBitWriter(QkgBitWriter& writer, std::uint8_t* buffer, std::uint32_t size,
                   std::uint64_t budget, QkgByteSink* sink, bool padToWord) {
  writer = QkgBitWriter{};
  writer.Buffer = buffer;
  writer.Size = size & ~1u;
  writer.Budget = budget;
  writer.Sink = sink;
  writer.PadToWord = padToWord;
}

void QkgBitWriter::StoreWord() {
  // Put calls this only with 16 or more bits pending, so Count cannot wrap below; at most 15 bits
  // stay, and 16 new ones then fit in Bits.
  if (Write + 2 > Size) WriteBitBlock(*this);
  Buffer[Write++] = static_cast<std::uint8_t>(Bits);
  Buffer[Write++] = static_cast<std::uint8_t>(Bits >> 8);
  Bits >>= 16;
  Count -= 16;
}

void QkgBitWriter::PutWide(unsigned n, std::uint64_t value) {
  for (unsigned done = 0; done < n;) {
    unsigned piece = std::min(8u, n - done);
    // The cast and the mask in Put drop the bits above this piece, so value may carry higher bits
    // than n.
    Put(piece, static_cast<std::uint32_t>(value >> done));
    done += piece;
  }
}

void QkgBitWriter::PutOnes(std::uint64_t n) {
  while (n > 0) {
    unsigned piece = n > 16 ? 16u : static_cast<unsigned>(n);
    Put(piece, 0xFFFF);
    n -= piece;
  }
}

void WriteBitBlock(QkgBitWriter& writer) {
  std::uint64_t take = std::min<std::uint64_t>(writer.Write, writer.Budget);
  // Bytes beyond the budget are dropped, not kept for later.
  if (take < writer.Write) writer.Failed = true;
  if (take > 0) {
    std::size_t put = writer.Sink != nullptr ? writer.Sink->WriteBytes(writer.Buffer, take) : 0;
    if (put != take) writer.Failed = true;
    writer.Budget -= take;
  }
  // The buffer counts as empty even after a failure, so the callers can go on storing without a
  // check.
  writer.Write = 0;
}

bool FlushBits(QkgBitWriter& writer) {
  // At most 31 bits are pending, so this takes at most two rounds. With 20 bits the first stores
  // two bytes and leaves 4 bits; the second stores one byte, or two with PadToWord.
  while (writer.Count > 0) {
    if (writer.Write + 2 > writer.Size) WriteBitBlock(writer);
    writer.Buffer[writer.Write++] = static_cast<std::uint8_t>(writer.Bits);
    if (writer.PadToWord || writer.Count > 8) {
      writer.Buffer[writer.Write++] = static_cast<std::uint8_t>(writer.Bits >> 8);
    }
    writer.Bits >>= 16;
    writer.Count = writer.Count > 16 ? writer.Count - 16 : 0;
  }
  writer.Bits = 0;
  WriteBitBlock(writer);
  return !writer.Failed;
}

// ---------------------------------------------------------------------------

int BitLength(std::uint64_t v) {
  int n = 0;
  while (v != 0) {
    ++n;
    v >>= 1;
  }
  return n;
}

std::uint64_t ReadRunValue(QkgBitReader& reader) {
  std::uint32_t two = reader.Get(2);
  std::uint32_t f = two & 1u;
  std::uint32_t s = two >> 1;
  if (f == 0) return 1 + s;
  if (s == 0) return 3 + reader.Get(1);
  unsigned length = 2;
  while (reader.GetBit() != 0) {
    if (++length >= kLongestPrefix) return std::uint64_t{1} << kLongestPrefix;
  }
  // The writer left out the top bit of a, so it is added back here. Bits 1, 1, 0, 1, 0 stop with
  // length 2, the field reads 1, and the value is 1 + 4 + 1 = 6.
  return reader.GetWide(length) + (std::uint64_t{1} << length) + 1;
}

void WriteRunValue(QkgBitWriter& writer, std::int64_t v) {
  if (v <= 0) return;
  std::uint64_t a = static_cast<std::uint64_t>(v) - 1;
  if (a < 2) {
    // The low bit goes first, so the shift puts the 0 ahead of a: v = 2 is sent as 0, 1.
    writer.Put(2, static_cast<std::uint32_t>(a << 1));
    return;
  }
  int length = BitLength(a);
  writer.PutOnes(static_cast<std::uint64_t>(length - 1));
  writer.PutBit(0);
  writer.PutWide(static_cast<unsigned>(length - 1), a);
}

int RunLengthCost(std::uint64_t v, QkgVariant variant) {
  if (v <= 2) return 2;
  if (v <= 4) return 3;
  int cost = 5;
  // These figures equal what WriteRunValue sends for v up to 1024: v = 6 costs 5 bits, v = 9 to 16
  // cost 7. Above that the estimate stays flat, at 19 or 21 by variant.
  for (std::uint64_t limit = 8; limit <= 512; limit <<= 1, cost += 2) {
    if (v <= limit) return cost;
  }
  if (variant == QkgVariant::kVector && v > 1024) return 21;
  return 19;
}
