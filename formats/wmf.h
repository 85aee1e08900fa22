#pragma once
// Windows metafiles: the picture library's reader of the bitmaps that a
// metafile draws. There is no writer, and vector has no metafile reader.

#include "raster/image.h"

// Walks the records of a .WMF file (18-byte header of 9 words; a placeable
// metafile's header is not taken) and reads the device-independent bitmap of
// every DIB bit block transfer (0x0940), DIB stretch block transfer (0x0B41)
// and stretch DIB (0x0F43) record through ReadDIB; the last one is the
// result, placed at its destination (x, y, width, height as signed 16-bit
// logical units). Drawing records are skipped. A file that is no metafile,
// or one without bitmap records, gives an empty Image.
Image LoadWMF(const char* name);
