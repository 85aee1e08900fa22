/* libjpeg glue: returning error manager, a stdio source that knows where the
 * file ended, the Exif marker processor, and the decode and encode loops.
 * See jpeg_glue.h for why this unit is C. */

#include "formats/jpeg_glue.h"

#include <setjmp.h>
#include <stdint.h>
#include <string.h>

#include <jpeglib.h>
#include <jerror.h>

/* ---- error manager that returns to the operation ------------------------ */

typedef struct GlueError {
  struct jpeg_error_mgr pub;
  jmp_buf jump;
} GlueError;

/* Prints libjpeg's message through its own output routine and jumps back to
 * the operation that started the coding; never returns to libjpeg. */
static void JpegErrorExit(j_common_ptr common) {
  GlueError* error = (GlueError*)common->err;
  (*common->err->output_message)(common);
  longjmp(error->jump, 1);
}

static void SetUpErrors(GlueError* error, int trace_level) {
  jpeg_std_error(&error->pub);
  error->pub.error_exit = JpegErrorExit;
  error->pub.trace_level = trace_level;
}

/* ---- stdio source ------------------------------------------------------- */

enum { kSourceBufferBytes = 65536 };

typedef struct GlueSource {
  struct jpeg_source_mgr pub;
  FILE* file;
  JOCTET* buffer;
  long long delivered; /* real file bytes put into the buffer so far */
  int started;  /* some byte of the file was read */
  int at_end;   /* the file ran out: the buffer holds a made-up EOI marker */
} GlueSource;

static void SourceInit(j_decompress_ptr cinfo) { (void)cinfo; }

static boolean SourceFill(j_decompress_ptr cinfo) {
  GlueSource* source = (GlueSource*)cinfo->src;
  size_t got = fread(source->buffer, 1, kSourceBufferBytes, source->file);
  if (got == 0) {
    if (!source->started) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    /* As libjpeg's own stdio source does: warn and end the stream with an
     * EOI marker, so that a truncated file decodes as far as it goes. */
    WARNMS(cinfo, JWRN_JPEG_EOF);
    source->buffer[0] = (JOCTET)0xFF;
    source->buffer[1] = (JOCTET)JPEG_EOI;
    got = 2;
    source->at_end = 1;
  } else {
    source->delivered += (long long)got;
  }
  source->started = 1;
  source->pub.next_input_byte = source->buffer;
  source->pub.bytes_in_buffer = got;
  return TRUE;
}

static void SourceSkip(j_decompress_ptr cinfo, long count) {
  GlueSource* source = (GlueSource*)cinfo->src;
  if (count <= 0) return;
  while ((size_t)count > source->pub.bytes_in_buffer) {
    count -= (long)source->pub.bytes_in_buffer;
    source->pub.bytes_in_buffer = 0;
    SourceFill(cinfo);
    if (source->at_end) return; /* keep the made-up EOI for the decoder */
  }
  source->pub.next_input_byte += count;
  source->pub.bytes_in_buffer -= (size_t)count;
}

/* Gives back what was read ahead, so that the file stands right after the
 * stream (a BMP file may go on after an embedded JPEG). */
static void SourceTerm(j_decompress_ptr cinfo) {
  GlueSource* source = (GlueSource*)cinfo->src;
  if (!source->at_end && source->pub.bytes_in_buffer > 0)
    fseek(source->file, -(long)source->pub.bytes_in_buffer, SEEK_CUR);
  source->pub.bytes_in_buffer = 0;
}

static void UseGlueSource(j_decompress_ptr cinfo, FILE* file) {
  GlueSource* source = (GlueSource*)(*cinfo->mem->alloc_small)(
      (j_common_ptr)cinfo, JPOOL_PERMANENT, sizeof(GlueSource));
  source->buffer = (JOCTET*)(*cinfo->mem->alloc_small)(
      (j_common_ptr)cinfo, JPOOL_PERMANENT, kSourceBufferBytes);
  source->file = file;
  source->delivered = 0;
  source->started = 0;
  source->at_end = 0;
  source->pub.init_source = SourceInit;
  source->pub.fill_input_buffer = SourceFill;
  source->pub.skip_input_data = SourceSkip;
  source->pub.resync_to_restart = jpeg_resync_to_restart;
  source->pub.term_source = SourceTerm;
  source->pub.bytes_in_buffer = 0;
  source->pub.next_input_byte = NULL;
  cinfo->src = &source->pub;
}

