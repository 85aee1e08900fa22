// vector's BMP, RLE and DIB reader and its BMP writer: the library's bitmap
// parsing and row decoders driven by a frame whose target is the raster
// picture.
//
// vector's rules differ from the library's: files of type "BM" and "CI" and
// OS/2 bitmap arrays ("BA") are read, one bitmap only; header sizes 12, 40,
// 108 and 124 and bit counts 1, 4, 8, 24 and 32 are accepted; bit-field
// files are read as plain rows; 4- and 8-bit files carry a palette of
// 2^bits entries unless it is the gray ramp; 32-bit pixels lose their alpha
// byte in a 24-bit picture.

#include "vector/picture/bmp_picture.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "formats/bmp_core.h"
#include "platform/dos_file.h"
#include "vector/picture/reader_frame.h"

namespace pr = picture_result;

namespace {

bool IsVectorHeaderSize(std::uint32_t size) {
  return size == 12 || size == 40 || size == 108 || size == 124;
}

bool IsVectorBitCount(unsigned bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32;
}

bool TypeIs(const bmp::FileHeader& h, const char* type) {
  return h.Type[0] == type[0] && h.Type[1] == type[1];
}

bool SeekTo(std::FILE* file, std::uint64_t position) {
  return position <= static_cast<std::uint64_t>(LONG_MAX) &&
         std::fseek(file, static_cast<long>(position), SEEK_SET) == 0;
}

std::uint64_t FileLength(std::FILE* file) {
  const long here = std::ftell(file);
  if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return 0;
  const long end = std::ftell(file);
  std::fseek(file, here, SEEK_SET);
  return end < 0 ? 0 : static_cast<std::uint64_t>(end);
}

// The BA header: "BA", its size, the absolute offset of the next BA header
// (0 for the last) and the display size; its 14 bytes have the file
// header's layout.
std::uint32_t NextArrayOffset(const bmp::FileHeader& array) {
  return array.Reserved1 | (std::uint32_t{array.Reserved2} << 16);
}

// Position of the element header to read in an OS/2 bitmap array starting
// at offset 0: the first element, or among a run of colour icons the one
// with the most bits per pixel. Returns false when an icon element has an
// info header longer than 40 bytes (not this format).
bool ChooseArrayElement(std::FILE* file, std::uint64_t& element) {
  const std::uint64_t length = FileLength(file);
  element = 14;
  bmp::FileHeader first;
  if (!SeekTo(file, 14)) return true;
  bmp::ReadFileHeader(file, first);
  if (!TypeIs(first, "CI") && !TypeIs(first, "IC")) return true;

  unsigned best_bits = 0;
  std::uint64_t array = 0;
  for (bool first_element = true;; first_element = false) {
    bmp::FileHeader head, item;
    if (!SeekTo(file, array)) break;
    bmp::ReadFileHeader(file, head);
    if (!TypeIs(head, "BA")) break;
    bmp::ReadFileHeader(file, item);
    if (!(TypeIs(item, "CI") || (first_element && TypeIs(item, "IC")))) break;
    bmp::InfoHeader info;
    const bmp::InfoStatus status = bmp::ReadInfoHeader(file, info, &IsVectorHeaderSize);
    if (info.Size > 40) return false;
    if (status != bmp::InfoStatus::kOk) break;
    const unsigned bits = info.BitCount;
    if (bits > best_bits) {
      best_bits = bits;
      element = array + 14;
    }
    const std::uint64_t next = NextArrayOffset(head);
    if (next <= array || next + 14 > length) break;  // every step moves on, inside the file
    array = next;
  }
  return true;
}

// The picture's rows as the library's decoders see them. 32-bit files are
// decoded into a scratch row and stored as R, G, B; 24-bit rows come as
// B, G, R and are turned around in place.
class PictureRows : public bmp::DibRows {
 public:
  PictureRows(RasterPicture& picture, unsigned file_bits, PercentProgress* progress)
      : bmp::DibRows(picture.Width, picture.Height,
                     file_bits == 32 ? std::uint64_t{picture.Width} * 4 : picture.RowBytes()),
        picture_(picture),
        file_bits_(file_bits),
        progress_(progress) {
    if (file_bits_ == 32) scratch_.resize(static_cast<std::size_t>(RowBytes));
  }

  std::uint8_t* Row(std::uint32_t y) override {
    current_ = y;
    return file_bits_ == 32 ? scratch_.data() : picture_.Rows[y];
  }

