#include "vector/vector_picture.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "platform/dos_file.h"
#include "vector/picture/progress.h"
#include "vector/picture/screen_graphics.h"
#include "vector/vector_files.h"

namespace {

constexpr std::uint16_t kMarkValue = 10;
constexpr std::uint16_t kLoadedSize = 1000;
// Vector files are text of a few bytes per point; anything larger is not
// read rather than held in memory whole.
constexpr std::uint32_t kMaxVectorFileBytes = 256u << 20;

// The whole file, or false when it cannot be opened and read. Opened read
// only whatever the run time's file mode is.
bool ReadWholeFile(const std::string& name, std::string& bytes) {
  dos::IoResult();
  dos::File file;
  dos::Assign(file, name);
  const int mode = dos::FileMode;
  dos::FileMode = 0;
  dos::Reset(file, 1);
  dos::FileMode = mode;
  if (dos::IoResult() != 0) return false;
  const std::uint32_t size = dos::FileSize(file);
  bool ok = dos::IoResult() == 0 && size <= kMaxVectorFileBytes;
  if (ok) {
    bytes.assign(size, '\0');
    if (size > 0) dos::BlockRead(file, bytes.data(), size);
    ok = dos::IoResult() == 0;
  }
  dos::Close(file);
  return dos::IoResult() == 0 && ok;
}

// Creates the file with the bytes; true only when all went out and the
// file closed cleanly.
bool WriteWholeFile(const std::string& name, const std::string& bytes) {
  dos::IoResult();
  dos::File file;
  dos::Assign(file, name);
  dos::Rewrite(file, 1);
  if (dos::IoResult() != 0) return false;
  std::uint32_t done = 0;
  if (!bytes.empty()) dos::BlockWrite(file, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &done);
  const bool written = dos::IoResult() == 0 && done == bytes.size();
  dos::Close(file);
  return dos::IoResult() == 0 && written;
}

}  // namespace

VectorPicture::VectorPicture() { Kind = 'V'; }

VectorPicture::~VectorPicture() { Clear(); }

std::span<ChainPoint> VectorPicture::AddPolyline(std::uint8_t colour, std::size_t pointCount) {
  return polylines_.Add(colour, pointCount);
}

void VectorPicture::AddPolyline(std::uint8_t colour, std::span<const ChainPoint> points) {
  polylines_.Add(colour, points);
}

void VectorPicture::Clear() {
  FreePalette(Palette);
  polylines_.Clear();
}

std::string VectorSaveKey(const std::string& name) {
  std::string key = name.size() > 3 ? name.substr(name.size() - 3) : name;
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return key;
}

void VectorPicture::LoadByExtension(const std::string& key, PercentProgress*) {
  using Reader = void (*)(std::string_view, PolylineList&);
  Reader reader = nullptr;
  bool clearFirst = true;
  if (key == "ASC") {
    reader = ReadAscBlocks;
  } else if (key == "HPG") {
    reader = ReadHpgl;
    clearFirst = false;
  } else if (key == "TXT") {
    reader = ReadTextPolylines;
  }
  if (!reader) return;
  if (clearFirst) Clear();
  std::string bytes;
  if (Name && ReadWholeFile(*Name, bytes)) reader(bytes, polylines_);
  Width = kLoadedSize;
  Height = kLoadedSize;
}

bool VectorPicture::SaveByExtension(PercentProgress*) {
  if (!Name) return false;
  const std::string key = VectorSaveKey(*Name);
  std::string bytes;
  if (key == "HPG") {
    WriteHpgl(polylines_, bytes);
  } else if (key == "TXT" || key == "VEC") {
    WriteTextPolylines(polylines_, bytes);
  } else {
    return false;
  }
  return WriteWholeFile(*Name, bytes);
}

void MarkSegmentOnRow(int x1, int y1, int x2, int y2, int y, std::uint16_t* row, int width) {
  // 64-bit arithmetic: coordinates read from a file may use the whole
  // 32-bit range.
  auto mark = [&](long long x) {
    if (x >= 0 && x < width) row[x] = kMarkValue;
  };
  long long ax = x1, ay = y1, bx = x2, by = y2;
  const long long dx = ax > bx ? ax - bx : bx - ax, dy = ay > by ? ay - by : by - ay;
  using Wide = __int128;  // products of two 32-bit spans
  if (dy >= dx) {
    const bool covered = by > ay ? (ay < y && y < by) : (by < y && y <= ay);
    if (!covered) return;
    mark(dy == 0 ? ax : ax + static_cast<long long>(Wide(y - ay) * (bx - ax) / (by - ay)));
    return;
  }
  if (ax > bx) {
    std::swap(ax, bx);
    std::swap(ay, by);
  }
  const int step = by > ay ? 1 : -1;
  if (ay == y) mark(ax);
  long long error = 2 * dy - dx;
  // Only the part of the walk that can land inside the row is walked: the
  // state at column 0 of a walk that starts further left is computed. After
  // i steps the walk has moved j = floor((2dy - dx + 2dy (i - 1)) / 2dx) + 1
  // times, and error = 2dy - dx + 2dy i - 2dx j.
  long long x = ax + 1;
  if (x < 0) {
    const Wide skipped = -x;  // steps up to column -1
    const Wide g = Wide(2 * dy - dx) + Wide(2 * dy) * (skipped - 1);
    const Wide moves = g >= 0 ? g / (2 * dx) + 1 : 0;
    error = static_cast<long long>(Wide(2 * dy - dx) + Wide(2 * dy) * skipped - Wide(2 * dx) * moves);
    ay += step * static_cast<long long>(moves);
    if (moves > 0 && (step > 0 ? ay > y : ay < y)) return;
    x = 0;
  }
  const long long last = std::min<long long>(bx, width - 1);
  for (; x <= last; ++x) {
    if (error < 0) {
      error += 2 * dy;
    } else {
      ay += step;
      error += 2 * (dy - dx);
      if (step > 0 ? ay > y : ay < y) break;
    }
    if (ay == y) mark(x);
  }
}

void VectorPicture::GetRow16(int y, std::uint16_t* buffer) const {
  if (!buffer) return;
  std::fill(buffer, buffer + Width, std::uint16_t{0});
  for (std::size_t i = 0; i < polylines_.Count(); ++i) {
    const auto points = polylines_.Points(i);
    for (std::size_t k = 1; k < points.size(); ++k)
      MarkSegmentOnRow(points[k - 1].x, points[k - 1].y, points[k].x, points[k].y, y, buffer,
                       Width);
  }
}

void VectorPicture::Display(PercentProgress* progress) {
  DrvClear();
  const int left = std::max(DisplayLeft, 0), top = std::max(DisplayTop, 0);
  for (std::size_t i = 0; i < polylines_.Count(); ++i) {
    const auto points = polylines_.Points(i);
    if (points.empty()) continue;
    if (polylines_.Colour(i) != 0) SetDrawColor(polylines_.Colour(i));
    ChainPoint from = points[0];
    for (const ChainPoint& to : points) {
      DrvLine(from.x - left, from.y - top, to.x - left, to.y - top);
      from = to;
    }
    if (progress && progress->Step() < 0) break;
  }
}
