/* libjpeg glue: returning error manager, a stdio source that knows where the
 * file ended, the Exif marker processor, and the decode and encode loops.
 * See jpeg_glue.h for why this unit is C. */

#include "formats/jpeg_glue.h"

#include <setjmp.h>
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

/* APPn processor: an APP1 marker whose data start with "Exif\0\0" becomes an
 * Exif payload of the frame; every other marker is skipped. A length field
 * below 2 skips nothing (the bytes after it belong to the next marker). */
static boolean ReadExifMarker(j_decompress_ptr cinfo) {
  const JpegDecodeFrame* frame = (const JpegDecodeFrame*)cinfo->client_data;
  long consumed = 0; /* data bytes after the length field */
  long length = 0;
  int high = NextByte(cinfo);
  int low = high < 0 ? -1 : NextByte(cinfo);
  if (high >= 0 && low >= 0) length = ((long)high << 8) | low;

  if (length >= 8) {
    unsigned char header[6];
    int same = 1;
    int i;
    for (i = 0; i < 6 && same; ++i) {
      int byte = NextByte(cinfo);
      if (byte < 0) return TRUE;
      ++consumed;
      header[i] = (unsigned char)byte;
      same = header[i] == kExifHeader[i];
    }
    if (same && cinfo->unread_marker == JPEG_APP0 + 1) {
      size_t size = (size_t)(length - 8);
      unsigned char* data = size > 0 ? (unsigned char*)JpegGlueAlloc(size) : NULL;
      if (size > 0 && data == NULL) {
        /* No room for the block: nothing is kept, the marker is skipped. */
      } else if (size > 0 && !ReadBytes(cinfo, data, size)) {
        JpegGlueFree(data);
        return TRUE;
      } else {
        if (frame->exif != NULL)
          frame->exif(frame->context, data, size);
        else
          JpegGlueFree(data);
        return TRUE;
      }
    }
  }
  if (length - 2 > consumed) (*cinfo->src->skip_input_data)(cinfo, length - 2 - consumed);
  return TRUE;
}

/* ---- decoding ----------------------------------------------------------- */

typedef struct DecodeState {
  struct jpeg_decompress_struct cinfo;
  GlueError error;
} DecodeState;

int JpegGlueDecode(FILE* file, const JpegDecodeFrame* frame) {
  /* Everything the jump must find intact lives in this heap block, whose
   * pointer is not changed after setjmp. */
  DecodeState* const state = file && frame ? (DecodeState*)JpegGlueAlloc(sizeof(DecodeState)) : NULL;
  int result = JPEG_GLUE_OK;
  unsigned y = 0;
  size_t stride;
  size_t copy;
  JSAMPARRAY samples = NULL;

  if (file == NULL || frame == NULL) return JPEG_GLUE_ERROR;
  if (state == NULL) return JPEG_GLUE_NO_MEMORY;
  memset(state, 0, sizeof(*state));
  state->cinfo.err = &state->error.pub;
  SetUpErrors(&state->error, frame->trace_level);
  if (setjmp(state->error.jump)) {
    jpeg_destroy_decompress(&state->cinfo);
    JpegGlueFree(state);
    return JPEG_GLUE_ERROR;
  }
  jpeg_create_decompress(&state->cinfo);
  UseGlueSource(&state->cinfo, file);
  if (frame->keep_exif) {
    int n;
    state->cinfo.client_data = (void*)frame;
    for (n = 1; n <= 15; ++n)
      if (n != 2 && n != 13 && n != 14)
        jpeg_set_marker_processor(&state->cinfo, JPEG_APP0 + n, ReadExifMarker);
  }
  jpeg_read_header(&state->cinfo, TRUE);
  if (!frame->begin(frame->context, state->cinfo.image_width, state->cinfo.image_height)) {
    result = JPEG_GLUE_NO_TARGET;
  } else {
    if (state->cinfo.jpeg_color_space == JCS_GRAYSCALE) state->cinfo.out_color_space = JCS_RGB;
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
        if (target != NULL) memcpy(target, samples[0], copy);
      }
      ++y;
    }
    jpeg_finish_decompress(&state->cinfo);
  }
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
