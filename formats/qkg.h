#pragma once
// QKG files, the system's own lossless raster format: a 6-byte header ("Q&Kg",
// version 2) and typed chunks (type byte, 32-bit length): 4 the raster, 20
// the palette; other types are skipped. The raster is raw rows or coded bit
// planes (formats/qkg_plane_codec.h).
//
// The library's reader and writer work on an Image; the reader and writer
// of a program's picture frame (vector's) share the chunk walk, the raster
// chunk and the plane coder and differ by rules: vector checks no version,
// reads the kind byte, codes its gaps with its merged Huffman lengths, pads
// its stream to a byte, goes raw below a width + height of 8, and lays out
// its palette header in 6 bytes where the library uses 8. So files without
// a palette cross between the programs and palettes do not.

#include <cstdint>
#include <cstdio>

#include "formats/picture_frame.h"
#include "raster/image.h"

// The option byte of the writers (and the context rules of the readers):
// mask chosen per plane, Huffman gap code by its gain. Nothing changes it.
inline constexpr std::uint8_t QkgOptions = 0x13;

// The reader's walk over the chunks of one file.
struct QkgChunkCursor {
  QkgChunkCursor() = default;
  ~QkgChunkCursor();
  QkgChunkCursor(const QkgChunkCursor&) = delete;
  QkgChunkCursor& operator=(const QkgChunkCursor&) = delete;

  std::FILE* File = nullptr;
  std::uint16_t Version = 0;
  std::uint64_t First = 0;  // 0 while no file is open
  std::uint64_t Next = 0;
  std::uint64_t Current = 0;
  std::uint8_t Type = 0;
  std::uint32_t Length = 0;
};

// Closes a file the cursor holds, opens `name` ("rb") and reads the header:
// 0, or -1 the file cannot be opened, -2 the magic differs, -3 the version
// is 512 or more (the file is closed on -2 and -3). On success the first,
// next and current positions are 6.
int QkgOpen(QkgChunkCursor& cursor, const char* name);
// The type of the chunk now entered (the file at its data), or -11 no file
// is open, -12 the position cannot be set or the header is cut short, -13
// the file is at its end.
int QkgNextChunk(QkgChunkCursor& cursor);
// First, next and current position := `position` (the file's length for 0);
// nothing without a file.
void QkgStartAt(QkgChunkCursor& cursor, std::uint64_t position);
// The next chunk read is the first one again.
void QkgRewind(QkgChunkCursor& cursor);
// Closes the file (true when the close succeeded) and sets First to 0.
bool QkgClose(QkgChunkCursor& cursor);

// Reads a QKG file: the last raster chunk that could be made and the last
// palette chunk, either may be missing. Empty for a file that is not QKG,
// whose coded planes cannot get their work areas, or whose code lengths do
// not fill the code space. A residual that ends at a wrong place prints
// "error NewX:%d!=%d\n" and gives the raster with the planes above it.
// Reading stops where the coded data ends; a raster chunk whose data ends
// inside its first plane, or whose raw rows are far more than the file
// holds, gives no raster.
Image LoadPictureQKG(const char* name);

// Writes the first page, every bit of its pixels, with the kind byte 20 for
// a picture with a palette, 10 for a colour picture and 0 otherwise (as
// vector writes it, so that vector reads colour as colour): 0; -10 no
// raster; -11 a raster without rows; -14 a raster the format cannot hold (a
// side beyond 65535, a depth that is negative, 48 or 0); -1 the file cannot
// be created or written whole; -12 a chunk header cannot be written; -13
// the 1-bit work raster cannot be made or the palette header cannot be
// written.
int SavePictureQKG(const char* name, const Image& image);

// vector's reader: the last raster chunk and the first palette chunk with
// 1 to 8 bits (2^bits entries over a gray ramp, attached at the end when the
// picture has none). The kind byte 10 gives a colour picture, method bit
// 0x40 Gray-coded rows that are decoded back, 0x80 residual chains. Done
// also for a file whose magic differs and for a refused code-length table;
// BadData for a depth the picture cannot hold, lengths that do not fill the
// code space, an unknown gap mode or a residual that ends at a wrong place
// (the picture keeps what was decoded; the frame says "error NewX:%d!=%d"
// as the library prints it); IoError for a read cut short;
// OutOfMemory when the work plane cannot be had. Coded data that ends
// inside the first plane, or raw rows far more than the file holds, leave
// no picture (IoError when the file ends inside the chunk, else BadData).
// Caption "Loading QKG".
FrameResult ReadQkgInFrame(PictureFrame& frame);

// vector's writer: raw rows below a width + height of 8, coded planes
// otherwise; the 6-byte palette header. True when the file was written and
// closed whole. Caption "Saving QKG".
bool WriteQkgFromFrame(PictureFrame& frame);

// The same writer with another option byte (0x20 palette renumbering, 0x40
// Gray-coded rows, 0x80 residual chains), for files that only vector's
// reader decodes. On a 24-bit picture whose planes are coded, 0x20 would
// also choose colour-aware context planes, which neither reader uses (each
// takes that choice from its own option byte, without 0x20), so that no
// reader could decode the file: false, and no file made, for that option.
bool WriteQkgFromFrameWithOptions(PictureFrame& frame, std::uint8_t options);