  void SetPixel(std::uint32_t x, std::uint32_t y, std::uint32_t value) override {
    picture_.SetValue2D(static_cast<int>(x), static_cast<int>(y), value);
  }

  void RowDone() override {
    std::uint8_t* row = picture_.Rows[current_];
    if (file_bits_ == 32) {
      for (std::uint32_t x = 0; x < Width; ++x) {
        const std::uint8_t* bgra = &scratch_[4 * std::size_t{x}];
        row[3 * x] = bgra[2];
        row[3 * x + 1] = bgra[1];
        row[3 * x + 2] = bgra[0];
      }
    } else if (file_bits_ == 24) {
      for (std::uint32_t x = 0; x < Width; ++x) std::swap(row[3 * x], row[3 * x + 2]);
    }
    StepProgress(progress_);
  }

 private:
  RasterPicture& picture_;
  unsigned file_bits_;
  PercentProgress* progress_;
  std::vector<std::uint8_t> scratch_;
  std::uint32_t current_ = 0;
};

PictureResult ReadBitmap(RasterPicture& picture, std::FILE* file, PercentProgress* progress) {
  bmp::FileHeader header;
  bmp::ReadFileHeader(file, header);
  // Pixel offsets count from the start of the file, in a bitmap array too.
  if (TypeIs(header, "BA")) {
    std::uint64_t element = 14;
    if (!ChooseArrayElement(file, element)) return pr::NotThisFormat;
    if (!SeekTo(file, element)) return pr::NotThisFormat;
    bmp::ReadFileHeader(file, header);
  }
  if (!TypeIs(header, "BM") && !TypeIs(header, "CI")) return pr::NotThisFormat;

  bmp::InfoHeader info;
  if (bmp::ReadInfoHeader(file, info, &IsVectorHeaderSize) != bmp::InfoStatus::kOk)
    return pr::NotThisFormat;
  if (!IsVectorBitCount(info.BitCount)) return pr::NotThisFormat;
  if (info.Compression > bmp::kBitFields) return pr::BadData;
  const unsigned bits = info.BitCount;
  const bool rle8 = info.Compression == bmp::kRle8, rle4 = info.Compression == bmp::kRle4;
  if ((rle8 && bits != 8) || (rle4 && bits != 4)) return pr::BadData;
  // Masks of a bit-field file are ignored; this also steps over the rest of a
  // 108- or 124-byte header, to the palette.
  info.Compression = info.Compression == bmp::kBitFields ? bmp::kPlain : info.Compression;
  bmp::ReadMasks(file, info, header.PixelOffset);

  if (info.Width <= 0 || info.Width > UINT16_MAX || info.Rows() == 0 || info.Rows() > UINT16_MAX)
    return pr::BadData;
  const unsigned entries = bits <= 8 ? 1u << bits : 0;
  const std::uint64_t length = (std::uint64_t{bits} * static_cast<std::uint32_t>(info.Width) + 7) / 8;
  const int padding = static_cast<int>((4 - length % 4) % 4);
  // Plain rows the file cannot hold would end in an input/output error
  // anyway; a short file must not make the picture take its rows first.
  if (!rle8 && !rle4) {
    const long here = std::ftell(file);
    const std::uint64_t rows_at =
        header.PixelOffset != 0
            ? header.PixelOffset
            : static_cast<std::uint64_t>(here < 0 ? 0 : here) +
                  std::uint64_t{entries} * static_cast<unsigned>(info.PaletteEntryBytes());
    const std::uint64_t rows_end = rows_at + (info.Rows() - 1) * (length + padding) + length;
    if (FileLength(file) < rows_end) return pr::IoError;
  }

  const unsigned depth = bits == 32 ? 24 : bits;
  picture.Allocate(static_cast<std::uint16_t>(info.Width), static_cast<std::uint16_t>(info.Rows()),
                   static_cast<std::uint16_t>(depth));
  if (!picture.HasData()) return pr::OutOfMemory;
  picture.Kind = depth == 24 ? 'C' : 'G';

  if (bits == 4 || bits == 8) {
    picture.Palette = NewPalette(static_cast<std::uint16_t>(entries));
    if (picture.Palette) {
      bmp::ReadPaletteEntries(file, info, entries, picture.Palette->Rgb);
      if (IsGrayPalette(picture))
        FreePalette(picture.Palette);
      else
        picture.Kind = 'P';
    }
  } else if (entries > 0) {
    std::fseek(file, static_cast<long>(entries) * info.PaletteEntryBytes(), SEEK_CUR);
  }
  if (header.PixelOffset != 0 && !SeekTo(file, header.PixelOffset)) return pr::IoError;

  StartProgress(progress, picture.Height, "Loading BMP");
  PictureRows rows(picture, bits, progress);
  PictureResult result = pr::Done;
  if (rle8) {
    bmp::DecodeRle8(file, rows, picture.RowBytes());
  } else if (rle4) {
    bmp::DecodeRle4(file, rows);
  } else {
    if (!bmp::DecodePlainRows(file, rows, length, padding)) result = pr::IoError;
  }
  if (info.TopDown()) Flip('V', picture);
  return result;
}

}  // namespace

