// Load plus zero count of a 4096 x 4096 24-bit picture, as BMP and as JPEG.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/bench_picture.h"
#include "formats/bmp.h"
#include "formats/jpeg.h"
#include "nullpix/front_end.h"

namespace {

// The two files, written once per run into the temporary directory.
const std::string& BenchFile(const char* extension) {
  // The initialiser runs on the first call only, and LoadAndCount makes that call before its timed
  // loop, so drawing and saving the picture do not count as load time.
  static const std::string dir = [] {
    std::filesystem::path path = std::filesystem::temp_directory_path() / "nullpix_bench";
    std::filesystem::create_directories(path);
    Image picture = BenchPicture();
    SaveBMP((path / "big.bmp").string().c_str(), picture);
    SavePictureJPG((path / "big.jpg").string().c_str(), picture);
    return path.string();
  }();
  // Static because a reference to one of them is returned and must outlive the call.
  static const std::string bmp = dir + "/big.bmp", jpg = dir + "/big.jpg";
  return std::string(extension) == "bmp" ? bmp : jpg;
}

// Times opening, decoding and counting together; the Image is also destroyed inside the loop body,
// so its clean-up is included.
void LoadAndCount(benchmark::State& state, Image (*load)(const char*), const char* extension) {
  const std::string& file = BenchFile(extension);
  for (auto _ : state) {
    Image image = load(file.c_str());
    uint64_t zeros = CountZeroPixels(image.Raster);
    // Keeps the compiler from dropping a count whose result is not used.
    benchmark::DoNotOptimize(zeros);
  }
  // Counts decoded pixel bytes, 50331648 per iteration, not file bytes, so the BMP and JPEG rates
  // can be compared directly.
  state.SetBytesProcessed(int64_t(state.iterations()) * 4096 * 4096 * 3);
}

void BM_LoadBmpAndCountZeros(benchmark::State& state) { LoadAndCount(state, LoadBMP, "bmp"); }
void BM_LoadJpegAndCountZeros(benchmark::State& state) { LoadAndCount(state, LoadPictureJPG, "jpg"); }

// The picture is built before the loop, so this times the count alone; the difference from the
// other two shows what loading costs.
void BM_CountZeros24(benchmark::State& state) {
  Image picture = BenchPicture();
  for (auto _ : state) benchmark::DoNotOptimize(CountZeroPixels(picture.Raster));
}

BENCHMARK(BM_LoadBmpAndCountZeros)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadJpegAndCountZeros)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountZeros24)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
