#pragma once
/* The one place that talks to libjpeg.
 *
 * libjpeg reports fatal errors by calling an error routine that must not
 * return; these functions install one that jumps back into them, so every
 * libjpeg failure becomes a returned code and the libjpeg object is always
 * destroyed. The unit is plain C on purpose: a longjmp out of libjpeg lands in
 * a frame of this unit, and no C++ destructor lies in the frames it skips.
 *
 * The caller (the picture library or another program's picture layer) owns
 * the target: it is reached only through the callbacks of a frame, which run
 * between libjpeg calls and never call libjpeg themselves. Callbacks must not
 * throw. */

#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  JPEG_GLUE_OK = 0,
  JPEG_GLUE_ERROR = -1,     /* libjpeg reported an error (message already printed) */
  JPEG_GLUE_NO_TARGET = -2, /* the frame could not create its target */
  JPEG_GLUE_NO_MEMORY = -3  /* a buffer of this unit could not be allocated */
};

typedef struct JpegDecodeFrame {
  void* context;
  /* libjpeg's trace level (0: warnings once; 3 also prints trace messages). */
  int trace_level;
  /* Install the APPn marker processor that hands Exif payloads to exif(). */
  int keep_exif;
  /* After the header: creates a target of width x height 24-bit RGB pixels.
   * Returns nonzero when the target exists. */
  int (*begin)(void* context, unsigned width, unsigned height);
  /* Destination of output row y (at least 3 * width bytes), or NULL to
   * drop that row. */
  unsigned char* (*row)(void* context, unsigned y);
  /* Takes ownership of an Exif payload (the APP1 data after "Exif\0\0",
   * with the data of the header-less APP1 markers that continue a full-size
   * one), allocated with JpegGlueAlloc; may be NULL when keep_exif is 0. */
  void (*exif)(void* context, unsigned char* data, size_t size);
  /* Most bytes the target's 3 * width * height pixels and libjpeg's
   * whole-image buffers (multi-scan files) may take together; 0: no bound.
   * A file needing more ends as a libjpeg error. */
  size_t memory_budget;
} JpegDecodeFrame;

/* Decodes one JPEG stream from the current position of `file` into the
 * frame's target. Gray and colour files both come out as R, G, B bytes, and
 * so do four-component files (CMYK and YCCK with inverted inks, as Adobe
 * writes them). The file is not closed; after a complete decode it is
 * positioned just after the bytes libjpeg consumed. Returns JPEG_GLUE_OK or
 * a negative code; rows already delivered stay delivered. */
int JpegGlueDecode(FILE* file, const JpegDecodeFrame* frame);

typedef struct JpegEncodeFrame {
  void* context;
  int trace_level;
  unsigned width;
  unsigned height;
  int quality;
  /* Exif payloads, written as APP1 markers in this order. */
  size_t exif_count;
  const unsigned char* const* exif_data;
  const size_t* exif_size;
  /* Fills row y as 3 * width bytes R, G, B. */
  void (*fill_row)(void* context, unsigned y, unsigned char* rgb);
} JpegEncodeFrame;

/* Writes a baseline JPEG of the frame's picture to `file` (not closed).
 * Returns JPEG_GLUE_OK, JPEG_GLUE_ERROR for any libjpeg error (a write error,
 * a picture of zero rows or columns or beyond JPEG's size limit) or
 * JPEG_GLUE_NO_MEMORY. */
int JpegGlueEncode(FILE* file, const JpegEncodeFrame* frame);

/* Allocation hook of the library, reachable from C. */
void* JpegGlueAlloc(size_t bytes);
void* JpegGlueRealloc(void* block, size_t bytes);
void JpegGlueFree(void* block);

#ifdef __cplusplus
}
#endif
