#pragma once
// One bit plane of a coded QKG raster, as both programs send and read it:
// the plain/predicted flag, the plain rows, or the context mask, prediction
// table, edge predictors, gap code and residual gaps. The file's chunks and
// headers are the format reader's and writer's; this is the part of the
// stream that must agree bit for bit between the library and vector.
//
// Planes go from the raster's depth down to 1, each right after the one
// before, without alignment.

#include <cstdint>

#include "formats/qkg_bits.h"
#include "formats/qkg_predict.h"

// The settings one program codes a plane with.
struct QkgPlaneCoding {
  // The program's own option byte: context planes (0x20) and the writer's
  // Huffman decision (0x08, 0x10); both programs hold 0x13.
  std::uint8_t Options = 0x13;
  // The file's method byte: the mask mode (bits 0-2) and, in vector, the
  // 2-bit mode field of residual chains (128 or more).
  std::uint8_t Method = 0x13;
  QkgVariant Variant = QkgVariant::kLibrary;
};

// Writer: sends plane n of `raster`, held in `plane` (which is left holding
// the residual of a predicted plane). The library decides the gap code with
// sd4_huffman, vector with the merged lengths (and chains with option 0x80).
void WriteCodedPlane(QkgBitWriter& writer, const QkgPlaneSource& raster, QkgPlane& plane, int n,
                     const QkgPlaneCoding& coding);

enum class QkgPlaneResult : std::uint8_t {
  kDone,
  kTableRefused,     // vector: the code-length table cannot stand (its reading ends, result 0)
  kCodeSpaceNotFull, // the lengths do not fill the code space (library: empty Image; vector: -7)
  kUnknownMode,      // vector: mode field 3 (bad data, -7)
  kWrongEnd,         // the residual ended at a wrong place (library: "error NewX"; vector: -7)
};

// Reader: plane n into the zeroed `plane`; the planes above n of `raster`
// must be complete. On kWrongEnd the plane holds what was decoded, with the
// prediction undone, and *endX the x where the walk ended; on the table
// results the plane holds nothing useful. *rowsFilled gets the number of
// rows the data reached: all of them, unless the coded data ended inside
// the plane or the walk ended at a wrong place; the rows after those are
// left as they came (zero), so that a damaged file costs no work on rows it
// never filled.
QkgPlaneResult ReadCodedPlane(QkgBitReader& reader, const QkgPlaneSource& raster, QkgPlane& plane,
                              int n, const QkgPlaneCoding& coding, std::int64_t* endX = nullptr,
                              std::uint32_t* rowsFilled = nullptr);
