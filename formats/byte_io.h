#pragma once
// Byte-wise file input through a block buffer, and raw buffers through the
// allocation hook, for the readers and writers that walk their data a byte
// or a packet at a time.

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Reads an open file from its current position through a buffer of its
// own, so that byte-wise decoders do not pay one stdio call per byte. The
// file's position is unspecified while the reader works; Release (or the
// destructor) puts it at the first byte the reader has not handed out, so
// that stdio reads can go on from there.
class ByteReader {
 public:
  explicit ByteReader(std::FILE* file);
  ~ByteReader() { Release(); }
  ByteReader(const ByteReader&) = delete;
  ByteReader& operator=(const ByteReader&) = delete;

  // The next byte (0 to 255), or -1 at the end of the file or on an error.
  int Get() {
    if (next_ == end_ && !Fill()) return -1;
    return *next_++;
  }
  // The bytes buffered from the reader's position on, read in first when
  // none are: their count (0 at the end of the file or on an error) and
  // where they are in `bytes`. Lets a decoder walk a block in a loop of its
  // own; Consume steps past the n of them it used (n at most the count).
  std::size_t Buffered(const std::uint8_t*& bytes) {
    if (next_ == end_ && !Fill()) return 0;
    bytes = next_;
    return static_cast<std::size_t>(end_ - next_);
  }
  void Consume(std::size_t n) { next_ += n; }
  // Up to n bytes into dst; returns how many came.
  std::size_t Read(std::uint8_t* dst, std::size_t n);
  // Steps over n bytes; false when the file ends first (the reader then
  // stands at the end).
  bool Skip(std::uint64_t n);
  // Bytes between the reader's position and the end of the file, as the
  // file's length was when the reader was made.
  std::uint64_t Remaining() const;
  // Offset of the next byte from the start of the file.
  std::uint64_t Position() const { return bufferStart_ + static_cast<std::uint64_t>(next_ - buffer_); }
  // Seeks the file to Position() and forgets the buffer.
  void Release();

 private:
  bool Fill();

  static constexpr std::size_t kBufferBytes = 16384;
  std::FILE* file_;
  std::uint64_t bufferStart_ = 0;  // file offset of buffer_[0]
  std::uint64_t length_ = 0;       // file length when made
  std::uint8_t* next_ = buffer_;
  std::uint8_t* end_ = buffer_;
  std::uint8_t buffer_[kBufferBytes];
};

// A raw block of the allocation hook, freed when it goes out of scope.
class HookBuffer {
 public:
  HookBuffer() = default;
  // Allocates `bytes` zeroed bytes; Data() is null when that failed (or
  // when bytes is 0).
  explicit HookBuffer(std::size_t bytes);
  ~HookBuffer();
  HookBuffer(const HookBuffer&) = delete;
  HookBuffer& operator=(const HookBuffer&) = delete;

  std::uint8_t* Data() const { return data_; }
  std::size_t Size() const { return size_; }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};
