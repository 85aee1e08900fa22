// The picture library's frame around the libjpeg glue: rasters, properties
// and the result codes of the library.
#include "formats/jpeg.h"

#include <cstring>
#include <vector>

#include "formats/jpeg_glue.h"
#include "raster/palette.h"
#include "raster/raster2d.h"

int JpegQuality = 75;

namespace {

// Decoding target: a 24-bit raster made once the header is known, and the
// Image that receives the Exif properties.
struct DecodeTarget {
  Image* image = nullptr;
  Raster2DAbstract* raster = nullptr;
};

int MakeRaster(void* context, unsigned width, unsigned height) noexcept {
  auto* target = static_cast<DecodeTarget*>(context);
  target->raster = CreateRaster2D(width, height, 24);
  return target->raster != nullptr;
}

unsigned char* RasterRow(void* context, unsigned y) noexcept {
  return static_cast<DecodeTarget*>(context)->raster->GetRowData(y);
}

void KeepExif(void* context, unsigned char* data, size_t size) noexcept {
  auto* target = static_cast<DecodeTarget*>(context);
  auto* property = new Property;
  property->Data = data;
  property->Size = static_cast<uint32_t>(size);
  property->Name = "Exif";
  target->image->AddProperty(property);
  if (property->RefCount == 0) delete property;  // the list could not take it
}

// Runs the glue on an open file; the raster when decoding completed.
Raster2DAbstract* Decode(FILE* file, Image* exifOwner) {
  DecodeTarget target{exifOwner, nullptr};
  JpegDecodeFrame frame{&target, 0, exifOwner != nullptr, MakeRaster, RasterRow, KeepExif};
  if (JpegGlueDecode(file, &frame) != JPEG_GLUE_OK) {
    delete target.raster;
    return nullptr;
  }
  return target.raster;
}

struct EncodeSource {
  Raster2DAbstract* raster = nullptr;
  const APalette* palette = nullptr;  // set for palette pictures only
  int paletteShift = 0;
};

void FillRgbRow(void* context, unsigned y, unsigned char* rgb) noexcept {
  auto* source = static_cast<EncodeSource*>(context);
  Raster1DAbstract* row = source->raster->GetRowRaster(y);
  if (source->palette == nullptr) {
    row->Get24BitRGB(rgb);
    return;
  }
  const uint32_t width = row->GetSize1D();
  for (uint32_t x = 0; x < width; ++x) {
    ColorQuad colour;
    source->palette->GetColor1D(row->GetValue1D(x), &colour);
    rgb[3 * x] = static_cast<unsigned char>(colour.R >> source->paletteShift);
    rgb[3 * x + 1] = static_cast<unsigned char>(colour.G >> source->paletteShift);
    rgb[3 * x + 2] = static_cast<unsigned char>(colour.B >> source->paletteShift);
  }
}

bool IsExif(const Property* property) {
  return property != nullptr && property->Data != nullptr && property->Size > 0 &&
         std::strcmp(property->Name.CStr(), "Exif") == 0;
}

}  // namespace

Image LoadPictureJPG(const char* name) {
  Image image;
  FILE* file = name ? std::fopen(name, "rb") : nullptr;
  if (file == nullptr) return image;
  Raster2DAbstract* raster = Decode(file, &image);
  std::fclose(file);
  image.SetRaster(raster);
  return image;
}

Raster2DAbstract* DecodeJpegStream(FILE* file) {
  if (file == nullptr) return nullptr;
  return Decode(file, nullptr);
}

int SavePictureJPG(const char* name, const Image& image) {
  Raster2DAbstract* raster = image.Raster;
  if (raster == nullptr) return -10;
  if (raster->GetSize1D() == 0 || raster->GetSize2D() == 0) return -1;

  std::vector<const unsigned char*> exifData;
  std::vector<size_t> exifSize;
  for (int32_t i = 0; i < image.Properties.Count; ++i) {
    const Property* property = image.Properties.Items[i];
    if (!IsExif(property)) continue;
    exifData.push_back(property->Data);
    exifSize.push_back(property->Size);
  }
  EncodeSource source{raster, nullptr, 0};
  if (image.GetKind() == ImageKindPalette && image.Palette != nullptr) {
    // Palette entries of 16 bits a channel are written by their high bytes.
    source.palette = image.Palette;
    source.paletteShift = image.Palette->GetPlanes() / 3 > 8 ? 8 : 0;
  }

  FILE* file = name ? std::fopen(name, "wb") : nullptr;
  if (file == nullptr) return -1;
  JpegEncodeFrame frame{&source,       0, raster->GetSize1D(), raster->GetSize2D(), JpegQuality,
                        exifData.size(), exifData.data(),    exifSize.data(),     FillRgbRow};
  int result = JpegGlueEncode(file, &frame);
  if (std::fclose(file) != 0) result = JPEG_GLUE_ERROR;
  return result == JPEG_GLUE_OK ? 0 : -1;
}
