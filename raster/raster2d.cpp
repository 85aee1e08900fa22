/*
 * Keeps a raster as a table of separately allocated rows and lends them one at a time to the
 * inherited single-row interface. Select points Data1D at row y, after which the row methods work
 * on that row, so even reading a pixel changes the object's state. While Data2D is set the table
 * owns the rows, and Erase1D merely drops the selection. Allocate2D and Erase2D therefore keep
 * Data2D null while single rows are made or released. The factory functions at the end choose a
 * class by depth and give it its rows.
 */
#include "raster/raster2d.h"

#include <cstring>

#include "base/error.h"
#include "base/memory.h"
#include "raster/row_copy.h"

namespace {
// The error class sits above the low byte, which carries the out-of-memory code.
constexpr ErrorCode kRasterOutOfMemory = (error_class::Raster << 8) | kOutOfMemoryLowByte;
}  // namespace

// During destruction virtual calls stop at this class, so Erase2D uses the Erase1D defined here
// and not an override from a derived class.
Raster2DAbstract::~Raster2DAbstract() { Erase2D(); }

void Raster2DAbstract::Allocate1D(uint32_t n) {
  if (Data2D != nullptr) {
    // A row of the table cannot be resized alone. Asking for another width deselects the row and
    // leaves Size1D as the table's width; the same width keeps the selection.
    if (n != Size1D) Data1D = nullptr;
    return;
  }
  Raster1DAbstract::Allocate1D(n);
}

void Raster2DAbstract::Erase1D() {
  if (Data2D != nullptr) {
    Data1D = nullptr;
    return;
  }
  Raster1DAbstract::Erase1D();
}

// Data2D must be null when this runs. Otherwise Erase1D would just clear the pointer and the row's
// memory would leak.
void Raster2DAbstract::FreeRows(uint8_t** table, uint32_t rows, uint32_t width) {
  for (uint32_t y = 0; y < rows; ++y) {
    Data1D = table[y];
    Size1D = width;
    Erase1D();
  }
  Data1D = nullptr;
  Size1D = 0;
}

void Raster2DAbstract::Erase2D() {
  uint8_t** table = Data2D;
  const uint32_t rows = Size2D;
  // The table is detached first: from here on the row part's release acts on
  // the one row handed to it.
  Data2D = nullptr;
  Size2D = 0;
  if (table == nullptr) {
    Erase1D();
    return;
  }
  // Borrowed rows and their table belong to someone else, so the pointers are forgotten and
  // nothing is freed.
  if (Borrowed) {
    Data1D = nullptr;
    Size1D = 0;
    return;
  }
  // The width is passed by value because FreeRows overwrites Size1D as it goes.
  FreeRows(table, rows, Size1D);
  MemFree(table);
}

void Raster2DAbstract::Allocate2D(uint32_t width, uint32_t rows) {
  // The old content goes first, so an empty request or a failed allocation leaves the raster
  // without rows.
  Erase2D();
  if (width == 0 || rows == 0) return;
  auto** table = static_cast<uint8_t**>(MemAllocZeroed(rows, sizeof(uint8_t*)));
  if (table == nullptr) {
    ReportError(kRasterOutOfMemory, this);
    return;
  }
  // Each row is a block of its own, as the row part's Allocate1D makes it,
  // but zeroed by the allocator: fresh memory then comes zero without being
  // written twice.
  const auto row_bytes = static_cast<std::size_t>(RowBytes(GetPlanes(), width));
  for (uint32_t y = 0; y < rows; ++y) {
    // Without this, a raster that had held borrowed rows would keep the flag, and Erase2D would
    // later skip freeing the new ones.
    Borrowed = 0;
    Data1D = static_cast<uint8_t*>(MemAllocZeroed(row_bytes, 1));
    Size1D = width;
    if (Data1D == nullptr) {
      // Reported for the row, as its Allocate1D does, and for the raster.
      ReportError(kRasterOutOfMemory, this);
      // Row y itself got no memory, so just the y rows before it are released.
      FreeRows(table, y, width);
      MemFree(table);
      ReportError(kRasterOutOfMemory, this);
      return;
    }
    table[y] = Data1D;
  }
  // The table is published once it is complete. The last row made stays selected.
  Data2D = table;
  Size2D = rows;
}

void Raster2DAbstract::Cleanup2D() {
  if (Data2D == nullptr) return;
  // The selected row does not matter here, but Size1D must still be the width the rows were
  // allocated with.
  const auto row_bytes = static_cast<std::size_t>(RowBytes(GetPlanes(), Size1D));
  for (uint32_t y = 0; y < Size2D; ++y) std::memset(Data2D[y], 0, row_bytes);
}

uint8_t* Raster2DAbstract::GetRowData(uint32_t y) const {
  if (Data2D == nullptr || y >= Size2D) return nullptr;
  return Data2D[y];
}

bool Raster2DAbstract::Select(uint32_t y) {
  if (Data2D == nullptr || y >= Size2D) return false;
  Data1D = Data2D[y];
  return true;
}

