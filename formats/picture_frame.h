#pragma once
// PictureFrame: how a format's code reaches a picture that is not an Image.
//
// Each format has one source in formats/. Its library reader and writer work
// on an Image; a program that keeps its pictures in a class of its own
// (vector's raster picture) runs the same format code inside its own frame,
// through this interface. The format's source then offers, beside the
// library's entry points,
//
//   FrameResult Read<Format>InFrame(PictureFrame& frame);
//   bool Write<Format>FromFrame(PictureFrame& frame);
//
// which share the library's parser and row code; what the program does
// differently (accepted variants, palettes, limits, result codes) is a set
// of rules, a parameter of the shared routine, never a second parser.
//
// The program implements PictureFrame once, as a thin adapter over its
// picture class, and wires each format's two routines into its dispatcher
// (vector: ReadInFrame<ReadBmpInFrame> and WriteFromFrame<...> in
// vector/picture/raster_picture_frame.h). Every format reaches the picture
// the same way:
//   - reading: OpenForReading (empties the picture, opens its file), test
//     the header (NotThisFormat on a mismatch), Allocate, SetPalette,
//     StartProgress, one StepProgress a row, close; the result is a
//     FrameResult;
//   - writing: the picture's geometry and rows, OpenForWriting, one
//     StepProgress a row; true when the file was written and closed whole.
//
// Rows are (width * depth + 7) / 8 bytes, packed as the frame's picture
// packs them: 1 bit: pixel x is bit 128 >> (x % 8) of byte x / 8; 2 and 4
// bits: the first pixel in the top bits of its byte; 8 bits: one byte;
// 24 bits: R, G, B (colour) or three bytes least significant first (gray).
//
// The frame never throws; the format code never prints or ends the program
// by itself: where a program's rules say so it asks the frame (Say,
// EndProgram).

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Result of a reader run inside a frame. A positive value other than
// NotThisFormat is the system error code of a failed open.
using FrameResult = std::int16_t;
namespace frame_result {
inline constexpr FrameResult Done = 0;
inline constexpr FrameResult NotThisFormat = 127;
inline constexpr FrameResult Unsupported = -1;
inline constexpr FrameResult NothingLoaded = -2;  // the dispatcher's, no reader's
inline constexpr FrameResult IoError = -3;
inline constexpr FrameResult OutOfMemory = -5;
inline constexpr FrameResult BadData = -7;
inline constexpr FrameResult Encrypted = -8;
}  // namespace frame_result

// How the pixels of a frame's picture are to be read.
enum class FrameKind : char {
  Gray = 'G',     // gray levels of the depth
  Colour = 'C',   // 24 bits: R, G, B; 8 bits: 3-3-2 (red in the top bits)
  Palette = 'P',  // indices into the palette
};

class PictureFrame {
 public:
  virtual ~PictureFrame() = default;

  // The picture's file name (for messages).
  virtual const char* Name() const = 0;

  // ---- reading
  // Empties the picture and opens its file for reading: Done with `file`
  // set (the caller closes it), or the result to return at once.
  virtual FrameResult OpenForReading(std::FILE*& file) = 0;
  // Makes width x height cleared rows of `depth` bits of the given kind.
  // False when the picture has no rows afterwards; the frame has then
  // recorded why, and the reader reads no rows and, as a rule, returns Done.
  virtual bool Allocate(std::uint32_t width, std::uint32_t height, int depth, FrameKind kind) = 0;
  // Gives the picture `count` palette entries (R, G, B bytes each) and makes
  // it a palette picture; false (and nothing changed) when memory runs out.
  virtual bool SetPalette(const std::uint8_t* rgb, unsigned count) = 0;
  // Reverses the order of the rows.
  virtual void FlipRows() = 0;

  // ---- the picture (after Allocate, or to be written); Width and Height
  // are 0 while it holds no rows.
  virtual std::uint32_t Width() const = 0;
  virtual std::uint32_t Height() const = 0;
  virtual int Depth() const = 0;
  virtual FrameKind Kind() const = 0;
  // Row y (below Height) of (Width * Depth + 7) / 8 bytes.
  virtual std::uint8_t* Row(std::uint32_t y) = 0;
  // The palette's R, G, B entries and their number; null without a palette.
  virtual const std::uint8_t* Palette(unsigned& count) const = 0;

  // ---- writing
  // Creates the picture's file for writing; false when it cannot be made.
  virtual bool OpenForWriting(std::FILE*& file) = 0;
  // The same under the name the program's readers open (vector: the short
  // alias of a long name), for the writer that asks for it; by default
  // OpenForWriting.
  virtual bool OpenForWritingLongName(std::FILE*& file) { return OpenForWriting(file); }
  // Row y as Width pixels of R, G, B, converted the program's way.
  virtual void RowToRgb24(std::uint32_t y, std::uint8_t* rgb) = 0;

  // ---- both
  virtual void StartProgress(std::uint32_t total, const char* caption) = 0;
  virtual void StepProgress() = 0;
  // A message line on the program's console.
  virtual void Say(const char* text) = 0;
  // Ends the program with `code` through the frame's exit path; never
  // returns (should that path come back, the program aborts).
  [[noreturn]] void EndProgram(int code) {
    ExitProgram(code);
    std::abort();
  }

 protected:
  // The program's own exit, restoring what it set up.
  virtual void ExitProgram(int code) = 0;
};
