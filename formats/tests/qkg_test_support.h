#pragma once
// Small helpers of the QKG coder tests: bit strings of written streams,
// in-memory planes and rasters of planes.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "formats/qkg_bits.h"
#include "formats/qkg_predict.h"

namespace qkg_test {

// Bits of `bytes` in stream order, least significant bit of each byte first.
inline std::string StreamBits(const std::vector<std::uint8_t>& bytes) {
  std::string bits;
  for (std::uint8_t b : bytes) {
    for (int i = 0; i < 8; ++i) bits += ((b >> i) & 1) != 0 ? '1' : '0';
  }
  return bits;
}

// A bit writer into memory with a small buffer, so that blocks are written
// out several times in any test.
struct MemoryWriter {
  explicit MemoryWriter(bool padToWord = true, std::uint32_t bufferSize = 6) : buffer(bufferSize) {
    OpenBitWriter(writer, buffer.data(), bufferSize, UINT64_MAX, &sink, padToWord);
  }
  std::vector<std::uint8_t> Finish() {
    FlushBits(writer);
    return sink.Bytes;
  }
  std::vector<std::uint8_t> buffer;
  QkgMemorySink sink;
  QkgBitWriter writer;
};

// A bit reader over bytes held by the test (buffer of 4 bytes: many refills).
struct MemoryReader {
  explicit MemoryReader(const std::vector<std::uint8_t>& bytes, std::uint32_t bufferSize = 4)
      : data(bytes), source(data.data(), data.size()), buffer(bufferSize + 1) {
    OpenBitReader(reader, buffer.data(), bufferSize, static_cast<std::uint32_t>(data.size()),
                  &source);
  }
  std::vector<std::uint8_t> data;
  QkgMemorySource source;
  std::vector<std::uint8_t> buffer;
  QkgBitReader reader;
};

// A 1-bit plane owning its rows.
struct OwnedPlane {
  OwnedPlane(std::uint32_t width, std::uint32_t height)
      : bytes((static_cast<std::size_t>(width) + 7) / 8 * height, 0), rows(height) {
    plane.Width = width;
    plane.Height = height;
    Link();
  }
  OwnedPlane(const OwnedPlane& other) : bytes(other.bytes), rows(other.rows.size()) {
    plane.Width = other.plane.Width;
    plane.Height = other.plane.Height;
    Link();
  }
  OwnedPlane& operator=(const OwnedPlane&) = delete;
  void Link() {
    std::size_t stride = (static_cast<std::size_t>(plane.Width) + 7) / 8;
    for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = bytes.data() + y * stride;
    plane.Rows = rows.data();
  }
  bool operator==(const OwnedPlane& other) const {
    if (plane.Width != other.plane.Width || plane.Height != other.plane.Height) return false;
    for (std::uint32_t y = 0; y < plane.Height; ++y)
      for (std::uint32_t x = 0; x < plane.Width; ++x)
        if (plane.Get(x, y) != other.plane.Get(x, y)) return false;
    return true;
  }
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t*> rows;
  QkgPlane plane;
};

// A raster held as its planes (plane 1 first).
class PlaneStack : public QkgPlaneSource {
 public:
  PlaneStack(std::uint32_t width, std::uint32_t height, int depth) {
    for (int i = 0; i < depth; ++i) planes.emplace_back(width, height);
  }
  int Depth() const override { return static_cast<int>(planes.size()); }
  void PeelRow(std::uint32_t y, int plane, std::uint8_t* bits) const override {
    const OwnedPlane& p = planes[static_cast<std::size_t>(plane - 1)];
    std::size_t stride = (static_cast<std::size_t>(p.plane.Width) + 7) / 8;
    for (std::size_t i = 0; i < stride; ++i) bits[i] = p.rows[y][i];
  }
  std::vector<OwnedPlane> planes;
};

// Structured test content: a few filled shapes with noise.
inline void FillStructured(QkgPlane& plane, std::mt19937& rng, int noisePerMille) {
  std::uniform_int_distribution<int> noise(0, 999);
  std::uint32_t w = plane.Width, h = plane.Height;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      bool on = ((x / 5 + y / 3) % 3 == 0) || (x * x + y * y < w * h / 4);
      if (noise(rng) < noisePerMille) on = !on;
      if (on) plane.Set(x, y);
    }
  }
}

inline void FillRandom(QkgPlane& plane, std::mt19937& rng, int perMille) {
  std::uniform_int_distribution<int> d(0, 999);
  for (std::uint32_t y = 0; y < plane.Height; ++y)
    for (std::uint32_t x = 0; x < plane.Width; ++x)
      if (d(rng) < perMille) plane.Set(x, y);
}

}  // namespace qkg_test
