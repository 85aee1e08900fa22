#pragma once
// Operations that read every pixel of a picture and make a new raster from
// it: bit and byte planes, a threshold, a square mean filter, and the
// conversion of palette and true-colour pages to 8-bit gray.
//
// PeelPlane, PeelBytePlane, Threshold and MeanFilter read the first page only
// and leave their source as it was (apart from its raster's cursor); each
// result is a fresh record holding the only reference to its new raster.

#include <cstdint>

#include "raster/image.h"
#include "raster/raster1d.h"

// A 1-bit raster of bit n (0 = least significant, counted modulo 32) of every
// pixel, with the source palette attached. A source without raster gives a
// result without raster (but with the palette).
Image PeelPlane(Image image, int8_t n);

// An 8-bit raster of the byte at bit 8 n of every pixel (8 n taken as a
// signed byte, the shift modulo 32), with the source palette attached.
Image PeelBytePlane(Image image, int8_t n);

// A 1-bit raster: 1 where the pixel value is above t (unsigned), else 0. No
// palette.
Image Threshold(Image image, uint32_t t);

// The n x n box mean of every pixel, rounded to nearest; pixels beyond the
// edges repeat the nearest edge pixel. A true-colour source is filtered per
// 8-bit channel (R, G and B at bits 0, 8 and 16 of a packed raster of the
// source's depth; higher bits of the result stay 0), any other on its values
// brought to 8 bits and back. An n of 0 or less, a source without raster, a
// depth no packed raster has (float, 48-bit colour), or work storage that
// cannot be had give a result without raster; a source raster without pixels
// gives an empty raster of the source's depth.
Image MeanFilter(const Image& image, int n);

// Converts in place every page of the chain whose kind is palette or true
// colour to an 8-bit gray raster, (R + G + B) / 3 truncated, and drops its
// palette. Other pages, and a page whose new raster cannot be made, stay.
void ConvertToGray(Image* image);

// The gray level of one colour by ConvertToGray's rule: (R + G + B) / 3
// truncated, at the channels' own width.
uint32_t GrayOfColour(const ColorQuad& colour);

// Fills the gray row `gray` from the colour row `colour` by that rule; each
// level is brought from the colour's channel width to the gray row's depth
// as the row converters do (bits repeated from the top when widening, the
// top bits kept when narrowing). Pixels beyond either row are left alone.
void ColourRowToGray(const Raster1DAbstract& colour, Raster1DAbstract& gray);

// Fills `gray` from any row: a colour row (three channels or more) by
// ColourRowToGray, so that it gives gray levels rather than one channel;
// any other by gray.Set(row).
void RowToGray(const Raster1DAbstract& row, Raster1DAbstract& gray);