// The result is this same object, not a copy. Selecting another row, even through GetValue2D,
// moves an earlier result to that row as well.
Raster1DAbstract* Raster2DAbstract::GetRowRaster(uint32_t y) {
  if (!Select(y)) return nullptr;
  return this;
}

// A row number out of range leaves dst untouched.
void Raster2DAbstract::GetRow(uint32_t y, Raster1DAbstract& dst) {
  if (Select(y)) GenericGet(*this, dst);
}

void Raster2DAbstract::SetRow(uint32_t y, const Raster1DAbstract& src) {
  if (Select(y)) GenericSet(*this, src);
}

uint32_t Raster2DAbstract::GetValue2D(uint32_t x, uint32_t y) {
  return Select(y) ? GetValue1D(x) : 0;
}

double Raster2DAbstract::GetValue2Dd(uint32_t x, uint32_t y) {
  return Select(y) ? GetValue1Dd(x) : 0.0;
}

void Raster2DAbstract::SetValue2D(uint32_t x, uint32_t y, uint32_t value) {
  if (Select(y)) SetValue1D(x, value);
}

void Raster2DAbstract::SetValue2Dd(uint32_t x, uint32_t y, double value) {
  if (Select(y)) SetValue1Dd(x, value);
}

void Raster2DAbstract::GetColor2D(uint32_t x, uint32_t y, ColorQuad* out) {
  if (out == nullptr || !Select(y)) return;
  const uint32_t v = GetValue1D(x);
  out->R = out->G = out->B = v;
}

uint32_t Raster2DRGBAbstract::SampleOf(uint32_t x, int c) const {
  // The index is built in 64 bits and capped at UINT32_MAX so that it cannot wrap round to a valid
  // sample. With 3 channels, x = 10 and c = 2 give 32.
  const uint64_t i = static_cast<uint64_t>(Channels()) * x + static_cast<uint64_t>(c);
  return i > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(i);
}

uint32_t Raster2DRGBAbstract::GetSample2D(uint32_t i, uint32_t y) {
  if (Data2D == nullptr || y >= Size2D) return 0;
  Data1D = Data2D[y];
  return GetSample(i);
}

void Raster2DRGBAbstract::SetSample2D(uint32_t i, uint32_t y, uint32_t v) {
  if (Data2D == nullptr || y >= Size2D) return;
  Data1D = Data2D[y];
  SetSample(i, v);
}

// The base call does the selecting; this override narrows the returned type.
Raster1DRGBAbstract* Raster2DRGBAbstract::GetRowRaster(uint32_t y) {
  if (Raster2DAbstract::GetRowRaster(y) == nullptr) return nullptr;
  return this;
}

namespace {

// Gives a new raster its rows; a non-empty request whose rows could not be
// had destroys the half-built raster and gives null.
template <class R>
R* WithRows(R* raster, uint32_t width, uint32_t rows) {
  // An empty request is not a failure: the caller gets a raster without rows.
  if (width == 0 || rows == 0) return raster;
  raster->Allocate2D(width, rows);
  // Allocate2D returns nothing, so a zero Size2D is the sign that it failed.
  if (raster->Size2D == 0) {
    delete raster;
    return nullptr;
  }
  return raster;
}

}  // namespace

// Negative depths choose the float classes. A null result means either an unsupported depth or a
// lack of memory for the rows; on success the caller owns the raster.
Raster2DAbstract* CreateRaster2D(uint32_t width, uint32_t rows, int depth) {
  Raster2DAbstract* raster = nullptr;
  switch (depth) {
    case 1:
      raster = new Raster2DInt1;
      break;
    case 2:
      raster = new Raster2DInt2;
      break;
    case 4:
      raster = new Raster2DInt4;
      break;
    case 8:
      raster = new Raster2DInt8;
      break;
    case 16:
      raster = new Raster2DInt16;
      break;
    case 24:
      raster = new Raster2DInt24;
      break;
    case 32:
      raster = new Raster2DInt32;
      break;
    case 64:
      raster = new Raster2DInt64;
      break;
    case -32:
      raster = new Raster2DFloat32;
      break;
    case -64:
      raster = new Raster2DFloat64;
      break;
    default:
      return nullptr;
  }
  return WithRows(raster, width, rows);
}

Raster2DRGBAbstract* CreateRaster2DRGB(uint32_t width, uint32_t rows, int bitsPerChannel) {
  Raster2DRGBAbstract* raster = nullptr;
  switch (bitsPerChannel) {
    case 5:
      raster = new Raster2DRGB565;
      break;
    case 8:
      raster = new Raster2DRGB24;
      break;
    case 16:
      raster = new Raster2DRGB48;
      break;
    default:
      return nullptr;
  }
  return WithRows(raster, width, rows);
}

Raster2DRGBAAbstract* CreateRaster2DRGBA(uint32_t width, uint32_t rows, int bitsPerChannel) {
  Raster2DRGBAAbstract* raster = nullptr;
  switch (bitsPerChannel) {
    case 8:
      raster = new Raster2DRGBA32;
      break;
    case 16:
      raster = new Raster2DRGBA64;
      break;
    default:
      return nullptr;
  }
  return WithRows(raster, width, rows);
}