/* Next real byte of the file, or -1 when the file has ended (the made-up EOI
 * is left in place for the decoder). */
static int NextByte(j_decompress_ptr cinfo) {
  GlueSource* source = (GlueSource*)cinfo->src;
  if (source->pub.bytes_in_buffer == 0) SourceFill(cinfo);
  if (source->at_end) return -1;
  source->pub.bytes_in_buffer--;
  return *source->pub.next_input_byte++;
}

/* Offset in the stream of the next byte the decoder will read. */
static long long StreamPosition(j_decompress_ptr cinfo) {
  const GlueSource* source = (const GlueSource*)cinfo->src;
  return source->delivered - (long long)source->pub.bytes_in_buffer;
}

/* Copies `count` real bytes into `out`; returns 0 when the file ends first. */
static int ReadBytes(j_decompress_ptr cinfo, unsigned char* out, size_t count) {
  GlueSource* source = (GlueSource*)cinfo->src;
  while (count > 0) {
    size_t chunk;
    if (source->pub.bytes_in_buffer == 0) SourceFill(cinfo);
    if (source->at_end) return 0;
    chunk = source->pub.bytes_in_buffer < count ? source->pub.bytes_in_buffer : count;
    memcpy(out, source->pub.next_input_byte, chunk);
    source->pub.next_input_byte += chunk;
    source->pub.bytes_in_buffer -= chunk;
    out += chunk;
    count -= chunk;
  }
  return 1;
}

/* ---- Exif marker processor ---------------------------------------------- */

static const unsigned char kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};

/* Data start of the APP1 markers that hold XMP (the packet and its extension
 * parts): such a marker is never part of an Exif block. */
static const char kXmpSignature[] = "http://ns.adobe.com/";

enum { kFullMarkerLength = 0xFFFF };

/* The picture library keeps a block's size in 32 bits. */
static const size_t kExifBlockMax = UINT32_MAX;

/* A full-size Exif block still being read. Our writer splits a block of more
 * than 65,527 bytes into an APP1 marker with the "Exif" header and APP1
 * markers after it that carry no header at all: every marker but the last is
 * full-size. So while the block's last marker was full-size, an APP1 marker
 * without the header that starts right where that one ended continues the
 * block; anything else ends it. */
typedef struct ExifBlock {
  unsigned char* data; /* NULL: no block is being read */
  size_t size;
  size_t capacity;
  int open;      /* the last marker was full-size: a continuation may follow */
  long long end; /* stream offset just after the block's last marker */
} ExifBlock;

typedef struct DecodeState {
  struct jpeg_decompress_struct cinfo;
  GlueError error;
  const JpegDecodeFrame* frame;
  ExifBlock exif;
} DecodeState;

/* Hands an Exif payload to the frame, which takes ownership. */
static void GiveExif(const JpegDecodeFrame* frame, unsigned char* data, size_t size) {
  if (frame->exif != NULL)
    frame->exif(frame->context, data, size);
  else
    JpegGlueFree(data);
}

/* Ends the block being read, if any, and hands it to the frame. */
static void FinishExifBlock(DecodeState* state) {
  ExifBlock* block = &state->exif;
  unsigned char* data = block->data;
  if (data == NULL) return;
  if (block->capacity > block->size) {
    unsigned char* fitted = (unsigned char*)JpegGlueRealloc(data, block->size);
    if (fitted != NULL) data = fitted;
  }
  block->data = NULL;
  block->open = 0;
  GiveExif(state->frame, data, block->size);
}

/* Appends a continuation marker to the block: its first `have` data bytes
 * are in `head`, `rest` more are still in the stream. Returns 1 when the
 * marker joined the block. Otherwise (an XMP marker, a block that would grow
 * past its limit or cannot grow, an input that ends first) the block keeps
 * what it had and takes no further marker, and the marker is consumed. */
