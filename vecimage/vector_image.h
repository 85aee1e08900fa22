#pragma once
// The vector layer a picture may carry: the root of a tree of drawing objects.
// A picture record only reads the layer's object count and releases it by its
// reference count (deleting it through the virtual destructor), so that much
// is all the raster side relies on.

#include <cstdint>

class VectorImage {
 public:
  VectorImage() = default;
  virtual ~VectorImage() = default;
  VectorImage(const VectorImage&) = delete;
  VectorImage& operator=(const VectorImage&) = delete;

  int32_t ChildCount = 0;
  int16_t RefCount = 0;
};
