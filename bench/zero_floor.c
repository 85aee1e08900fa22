/* The floor for nullpix on a 24-bit BMP: map the file, count the pixels whose
 * three bytes are 0, print the share. No checks beyond what the bench file
 * needs. */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
  int fd = argc > 1 ? open(argv[1], O_RDONLY) : -1;
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return 1;
  const unsigned char* p = mmap(NULL, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (p == MAP_FAILED) return 1;
  uint32_t offset;
  int32_t width, height;
  memcpy(&offset, p + 10, 4);
  memcpy(&width, p + 18, 4);
  memcpy(&height, p + 22, 4);
  size_t stride = ((size_t)width * 3 + 3) & ~(size_t)3;
  unsigned long zeros = 0;
  for (int32_t y = 0; y < height; ++y) {
    const unsigned char* row = p + offset + (size_t)y * stride;
    for (int32_t x = 0; x < width; ++x) zeros += (row[3 * x] | row[3 * x + 1] | row[3 * x + 2]) == 0;
  }
  printf("%g\n", (double)zeros / ((double)width * height));
  return 0;
}
