// JPEG files for both programs: the picture library's LoadPictureJPG,
// DecodeJpegStream and SavePictureJPG, and the reader and writer that run
// inside another program's picture frame (formats/picture_frame.h). Both
// decode through DecodeInto and encode through EncodeFrom over the libjpeg
// glue; what the frame's reader and writer do differently is JpegRules and
// the frame's own target and source.
#include "formats/jpeg.h"

#include <cstring>
#include <string>
#include <vector>

#include "formats/format_helpers.h"
#include "formats/jpeg_glue.h"
#include "raster/palette.h"
#include "raster/raster2d.h"

int JpegQuality = 75;

namespace {

// ---- what the two programs do differently -----------------------------------

struct JpegRules {
  int traceLevel;  // libjpeg's: 3 prints its trace messages
  bool keepExif;   // APP1 Exif blocks are read (and the library writes them back)
};

constexpr JpegRules kLibraryRules{.traceLevel = 0, .keepExif = true};
constexpr JpegRules kFrameRules{.traceLevel = 3, .keepExif = false};

// The frame's program ends on a decoding error and on a file it cannot create.
constexpr int kFrameDecodeErrorExit = 2;
constexpr int kFrameCreateErrorExit = 1;

// ---- the one decoder and encoder ----------------------------------------------

// Where decoded rows go.
class JpegTarget {
 public:
  virtual ~JpegTarget() = default;
  // Makes a picture of width x height 24-bit R, G, B pixels; false when it
  // cannot be had.
  virtual bool Begin(unsigned width, unsigned height) = 0;
  // Destination of row y (3 * width bytes), or null to drop the row.
  virtual unsigned char* Row(unsigned y) = 0;
  // Takes an Exif payload (allocated with JpegGlueAlloc).
  virtual void KeepExif(unsigned char* data, size_t) { JpegGlueFree(data); }
};

// Where encoded rows come from.
class JpegSource {
 public:
  virtual ~JpegSource() = default;
  // Row y as 3 * width bytes R, G, B.
  virtual void FillRgbRow(unsigned y, unsigned char* rgb) = 0;
};

int BeginTarget(void* context, unsigned width, unsigned height) noexcept {
  return static_cast<JpegTarget*>(context)->Begin(width, height) ? 1 : 0;
}
unsigned char* TargetRow(void* context, unsigned y) noexcept { return static_cast<JpegTarget*>(context)->Row(y); }
void TargetExif(void* context, unsigned char* data, size_t size) noexcept {
  static_cast<JpegTarget*>(context)->KeepExif(data, size);
}
void SourceRow(void* context, unsigned y, unsigned char* rgb) noexcept {
  static_cast<JpegSource*>(context)->FillRgbRow(y, rgb);
}

// Decodes the stream at the current position of `file` into `target`: a
// JPEG_GLUE_ code.
int DecodeInto(FILE* file, const JpegRules& rules, JpegTarget& target) {
  JpegDecodeFrame frame{&target,   rules.traceLevel, rules.keepExif ? 1 : 0, BeginTarget,
                        TargetRow, TargetExif,       kMaxRasterBytes};
  return JpegGlueDecode(file, &frame);
}

// Encodes width x height pixels of `source` with the given Exif payloads: a
// JPEG_GLUE_ code.
int EncodeFrom(FILE* file, const JpegRules& rules, unsigned width, unsigned height,
               const std::vector<const unsigned char*>& exifData, const std::vector<size_t>& exifSize,
               JpegSource& source) {
  JpegEncodeFrame frame{&source,         rules.traceLevel, width, height, JpegQuality, exifData.size(),
                        exifData.data(), exifSize.data(),  SourceRow};
  return JpegGlueEncode(file, &frame);
}

// ---- the library's reader and writer -------------------------------------------

// A 24-bit raster made once the header is known, and the Image that
// receives the Exif properties.
class RasterTarget final : public JpegTarget {
 public:
  explicit RasterTarget(Image* exifOwner) : exifOwner_(exifOwner) {}
  ~RasterTarget() override { delete raster_; }
  // The raster is made when the first row comes, once libjpeg has started
  // decoding: a stream whose tables it refuses never costs a raster.
  bool Begin(unsigned width, unsigned height) override {
    width_ = width;
    height_ = height;
    return RasterBytesFit(width, height, 24);
  }
  unsigned char* Row(unsigned y) override {
    if (raster_ == nullptr && !made_) {
      made_ = true;
      raster_ = CreateRaster2D(width_, height_, 24);
    }
    return raster_ != nullptr ? raster_->GetRowData(y) : nullptr;
  }
  void KeepExif(unsigned char* data, size_t size) override {
    auto* property = new Property;
    property->Data = data;
    property->Size = static_cast<uint32_t>(size);
    property->Name = "Exif";
    exifOwner_->AddProperty(property);
    if (property->RefCount == 0) delete property;  // the list could not take it
  }
  Raster2DAbstract* TakeRaster() {
    Raster2DAbstract* raster = raster_;
    raster_ = nullptr;
    return raster;
  }

