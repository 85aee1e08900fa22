// The libjpeg glue is C; its buffers still come from the library's allocator.
#include "base/memory.h"
#include "formats/jpeg_glue.h"

extern "C" void* JpegGlueAlloc(size_t bytes) { return MemAlloc(bytes); }
extern "C" void* JpegGlueRealloc(void* block, size_t bytes) { return MemRealloc(block, bytes); }
extern "C" void JpegGlueFree(void* block) { MemFree(block); }