static int AppendContinuation(j_decompress_ptr cinfo, ExifBlock* block, const unsigned char* head,
                              size_t have, size_t rest) {
  const size_t add = have + rest;
  const size_t xmp = sizeof kXmpSignature - 1;
  unsigned char* tail;
  block->open = 0;
  if (add > kExifBlockMax - block->size) {
    (*cinfo->src->skip_input_data)(cinfo, (long)rest);
    return 0;
  }
  if (block->size + add > block->capacity) {
    size_t grown = block->capacity > kExifBlockMax / 2 ? kExifBlockMax : block->capacity * 2;
    unsigned char* bigger;
    if (grown < block->size + add) grown = block->size + add;
    bigger = (unsigned char*)JpegGlueRealloc(block->data, grown);
    if (bigger == NULL) {
      (*cinfo->src->skip_input_data)(cinfo, (long)rest);
      return 0;
    }
    block->data = bigger;
    block->capacity = grown;
  }
  tail = block->data + block->size;
  memcpy(tail, head, have);
  if (!ReadBytes(cinfo, tail + have, rest)) return 0;
  if (add >= xmp && memcmp(tail, kXmpSignature, xmp) == 0) return 0;
  block->size += add;
  return 1;
}

/* APPn processor: an APP1 marker whose data start with "Exif\0\0" becomes an
 * Exif payload of the frame, together with the continuation markers that
 * follow it (see ExifBlock); every other marker is skipped. A length field
 * below 2 skips nothing (the bytes after it belong to the next marker). */
static boolean ReadExifMarker(j_decompress_ptr cinfo) {
  DecodeState* const state = (DecodeState*)cinfo->client_data;
  ExifBlock* const block = &state->exif;
  /* libjpeg has read the marker's two code bytes, not yet its length. */
  const int may_continue = block->data != NULL && block->open && cinfo->unread_marker == JPEG_APP0 + 1 &&
                           StreamPosition(cinfo) == block->end + 2;
  unsigned char header[6];
  long have = 0; /* data bytes after the length field read so far */
  long length = 0;
  int high = NextByte(cinfo);
  int low = high < 0 ? -1 : NextByte(cinfo);
  if (high >= 0 && low >= 0) length = ((long)high << 8) | low;

  while (have < 6 && have < length - 2) {
    int byte = NextByte(cinfo);
    if (byte < 0) return TRUE;
    header[have++] = (unsigned char)byte;
  }
  if (may_continue && length >= 2 && !(have == 6 && memcmp(header, kExifHeader, 6) == 0)) {
    if (AppendContinuation(cinfo, block, header, (size_t)have, (size_t)(length - 2 - have))) {
      block->open = length == kFullMarkerLength;
      block->end = StreamPosition(cinfo);
    }
    return TRUE;
  }
  FinishExifBlock(state);

  if (length >= 8 && have == 6 && memcmp(header, kExifHeader, 6) == 0 && cinfo->unread_marker == JPEG_APP0 + 1) {
    size_t size = (size_t)(length - 8);
    unsigned char* data = size > 0 ? (unsigned char*)JpegGlueAlloc(size) : NULL;
    if (size > 0 && data == NULL) {
      /* No room for the block: nothing is kept, the marker is skipped. */
    } else if (size > 0 && !ReadBytes(cinfo, data, size)) {
      JpegGlueFree(data);
      return TRUE;
    } else if (length == kFullMarkerLength) {
      block->data = data;
      block->size = block->capacity = size;
      block->open = 1;
      block->end = StreamPosition(cinfo);
      return TRUE;
    } else {
      GiveExif(state->frame, data, size);
      return TRUE;
    }
  }
  if (length - 2 > have) (*cinfo->src->skip_input_data)(cinfo, length - 2 - have);
  return TRUE;
}

/* ---- decoding ----------------------------------------------------------- */

/* A progressive or multi-scan file keeps coefficients of the whole image
 * besides the target, as much again as the picture or more: libjpeg may
 * take what the budget leaves after the target's pixels, and a file that
 * needs more fails (there is no backing store) before it allocates. */