PictureResult LoadBmpPicture(RasterPicture& picture, PercentProgress* progress) {
  picture.FreeData();
  if (!picture.Name) return dos::kFileNotFound;
  std::FILE* file = nullptr;
  if (const PictureResult open = OpenReaderStream(*picture.Name, file); open != 0) return open;
  PictureResult result = ReadBitmap(picture, file, progress);
  if (std::fclose(file) != 0 && result == pr::Done) result = pr::IoError;
  return result;
}

// ---------------------------------------------------------------------------
// Writer

namespace {

void PutLE16(std::vector<std::uint8_t>& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutLE32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  PutLE16(b, v & 0xFFFF);
  PutLE16(b, v >> 16);
}

// The 2^bits palette entries as B, G, R, 0: the picture's palette (entries
// it does not hold are black), the 3-3-2 cube for an 8-bit colour picture,
// or a gray ramp.
void PutPalette(std::vector<std::uint8_t>& b, const RasterPicture& picture, unsigned bits) {
  const unsigned entries = 1u << bits;
  PaletteBlock* made = nullptr;
  const PaletteBlock* palette = picture.Palette;
  if (!palette) {
    MakeGrayPalette(made, bits);
    if (made && picture.Kind == 'C') Make332Palette(made);
    palette = made;
  }
  for (unsigned i = 0; i < entries; ++i) {
    std::uint8_t rgb[3] = {0, 0, 0};
    if (palette && i < palette->Count) std::memcpy(rgb, palette->Entry(i), 3);
    b.insert(b.end(), {rgb[2], rgb[1], rgb[0], 0});
  }
  FreePalette(made);
}

}  // namespace

bool SaveBmpPicture(RasterPicture& picture, PercentProgress* progress) {
  if (!picture.HasData() || !picture.Name) return false;
  const unsigned bits = picture.Bpp;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return false;
  std::FILE* file = std::fopen(picture.Name->c_str(), "wb");
  if (!file) return false;
  StartProgress(progress, picture.Height, "Saving BMP");

  const std::uint32_t row_bytes = picture.RowBytes();
  const std::uint32_t stored = (row_bytes + 3) & ~3u;
  const std::uint32_t palette_bytes = bits <= 8 ? 4u << bits : 0;
  const std::uint32_t offset = 54 + palette_bytes;
  const std::uint32_t file_size = offset + stored * picture.Height;

  std::vector<std::uint8_t> head;
  head.insert(head.end(), {'B', 'M'});
  PutLE32(head, file_size);
  PutLE32(head, 0);
  PutLE32(head, offset);
  PutLE32(head, 40);
  PutLE32(head, picture.Width);
  PutLE32(head, picture.Height);
  PutLE16(head, 1);
  PutLE16(head, bits);
  PutLE32(head, 0);  // plain rows
  PutLE32(head, file_size - offset);
  PutLE32(head, 0);
  PutLE32(head, 0);
  PutLE32(head, bits == 4 || bits == 8 ? 1u << bits : 0);
  PutLE32(head, 0);
  if (bits <= 8) PutPalette(head, picture, bits);
  bool ok = std::fwrite(head.data(), 1, head.size(), file) == head.size();

  std::vector<std::uint8_t> row(stored, 0);
  for (int y = picture.Height - 1; ok && y >= 0; --y) {
    std::memcpy(row.data(), picture.Rows[y], row_bytes);
    if (bits == 24)
      for (std::uint32_t x = 0; x < picture.Width; ++x) std::swap(row[3 * x], row[3 * x + 2]);
    ok = std::fwrite(row.data(), 1, stored, file) == stored;
    StepProgress(progress);
  }
  if (std::fclose(file) != 0) ok = false;
  return ok;
}
