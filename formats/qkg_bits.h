#pragma once
// Bit streams of the QKG coder and the run values sent through them.
//
// A stream is packed least significant bit first into 16-bit little-endian
// words (the same bytes as packing into bytes least significant bit first);
// a value of n bits goes least significant bit first. Both programs read and
// write the same bits: the library pads the end to a 16-bit word, vector to a
// byte, and either reader takes either.
//
// The streams move bytes through a caller's buffer and a byte source or sink,
// so the library's files (C streams) and vector's files (its own file class)
// share one coder.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

// Entry n = 2^n - 1, n = 0 to 16.
inline constexpr std::uint32_t kQkgMaskTable[17] = {
    0x0,   0x1,   0x3,   0x7,   0xF,    0x1F,   0x3F,   0x7F,   0xFF,
    0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

// Entry b = b with its 8 bits in reverse order.
extern const std::array<std::uint8_t, 256> kQkgBitReverse;

// The program whose rules a coder step follows where the two differ.
enum class QkgVariant : std::uint8_t { kLibrary, kVector };

// Where a bit reader takes its bytes from: up to n bytes into dst, returning
// how many came (0 at the end).
class QkgByteSource {
 public:
  virtual ~QkgByteSource() = default;
  virtual std::size_t ReadBytes(std::uint8_t* dst, std::size_t n) = 0;
};

// Where a bit writer puts its bytes: returns how many of the n were stored.
class QkgByteSink {
 public:
  virtual ~QkgByteSink() = default;
  virtual std::size_t WriteBytes(const std::uint8_t* src, std::size_t n) = 0;
};

// C stream adapters (the stream must be open; it is not closed here).
class QkgFileSource : public QkgByteSource {
 public:
  explicit QkgFileSource(std::FILE* file) : file_(file) {}
  std::size_t ReadBytes(std::uint8_t* dst, std::size_t n) override;

 private:
  std::FILE* file_;
};

class QkgFileSink : public QkgByteSink {
 public:
  explicit QkgFileSink(std::FILE* file) : file_(file) {}
  std::size_t WriteBytes(const std::uint8_t* src, std::size_t n) override;

 private:
  std::FILE* file_;
};

// Bytes held in memory: a source over a caller's block, a growing sink.
class QkgMemorySource : public QkgByteSource {
 public:
  QkgMemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t ReadBytes(std::uint8_t* dst, std::size_t n) override;

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

class QkgMemorySink : public QkgByteSink {
 public:
  std::size_t WriteBytes(const std::uint8_t* src, std::size_t n) override;
  std::vector<std::uint8_t> Bytes;
};

// Reader of one coded raster. Remaining bounds what is taken from the source:
// the bytes of the chunk not yet buffered. Bits asked for past the chunk (or
// past the end of the source) read as 0, so a damaged plane never reads
// another chunk's bytes or outside the buffer.
struct QkgBitReader {
  std::uint32_t Remaining = 0;
  QkgByteSource* Source = nullptr;
  std::uint8_t* Buffer = nullptr;
  std::uint32_t Size = 0;       // buffer size, even
  std::uint32_t Bits = 0;       // current word low, next word high
  std::uint32_t Position = 32;  // bit position in Bits; 32 = empty
  std::uint32_t Read = 0;       // next word in the buffer
  std::uint32_t End = 0;        // bytes valid in the buffer, even
  std::uint32_t PastEnd = 0;    // zero words supplied after the data ran out

  // True once every bit of the data has been taken and the reads go on in
  // the zeros after it: a well-formed plane never gets there, so a decoder
  // stops a damaged one here instead of walking a huge plane on zeros.
  bool Exhausted() const { return PastEnd > 1 || (PastEnd == 1 && Position >= 16); }

  // n bits (0 to 16), least significant first.
  std::uint32_t Get(unsigned n) {
    Step();
    std::uint32_t value = (Bits >> Position) & kQkgMaskTable[n];
    Position += n;
    return value;
  }
  // The next n bits (0 to 16) without taking them.
  std::uint32_t Peek(unsigned n) {
    Step();
    return (Bits >> Position) & kQkgMaskTable[n];
  }
  // Takes n bits (n <= 16) after a Peek of at least n.
  void Skip(unsigned n) { Position += n; }
  std::uint32_t GetBit() { return Get(1); }
  // A field of any width up to 64 bits, least significant first.
  std::uint64_t GetWide(unsigned n);

 private:
  void Step() {
    if (Position >= 16) {
      Bits >>= 16;
      Position -= 16;
      Bits |= NextWord() << 16;
    }
  }
  std::uint32_t NextWord();
};

// The buffer (of `size` bytes, rounded down to even, at least 2) belongs to
// the caller and must outlive the reader. The stream starts empty.
void OpenBitReader(QkgBitReader& reader, std::uint8_t* buffer, std::uint32_t size,
                   std::uint32_t remaining, QkgByteSource* source);
// Reads the next block of the chunk into the buffer: the buffer size or the
// remaining count when smaller. The end is the bytes read rounded up to even
// (the pad byte is 0); nothing read leaves the remaining count 0.
void RefillBits(QkgBitReader& reader);

// Writer of one coded raster. Failed turns true when the sink took fewer
// bytes than given or the byte budget ran out, so that a writer never
// reports a file it did not write whole.
struct QkgBitWriter {
  std::uint64_t Budget = UINT64_MAX;
  QkgByteSink* Sink = nullptr;
  std::uint8_t* Buffer = nullptr;
  std::uint32_t Size = 0;  // even
  std::uint32_t Bits = 0;
  std::uint32_t Count = 0;  // bits pending in Bits
  std::uint32_t Write = 0;  // bytes stored in the buffer
  bool PadToWord = true;    // library: the end padded to 16 bits; vector: to 8
  bool Failed = false;
  std::uint64_t Total = 0;  // bits put so far, padding not counted

  // The low n bits (0 to 16) of value.
  void Put(unsigned n, std::uint32_t value) {
    if (Count > 15) StoreWord();
    Bits |= (value & kQkgMaskTable[n]) << Count;
    Count += n;
    Total += n;
  }
  void PutBit(std::uint32_t bit) { Put(1, bit); }
  // The low n bits (up to 64) of value, in pieces of 8 low part first.
  void PutWide(unsigned n, std::uint64_t value);
  // n one bits (any n).
  void PutOnes(std::uint64_t n);

 private:
  void StoreWord();
};

// The buffer belongs to the caller (size rounded down to even, at least 2).
// padToWord: true for the library's files, false for vector's.
void OpenBitWriter(QkgBitWriter& writer, std::uint8_t* buffer, std::uint32_t size,
                   std::uint64_t budget, QkgByteSink* sink, bool padToWord = true);
// Writes the buffered bytes (at most the remaining budget) and empties the
// buffer.
void WriteBitBlock(QkgBitWriter& writer);
// Stores the pending bits padded with zero bits (to a word or a byte), then
// WriteBitBlock. True when everything reached the sink.
bool FlushBits(QkgBitWriter& writer);

// Run values v >= 1: a = v - 1; a < 2 is sent as the bits 0, a; otherwise
// with L = bit length of a: L - 1 one bits, a zero bit, the low L - 1 bits of
// a. A damaged stream whose one-bit prefix grows beyond any plane gives a
// value of at least 2^40 without reading further, which ends any plane.
std::uint64_t ReadRunValue(QkgBitReader& reader);
// Nothing for v <= 0.
void WriteRunValue(QkgBitWriter& writer, std::int64_t v);
// The writer's estimate of a run value's bits.
int RunLengthCost(std::uint64_t v, QkgVariant variant = QkgVariant::kLibrary);

// Number of binary digits of v (0 for 0).
int BitLength(std::uint64_t v);
