#pragma once
// PostScript files: the picture library's EPS writer (raster and vector layer
// of every page, fitted to the page) and its reader of the images such files
// hold, and the same reader and writer inside a program's picture frame.

#include "formats/picture_frame.h"
#include "raster/image.h"

// Writes every page of `image` as one Encapsulated PostScript page: the
// document comments with the bounding box of all placements (millimetres,
// 71 / 25.4 points each; pages without a placement are fitted to a US Letter
// page, unless only their vector layers give a size) and of every object of
// the vector layers, the prolog procedures the pages need, each page's
// vector layer and its raster. A page placed with a negative width or height
// shows its raster mirrored or flipped inside that placement. Returns 0, -10
// when the first page has neither a raster nor a vector layer (no file is
// made), -1 when the file cannot be created or was not written whole.
int SaveEPS(const char* name, const Image& image);

// Reads the first image of a PostScript file of the kind SaveEPS (or a
// program's EPS writer) produces: hex data after a "width height bits" header
// with its mapping matrix, run-length colour-map data (rlecmapimage), or a
// "DisplayImage" block (colour, colour-map or gray pixels, plain or in
// run-length packets, as ImageMagick writes them); a "/cmap" colour map or a
// DisplayImage colour map becomes the palette. A DisplayImage block that
// cannot be read correctly gives an empty Image. The file is scanned as words,
// never interpreted. An empty Image when the file cannot be opened, does not
// begin with "%!PS" or holds no image the scan recognises; data that end early
// leave the rows not reached zero.
Image LoadEPS(const char* name);

// The frame's variant of LoadEPS (caption "Loading PS"): header numbers may be
// zero, run-length data are always 8 bits a pixel, a colour map makes a
// palette picture (a gray ramp of the smallest power of two entries that holds
// the whole map, with the map's colours over it), "colorimage" data a colour
// picture, and a depth above 64 bits is BadData. NotThisFormat without "%!PS".
FrameResult ReadEpsInFrame(PictureFrame& frame);

// Writes the frame's picture alone as an EPS file with CR LF line ends, one
// PostScript unit a pixel (wide pictures scaled below 1190 units): 24-bit
// colour pictures through colorimage, palette pictures of up to 8 bits
// through rlecmapimage (one index byte a pixel, so 8 bits a sample), everything
// else as gray `image` data. False for a
// picture without rows and when the file was not written whole.
bool WriteEpsFromFrame(PictureFrame& frame);
