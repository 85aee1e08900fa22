#pragma once
// The result of the vectoriser: polylines in pixel coordinates, each with a
// colour, behind the common picture interface (Kind 'V'), so that it can be
// saved by name, shown on the graphics screen and read row by row.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "vector/picture/picture.h"
#include "vector/polyline_list.h"

class VectorPicture : public PictureAbstract {
 public:
  VectorPicture();
  ~VectorPicture() override;

  // Appends a polyline of `pointCount` points for the caller to fill; the
  // span is valid until the next AddPolyline or Clear. The size is a point
  // count, not a block size in bytes: points hold 32-bit coordinates, and a
  // byte size that is no whole number of points could not be filled
  // consistently.
  std::span<ChainPoint> AddPolyline(std::uint8_t colour, std::size_t pointCount);
  void AddPolyline(std::uint8_t colour, std::span<const ChainPoint> points);
  std::size_t PolylineCount() const { return polylines_.Count(); }
  const PolylineList& Polylines() const { return polylines_; }
  PolylineList& Polylines() { return polylines_; }

  // Releases the palette and every polyline. Width, Height, Bpp and the
  // name stay.
  void Clear();

  bool HasData() const override { return !polylines_.Empty(); }
  // LoadVector: "ASC", "HPG" or "TXT" reads the named file (ASC and TXT
  // empty the picture first, HPG adds to it); Width and Height become 1000.
  // A file that cannot be read adds nothing.
  void LoadByExtension(const std::string& key, PercentProgress* progress) override;
  // SaveVector, by the last three characters of the name upper-cased: "HPG"
  // writes HP-GL, "TXT" and "VEC" the text polylines, anything else nothing.
  // True only when the whole file was written and closed.
  bool SaveByExtension(PercentProgress* progress) override;
  // Width values: 0, and 10 wherever a polyline segment meets row y.
  void GetRow16(int y, std::uint16_t* buffer) const override;
  // Clears the screen and draws every polyline in its colour (0 keeps the
  // colour); stops when the progress indicator's Step is negative.
  void Display(PercentProgress* progress) override;

 private:
  PolylineList polylines_;
};

// Marks with 10 the places where the segment (x1, y1)-(x2, y2) meets row y
// of a row of `width` values. Steep segments (dy >= dx) cover the rows
// strictly between their ends when they go down, and the rows y2 < y <= y1
// when they go up; shallow ones are walked with Bresenham's steps.
void MarkSegmentOnRow(int x1, int y1, int x2, int y2, int y, std::uint16_t* row, int width);

// Upper-cased last three characters of a name: the key of SaveVector.
std::string VectorSaveKey(const std::string& name);