 private:
  Image* const exifOwner_;
  unsigned width_ = 0, height_ = 0;
  bool made_ = false;
  Raster2DAbstract* raster_ = nullptr;
};

// Runs the decoder on an open file; the raster when decoding completed.
Raster2DAbstract* Decode(FILE* file, Image* exifOwner) {
  JpegRules rules = kLibraryRules;
  rules.keepExif = exifOwner != nullptr;
  RasterTarget target(exifOwner);
  if (DecodeInto(file, rules, target) != JPEG_GLUE_OK) return nullptr;
  return target.TakeRaster();
}

// An Image's raster row by row; palette pictures through their palette.
class RasterSource final : public JpegSource {
 public:
  explicit RasterSource(const Image& image) : raster_(image.Raster) {
    if (image.GetKind() == ImageKindPalette && image.Palette != nullptr) {
      // Palette entries of 16 bits a channel are written by their high bytes.
      palette_ = image.Palette;
      paletteShift_ = image.Palette->GetPlanes() / 3 > 8 ? 8 : 0;
    }
  }
  void FillRgbRow(unsigned y, unsigned char* rgb) override {
    Raster1DAbstract* row = raster_->GetRowRaster(y);
    if (palette_ == nullptr) {
      row->Get24BitRGB(rgb);
      return;
    }
    const uint32_t width = row->GetSize1D();
    for (uint32_t x = 0; x < width; ++x) {
      ColorQuad colour;
      palette_->GetColor1D(row->GetValue1D(x), &colour);
      rgb[3 * x] = static_cast<unsigned char>(colour.R >> paletteShift_);
      rgb[3 * x + 1] = static_cast<unsigned char>(colour.G >> paletteShift_);
      rgb[3 * x + 2] = static_cast<unsigned char>(colour.B >> paletteShift_);
    }
  }

 private:
  Raster2DAbstract* const raster_;
  const APalette* palette_ = nullptr;  // set for palette pictures only
  int paletteShift_ = 0;
};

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
  RasterSource source(image);
  FILE* file = name ? std::fopen(name, "wb") : nullptr;
  if (file == nullptr) return -1;
  int result = EncodeFrom(file, kLibraryRules, raster->GetSize1D(), raster->GetSize2D(), exifData, exifSize, source);
  if (std::fclose(file) != 0) result = JPEG_GLUE_ERROR;
  return result == JPEG_GLUE_OK ? 0 : -1;
}

// ---- the reader and writer inside a program's frame --------------------------

namespace {

namespace fr = frame_result;

void SayCannotOpen(PictureFrame& frame) {
  if (frame.Name() != nullptr) frame.Say(("can't open " + std::string(frame.Name())).c_str());
}

// The frame's 24-bit colour picture, one progress step a row.
class FrameTarget final : public JpegTarget {
 public:
  explicit FrameTarget(PictureFrame& frame) : frame_(frame) {}
  bool Begin(unsigned width, unsigned height) override {
    if (!frame_.Allocate(width, height, 24, FrameKind::Colour)) return false;
    frame_.StartProgress(frame_.Height(), "Loading JPG");
    return true;
  }
  unsigned char* Row(unsigned y) override {
    if (y >= frame_.Height()) return nullptr;
    frame_.StepProgress();
    return frame_.Row(y);
  }

 private:
  PictureFrame& frame_;
};

// The frame's rows converted to R, G, B, one progress step a row.
class FrameSource final : public JpegSource {
 public:
  explicit FrameSource(PictureFrame& frame) : frame_(frame) {}
  void FillRgbRow(unsigned y, unsigned char* rgb) override {
    frame_.RowToRgb24(y, rgb);
    frame_.StepProgress();
  }

 private:
  PictureFrame& frame_;
};

}  // namespace

FrameResult ReadJpegInFrame(PictureFrame& frame) {
  FILE* file = nullptr;
  if (const FrameResult open = frame.OpenForReading(file); open != fr::Done) {
    SayCannotOpen(frame);
    return open;
  }
  FrameTarget target(frame);
  const int decoded = DecodeInto(file, kFrameRules, target);
  const bool closed = std::fclose(file) == 0;
  switch (decoded) {
    case JPEG_GLUE_OK:
      return closed ? fr::Done : fr::IoError;
    case JPEG_GLUE_NO_TARGET:  // the frame has recorded why it has no rows
      return fr::Done;
    case JPEG_GLUE_NO_MEMORY:
      return fr::OutOfMemory;
    default:
      // libjpeg has printed its message.
      frame.EndProgram(kFrameDecodeErrorExit);
  }
}

bool WriteJpegFromFrame(PictureFrame& frame) {
  if (frame.Height() == 0 || frame.Name() == nullptr) return false;
  FILE* file = nullptr;
  if (!frame.OpenForWriting(file)) {
    SayCannotOpen(frame);
    frame.EndProgram(kFrameCreateErrorExit);
  }
  frame.StartProgress(frame.Height(), "Saving JPG");
  FrameSource source(frame);
  const int encoded = EncodeFrom(file, kFrameRules, frame.Width(), frame.Height(), {}, {}, source);
  const bool closed = std::fclose(file) == 0;
  return encoded == JPEG_GLUE_OK && closed;
}
