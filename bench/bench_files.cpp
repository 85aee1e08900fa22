// Writes big.bmp and big.jpg (4096 x 4096, 24-bit) into the given directory.
#include <cstdio>
#include <string>

#include "bench/bench_picture.h"
#include "formats/bmp.h"
#include "formats/jpeg.h"

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : ".";
  Image picture = BenchPicture();
  if (SaveBMP((dir + "/big.bmp").c_str(), picture) != 0 || SavePictureJPG((dir + "/big.jpg").c_str(), picture) != 0) {
    std::fprintf(stderr, "nullpix_bench_files: cannot write into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