static void LimitWorkMemory(j_decompress_ptr cinfo, size_t budget) {
  const unsigned long long pixels = 3ull * cinfo->image_width * cinfo->image_height;
  if (budget == 0) return;
  cinfo->mem->max_memory_to_use = pixels < budget ? (long)(budget - pixels) : 1;
}

/* Four-component files (CMYK, and YCCK that libjpeg turns into CMYK) hold
 * inverted inks, as Adobe's programs write them and libjpeg delivers them:
 * a sample is 255 minus the ink, so each colour channel is its sample
 * times the black sample, over 255. */
static void InvertedCmykToRgb(const JSAMPLE* cmyk, unsigned char* rgb, JDIMENSION width) {
  JDIMENSION x;
  for (x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
    const unsigned k = GETJSAMPLE(cmyk[3]);
    rgb[0] = (unsigned char)((GETJSAMPLE(cmyk[0]) * k) / 255);
    rgb[1] = (unsigned char)((GETJSAMPLE(cmyk[1]) * k) / 255);
    rgb[2] = (unsigned char)((GETJSAMPLE(cmyk[2]) * k) / 255);
  }
}

int JpegGlueDecode(FILE* file, const JpegDecodeFrame* frame) {
  /* Everything the jump must find intact lives in this heap block, whose
   * pointer is not changed after setjmp. */
  DecodeState* const state = file && frame ? (DecodeState*)JpegGlueAlloc(sizeof(DecodeState)) : NULL;
  int result = JPEG_GLUE_OK;
  unsigned y = 0;
  size_t stride;
  size_t copy;
  int inks;
  JSAMPARRAY samples = NULL;

  if (file == NULL || frame == NULL) return JPEG_GLUE_ERROR;
  if (state == NULL) return JPEG_GLUE_NO_MEMORY;
  memset(state, 0, sizeof(*state));
  state->cinfo.err = &state->error.pub;
  SetUpErrors(&state->error, frame->trace_level);
  state->frame = frame;
  if (setjmp(state->error.jump)) {
    /* Exif blocks read so far stay with the frame. */
    FinishExifBlock(state);
    jpeg_destroy_decompress(&state->cinfo);
    JpegGlueFree(state);
    return JPEG_GLUE_ERROR;
  }
  jpeg_create_decompress(&state->cinfo);
  UseGlueSource(&state->cinfo, file);
  if (frame->keep_exif) {
    int n;
    state->cinfo.client_data = state;
    for (n = 1; n <= 15; ++n)
      if (n != 2 && n != 13 && n != 14)
        jpeg_set_marker_processor(&state->cinfo, JPEG_APP0 + n, ReadExifMarker);
  }
  jpeg_read_header(&state->cinfo, TRUE);
  if (!frame->begin(frame->context, state->cinfo.image_width, state->cinfo.image_height)) {
    result = JPEG_GLUE_NO_TARGET;
  } else {
    if (state->cinfo.jpeg_color_space == JCS_GRAYSCALE) state->cinfo.out_color_space = JCS_RGB;
    inks = state->cinfo.jpeg_color_space == JCS_CMYK || state->cinfo.jpeg_color_space == JCS_YCCK;
    if (inks) state->cinfo.out_color_space = JCS_CMYK;
    LimitWorkMemory(&state->cinfo, frame->memory_budget);
    jpeg_start_decompress(&state->cinfo);
    stride = (size_t)state->cinfo.output_width * (size_t)state->cinfo.output_components;
    copy = (size_t)state->cinfo.output_width * 3;
    if (copy > stride) copy = stride;
    if (state->cinfo.output_components != 3)
      samples = (*state->cinfo.mem->alloc_sarray)((j_common_ptr)&state->cinfo, JPOOL_IMAGE,
                                                  (JDIMENSION)stride, 1);
    while (state->cinfo.output_scanline < state->cinfo.output_height) {
      unsigned char* target = frame->row(frame->context, y);
      if (samples == NULL && target != NULL) {
        /* Three samples a pixel: decode straight into the target row. */
        JSAMPROW row = target;
        jpeg_read_scanlines(&state->cinfo, &row, 1);
      } else {
        if (samples == NULL)
          samples = (*state->cinfo.mem->alloc_sarray)((j_common_ptr)&state->cinfo, JPOOL_IMAGE,
                                                      (JDIMENSION)stride, 1);
        jpeg_read_scanlines(&state->cinfo, samples, 1);
        if (target != NULL && inks && state->cinfo.output_components == 4)
          InvertedCmykToRgb(samples[0], target, state->cinfo.output_width);
        else if (target != NULL)
          memcpy(target, samples[0], copy);
      }
      ++y;
    }
    jpeg_finish_decompress(&state->cinfo);
  }
  FinishExifBlock(state);
  jpeg_destroy_decompress(&state->cinfo);
  JpegGlueFree(state);
  return result;
}

