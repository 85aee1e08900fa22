#pragma once
// Text raster files: number matrices (.CSV, and .TXT "plain") with one image
// row per line, and the pixel list (.TXT "gm") with one line per pixel, its
// coordinates and colour, several pages one after another. And vector's
// plain-text reader and writer inside a program's picture frame.
//
// The matrix readers make two passes: the first finds the columns, the rows,
// the largest value and whether any value needs a double raster; the second
// fills the raster made for that. A file that does not look like the format
// gives an Image without raster.

#include "formats/picture_frame.h"
#include "raster/image.h"

// Numbers separated by commas and blanks, one row a line. Lines may start
// with "-" numbers; a fraction, an exponent or a negative value makes a
// double (-64) raster, otherwise the depth is the smallest of 1, 2, 4, 8,
// 16, 32 that holds the largest value. ";" starts a comment to the line end.
// A letter, a NUL or a byte from 0x81 up where a number or a line end is
// expected makes the whole file unreadable.
Image LoadCSV(const char* name);

// Numbers separated by blanks, one row a line; only digits start a number
// (no negative values) and only a non-zero fraction makes a double raster.
// A line counts as a row only when it holds at least two numbers; a line of
// one number goes into the current row, which the next line overwrites.
Image LoadTXT(const char* name);

// "x,y: (r,g,b...) #..." lines; "#" lines are comments. A page ends before a
// later line at 0,0. Each page becomes a colour raster of 8 bits per channel
// (16 when a sample exceeds 255) sized by its largest x and y. A sample
// above 65535, a page larger than the file could plausibly describe, or a
// line that is not a pixel ends the load; the pages read before stay.
Image LoadTXTgm(const char* name);

// The first page, row by row from the top: "%u" and ", %u" (or "%f" and
// ", %f" for double rasters) and a line end after each row. 0, -10 without
// raster, -1 when the file cannot be created or was not written whole.
int SaveCSV(const char* name, const Image& image);

// The first page: "%u " (or "%f ") per value and a line end after each row.
int SaveTXT(const char* name, const Image& image);

// Every page with a raster, one "x,y: (r,g,b) #RRGGBB" line per pixel (16-bit
// channels as #RRRRGGGGBBBB, four channels of 8 bits as (r,g,b,a) with
// #RRGGBBAA) and an empty line after each page. Rasters of fewer than 8 bits
// are written as gray levels of their depth. 0, -10 when the first page has
// no raster, -1 when the file cannot be created or was not written whole.
int SaveTXTgm(const char* name, const Image& image);

// vector's plain-text reader: the plain matrix rules without doubles (a
// fraction is skipped), into a gray picture of 1 to 32 bits. NotThisFormat
// for a file that is not a matrix or holds no row; caption "Loading TXT".
FrameResult ReadTxtInFrame(PictureFrame& frame);

// vector's plain-text writer: every pixel value as an integer and a blank,
// one line a row (caption "Saving TXT"); false for a picture without rows
// and when the file was not written whole.
bool WriteTxtFromFrame(PictureFrame& frame);
