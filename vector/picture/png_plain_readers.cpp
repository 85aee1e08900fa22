// The two readers only vector has: the PNG structure reader, which checks
// signature, header and palette and allocates the picture but decodes no
// image data, and the headerless 512 x 512 and 256 x 256 raster files with
// their optional colour table in a side file.

#include <algorithm>
#include <cstring>

#include "platform/dir_search.h"
#include "vector/picture/picture.h"
#include "vector/picture/reader_frame.h"

namespace pr = picture_result;

namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

std::uint32_t BigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

bool IsPngBitDepth(unsigned depth) {
  return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
}

// A gray ramp of 2^Bpp entries with the first PLTE entries read over it;
// dropped again when it is still the ramp, else the picture holds indices.
PictureResult ReadPngPalette(RasterPicture& picture, ReaderFile& file, std::uint32_t length) {
  MakeGrayPalette(picture.Palette, picture.Bpp);
  if (!picture.Palette) return pr::Done;
  const unsigned count = picture.Palette->Count;
  const unsigned wanted = std::min<std::uint32_t>(length / 3, count);
  std::uint8_t ramp[256 * 3];
  std::memcpy(ramp, picture.Palette->Rgb, std::size_t{count} * 3);
  if (!file.ReadAll(picture.Palette->Rgb, std::size_t{wanted} * 3)) return pr::Unsupported;
  if (std::memcmp(ramp, picture.Palette->Rgb, std::size_t{count} * 3) == 0)
    FreePalette(picture.Palette);
  else
    picture.Kind = 'P';
  return pr::Done;
}

}  // namespace

PictureResult RasterPicture::LoadPNG(PercentProgress* progress) {
  FreeData();
  ReaderFile file;
  if (!Name) return 2;
  if (const PictureResult open = file.Open(*Name); open != 0) return open;

  std::uint8_t signature[8];
  if (file.Read(signature, 8) != 8 || std::memcmp(signature, kPngSignature, 8) != 0) {
    file.Close();
    return pr::Unsupported;
  }
  const std::uint64_t size = file.Size();
  std::uint64_t offset = 8;
  PictureResult result = pr::Done;
  while (offset < size) {
    std::uint8_t head[8];
    // A file cut inside a chunk cannot be read to its end: -1 like any
    // other PNG this reader does not load.
    if (!file.Seek(offset) || !file.ReadAll(head, 8)) {
      result = pr::Unsupported;
      break;
    }
    const std::uint32_t length = BigEndian32(head);
    const char* type = reinterpret_cast<const char*>(head + 4);
    if (std::memcmp(type, "IHDR", 4) == 0) {
      std::uint8_t ihdr[13];
      if (!file.ReadAll(ihdr, 13)) {
        result = pr::Unsupported;
        break;
      }
      const unsigned depth = ihdr[8];
      if (ihdr[10] != 0 || !IsPngBitDepth(depth)) {
        result = pr::Unsupported;
        break;
      }
      Allocate(static_cast<std::uint16_t>(BigEndian32(ihdr)),
               static_cast<std::uint16_t>(BigEndian32(ihdr + 4)),
               static_cast<std::uint16_t>(depth));
      if (!HasData()) {
        result = pr::Unsupported;
        break;
      }
      StartProgress(progress, Height, "Loading PNG");
    } else if (std::memcmp(type, "PLTE", 4) == 0) {
      result = ReadPngPalette(*this, file, length);
      if (result != pr::Done) break;
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      result = pr::Unsupported;
      break;
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      break;
    }
    // The next chunk must lie after this one and inside the file; a length
    // that points elsewhere would loop or read at random.
    const std::uint64_t next = offset + std::uint64_t{length} + 12;
    if (next > size) {
      result = pr::Unsupported;
      break;
    }
    offset = next;
  }
  return FinishRead(file, result);
}

PictureResult RasterPicture::LoadPlainRAS(PercentProgress* progress) {
  FreeData();
  if (!Name) return 1;
  dos::SearchRec found;
  if (dos::FindFirst(*Name, dos::attr::kAnyFile, found) != 0) return 1;
  if (found.size == 262144)
    Allocate(512, 512, 8);
  else if (found.size == 65536)
    Allocate(256, 256, 8);
  if (!HasData()) return pr::Done;

  ReaderFile file;
  if (const PictureResult open = file.Open(*Name); open != 0) return open;
  StartProgress(progress, Height, "Loading Plain RAS");
  for (unsigned y = 0; y < Height; ++y) {
    if (!file.ReadAll(Rows[y], Width)) break;
    StepProgress(progress);
  }
  const bool rows_read = file.Close();

  ReaderFile side;
  if (rows_read && side.Open(SideFileName(*Name, "LUT")) == 0) {
    MakeGrayPalette(Palette, 8);
    // A short colour table is dropped; the pixels stay.
    if (Palette && !side.ReadAll(Palette->Rgb, 768)) FreePalette(Palette);
    side.Close();
  }
  // Rows cut short by the file are not a picture.
  if (!rows_read) FreeData();
  return pr::Done;
}
