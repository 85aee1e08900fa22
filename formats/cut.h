#pragma once
// CUT files: run-length coded 1-, 4- or 8-bit images (the depth follows from
// the first line), with the palette in a side file. The library's reader and
// the same reader inside a program's picture frame; there is no writer.

#include "formats/picture_frame.h"
#include "raster/image.h"

// Reads the rows and, from the side file (the name's extension replaced by
// ".PAL", then ".pal", then none), the palette unless it is the gray ramp.
// A file that is not a CUT file gives an empty Image; rows that end early
// keep what was read, without palette.
Image LoadCUT(const char* name);

// The frame's CUT file, its palette from the name with its last three
// characters replaced by "PAL" (caption "Loading CUT"). NotThisFormat when
// the header or the first line do not fit, IoError when rows end early.
FrameResult ReadCutInFrame(PictureFrame& frame);
