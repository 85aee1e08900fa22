#pragma once
// GIF files (GIF87a and GIF89a, LZW-compressed indexed images): the picture
// library's reader of every image and its GIF87a writer, and the reader of
// the first image inside a program's picture frame.

#include "formats/picture_frame.h"
#include "raster/image.h"

// Reads every image of a .GIF file, each as one page (the first page is the
// Image itself), placed at its left, top, width and height divided by 5. A
// page's palette is its local colour table, else the global one (shared by
// the pages that use it). Extensions are skipped. A file that cannot be
// opened or is not a GIF file gives an empty Image; a damaged one gives the
// pages read so far, an image whose data end early the pixels decoded.
Image LoadPictureGIF(const char* name);

// Writes every page as one image of a GIF87a file: one page with a global
// colour table (its palette, or a gray ramp of its depth), several pages
// with a local table each. Returns 0; -10 without raster; -11 for a page of
// more than 8 bit planes or wider or taller than 65535 pixels; -1 when the
// file cannot be created or written whole (or the coder's tables cannot be
// had); -2 when the header cannot be written.
int SavePictureGIF(const char* name, const Image& image);

// The first image of the frame's file: the depth from the global flags, the
// global colour table replaced by a local one (a picture with a table is a
// palette picture). A file that is not GIF leaves the picture without rows
// (Done); a code above the next free one is BadData, a file that ends early
// IoError, tables that cannot be had OutOfMemory. Caption "Loading GIF".
FrameResult ReadGifInFrame(PictureFrame& frame);
