/*
 * Serves bytes from a block buffer while tracking their file offset, and owns raw memory blocks
 * for the same callers. Get and Read refill through Fill once next_ meets end_; the FILE itself
 * then stands ahead of the reader, so Skip and Release seek to absolute offsets worked out from
 * bufferStart_.
 */
#include "formats/byte_io.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "base/memory.h"

ByteReader::ByteReader(std::FILE* file) : file_(file) {
  const long here = std::ftell(file_);
  if (here < 0) return;
  bufferStart_ = static_cast<std::uint64_t>(here);
  if (std::fseek(file_, 0, SEEK_END) == 0) {
    const long end = std::ftell(file_);
    if (end > here) length_ = static_cast<std::uint64_t>(end);
  }
  std::fseek(file_, here, SEEK_SET);
  // Keeps the length from lying before the start, so Skip cannot move backwards to it.
  if (length_ < bufferStart_) length_ = bufferStart_;
}

bool ByteReader::Fill() {
  // Must be taken before next_ is reset, since Position() depends on it.
  bufferStart_ = Position();
  const std::size_t got = std::fread(buffer_, 1, kBufferBytes, file_);
  next_ = buffer_;
  end_ = buffer_ + got;
  return got > 0;
}

std::size_t ByteReader::Read(std::uint8_t* dst, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    if (next_ == end_ && !Fill()) break;
    const std::size_t take = std::min(n - done, static_cast<std::size_t>(end_ - next_));
    std::memcpy(dst + done, next_, take);
    next_ += take;
    done += take;
  }
  return done;
}

bool ByteReader::Skip(std::uint64_t n) {
  const auto buffered = static_cast<std::uint64_t>(end_ - next_);
  if (n <= buffered) {
    next_ += n;
    return true;
  }
  const std::uint64_t target = Position() + n;
  // At offset 50 of a 1000-byte file, skipping 2000 stops at 1000 and returns false.
  const bool inside = target <= length_;
  const std::uint64_t stop = inside ? target : length_;
  bufferStart_ = stop;
  next_ = end_ = buffer_;
  if (stop <= static_cast<std::uint64_t>(LONG_MAX)) std::fseek(file_, static_cast<long>(stop), SEEK_SET);
  return inside;
}

std::uint64_t ByteReader::Remaining() const {
  const std::uint64_t here = Position();
  return length_ > here ? length_ - here : 0;
}

void ByteReader::Release() {
  const std::uint64_t here = Position();
  if (here <= static_cast<std::uint64_t>(LONG_MAX)) std::fseek(file_, static_cast<long>(here), SEEK_SET);
  bufferStart_ = here;
  next_ = end_ = buffer_;
}

HookBuffer::HookBuffer(std::size_t bytes) {
  if (bytes == 0) return;
  data_ = static_cast<std::uint8_t*>(MemAllocZeroed(bytes, 1));
  // Set only on success, so Size() is 0 whenever Data() is null.
  if (data_ != nullptr) size_ = bytes;
}

HookBuffer::~HookBuffer() { MemFree(data_); }
