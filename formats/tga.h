#pragma once
// Truevision Targa files (also read under .ICB, .VDA and .VST): the picture
// library's reader and writer, and the reader inside a program's picture
// frame.

#include "formats/picture_frame.h"
#include "raster/image.h"

// Reads every Targa image of the file, one after another, each as a page
// (the first page is the Image itself): colour-mapped, true-colour and gray
// images, plain or run-length coded, with their colour maps as palettes
// (kept as read). 24- and 32-bit true colour comes out as R, G, B (, A);
// other true-colour depths keep the file's values. Rows cut short by the
// end of the file keep what was read; reading stops quietly at the first
// header it does not take, and at once at one whose fields cannot belong to
// a Targa file (a colour-mapped image without a map, say). A file that
// yields no page gives an empty Image.
Image LoadTGA(const char* name);

// Writes every page that has a raster as one Targa image, the images one after
// another, top row first: palette pictures of 1 to 8 bits colour mapped (256
// entries of 24 bits), 1-, 2-, 4- and 8-bit ones as 8-bit gray (scaled to
// 0..255), 16-bit gray as 8-bit gray of its high bytes, 24-bit ones as true
// colour, 32-bit colour as B, G, R, A and other depths as 24-bit colour.
// Returns 0, -10 when the first page has no raster, -1 when the file cannot be
// created, a page is too large for the header (a side above 65535), or a write
// (or the close) fails.
int SaveTGA(const char* name, const Image& image);

// The frame's reader: the first image only, plain types 1 to 3 (run-length
// types, and headers that cannot be Targa ones, are NotThisFormat), rows in
// the descriptor's order as the library takes them, only 24-bit colour-map
// entries; a type 2 image of 24 bits becomes a colour picture (other
// true-colour depths, and depths a picture cannot hold, are BadData). Rows
// that end early are IoError. Caption "Loading TGA".
FrameResult ReadTgaInFrame(PictureFrame& frame);
