#pragma once
// WordPerfect graphics (WPG) files: the bitmaps of level 1 and level 2
// files read by the picture library and by a program's picture frame, and
// one bitmap written as a level 1 file. Vector drawing records are skipped.

#include "formats/picture_frame.h"
#include "raster/image.h"

// Reads every bitmap of the file, each one page (the first is the Image
// itself, the others follow on its Next chain), with the current colour map
// where it is not the gray ramp of the raster, and, where the file places
// the bitmap, its placement in millimetres (WPG units / 47) and rotation.
// A header that is not WPG, or an encrypted file, gives an empty Image. The
// level 2 row decoder reports tokens it cannot follow on standard error.
Image LoadWPG(const char* name);

// Writes the first page as a level 1 file: 1-bit rasters as 1 bit, 2- and
// 4-bit ones as 4 bits and every other depth as 8 bits per pixel, with the
// page's palette (or a gray ramp) as colour map for 4 and 8 bits, rows
// packed in runs. Returns 0, -10 without a raster, -1 when the file cannot
// be created or written whole (sides above 65535 included).
int SaveWPG(const char* name, const Image& image);

// The frame's reader: the last bitmap of the file becomes the picture
// (level 1 mirror and flip bits applied, no placement), colour maps laid
// over a gray ramp of the nearest power of two. Not WPG: NotThisFormat; an
// encryption key: Encrypted; broken packed rows: BadData; raw rows cut
// short: IoError. A level 2 end record ends the reading. Captions "Loading
// WPG" and "Loading WPG l.2".
FrameResult ReadWpgInFrame(PictureFrame& frame);
