#pragma once
// Netpbm bitmaps, gray maps and colour maps (P1 to P6): the picture library's
// reader and the same reader inside a program's picture frame. There is no
// writer.

#include "formats/picture_frame.h"
#include "raster/image.h"

// Reads a P1 to P6 file: 1 bit for bitmaps (a stored 1, black, becomes 0),
// the depth of the maximum value for gray maps (P5 needs 255), R, G, B of 8
// bits for colour maps (P6 needs 255). Width and height are taken as 16-bit
// numbers; a width of 0 is refused except in P3. In the text forms each
// number is one pixel (in P1 each digit); a letter ends the data. A file
// that ends early keeps the rows read so far. Anything else gives an empty
// Image.
Image LoadPNM(const char* name);

// The same files in the frame, by the frame's rules: no width test, P3
// samples stored one byte each in a 24-bit colour picture, ";" comments in
// the text data, whose end is any character other than digits, white space
// and punctuation. NotThisFormat for another magic, IoError when the header
// ends early or the file cannot hold the raw rows (then nothing is
// allocated), BadData for a raw gray or colour map whose maximum is not 255.
// Caption "Loading PBM".
FrameResult ReadNetpbmInFrame(PictureFrame& frame);