/* ---- encoding ----------------------------------------------------------- */

typedef struct EncodeState {
  struct jpeg_compress_struct cinfo;
  GlueError error;
  unsigned char* row;
} EncodeState;

enum { kMarkerDataMax = 0xFFFD, kExifFirstMax = 0xFFF7 };

/* One Exif payload: an APP1 marker with "Exif\0\0" and the first bytes, then
 * as many plain APP1 markers as the rest needs. */
static void WriteExifMarkers(j_compress_ptr cinfo, const unsigned char* data, size_t size) {
  size_t first = size < kExifFirstMax ? size : kExifFirstMax;
  size_t at;
  size_t i;
  jpeg_write_m_header(cinfo, JPEG_APP0 + 1, (unsigned)(first + 6));
  for (i = 0; i < 6; ++i) jpeg_write_m_byte(cinfo, kExifHeader[i]);
  for (i = 0; i < first; ++i) jpeg_write_m_byte(cinfo, data[i]);
  for (at = first; at < size; at += kMarkerDataMax) {
    size_t rest = size - at;
    jpeg_write_marker(cinfo, JPEG_APP0 + 1, data + at,
                      (unsigned)(rest < kMarkerDataMax ? rest : kMarkerDataMax));
  }
}

int JpegGlueEncode(FILE* file, const JpegEncodeFrame* frame) {
  EncodeState* const state = file && frame ? (EncodeState*)JpegGlueAlloc(sizeof(EncodeState)) : NULL;
  size_t i;

  if (file == NULL || frame == NULL) return JPEG_GLUE_ERROR;
  if (state == NULL) return JPEG_GLUE_NO_MEMORY;
  memset(state, 0, sizeof(*state));
  state->cinfo.err = &state->error.pub;
  SetUpErrors(&state->error, frame->trace_level);
  if (setjmp(state->error.jump)) {
    jpeg_destroy_compress(&state->cinfo);
    JpegGlueFree(state->row);
    JpegGlueFree(state);
    return JPEG_GLUE_ERROR;
  }
  jpeg_create_compress(&state->cinfo);
  jpeg_stdio_dest(&state->cinfo, file);
  state->cinfo.image_width = frame->width;
  state->cinfo.image_height = frame->height;
  state->cinfo.input_components = 3;
  state->cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&state->cinfo);
  jpeg_set_quality(&state->cinfo, frame->quality, TRUE);
  jpeg_start_compress(&state->cinfo, TRUE);
  for (i = 0; i < frame->exif_count; ++i)
    if (frame->exif_data[i] != NULL && frame->exif_size[i] > 0)
      WriteExifMarkers(&state->cinfo, frame->exif_data[i], frame->exif_size[i]);
  /* jpeg_start_compress has checked the width against JPEG's limit. */
  state->row = (unsigned char*)JpegGlueAlloc((size_t)frame->width * 3);
  if (state->row == NULL) {
    jpeg_destroy_compress(&state->cinfo);
    JpegGlueFree(state);
    return JPEG_GLUE_NO_MEMORY;
  }
  while (state->cinfo.next_scanline < state->cinfo.image_height) {
    JSAMPROW row = state->row;
    frame->fill_row(frame->context, state->cinfo.next_scanline, state->row);
    jpeg_write_scanlines(&state->cinfo, &row, 1);
  }
  jpeg_finish_compress(&state->cinfo);
  jpeg_destroy_compress(&state->cinfo);
  JpegGlueFree(state->row);
  JpegGlueFree(state);
  return JPEG_GLUE_OK;
}
