// What showing a graphics screen costs: the bytes and the time of one frame of the pixel plane
// as sixel graphics (the 240 x 64 image area and the whole 640 x 200 plane of mode 6) and as
// braille cells, for pictures from empty to the worst case (no two neighbouring pixels alike).
//
//   cmake -S . -B build-bench -DCORVANE_BENCHMARKS=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench -j && build-bench/benchmarks/graphics_benchmark
#include <benchmark/benchmark.h>

#include <string>

#include "platform/screen.h"
#include "terminal/graphics_view.h"

namespace corvane {
namespace {

enum Picture { kEmpty, kDrawing, kChecker };

// Mode 6 with a picture over the whole plane.
void Draw(Screen& screen, Picture picture) {
  screen.set_video_mode(Screen::kGraphics640Mode);
  for (int y = 0; y < screen.pixel_height(); ++y)
    for (int x = 0; x < screen.pixel_width(); ++x) {
      bool set = false;
      if (picture == kChecker) set = (x + y) % 2 == 0;
      if (picture == kDrawing)
        set = x % 240 == 0 || y % 64 == 0 || (x + y) % 30 == 0 ||
              ((x / 4 + y / 4) % 2 == 0 && x % 240 > 20 && x % 240 < 80 && y % 64 > 10 &&
               y % 64 < 50);
      screen.SetPixel(x, y, set ? 1 : 0);
    }
}

void BM_Sixel(benchmark::State& state) {
  Screen screen;
  Draw(screen, static_cast<Picture>(state.range(0)));
  const int width = static_cast<int>(state.range(1)), height = static_cast<int>(state.range(2));
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string sixel = SixelImage(screen, width, height);
    bytes = sixel.size();
    benchmark::DoNotOptimize(sixel.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Sixel)
    ->ArgNames({"picture", "width", "height"})
    ->Args({kEmpty, 240, 64})
    ->Args({kDrawing, 240, 64})
    ->Args({kChecker, 240, 64})
    ->Args({kEmpty, 640, 200})
    ->Args({kDrawing, 640, 200})
    ->Args({kChecker, 640, 200});

// A whole braille frame (the terminal cleared, every cell with dots written).
void BM_BrailleFrame(benchmark::State& state) {
  Screen screen;
  Draw(screen, static_cast<Picture>(state.range(0)));
  const int columns = static_cast<int>(state.range(1));
  std::size_t bytes = 0;
  for (auto _ : state) {
    GraphicsView view(GraphicsKind::kSymbols);
    const std::string frame = view.Frame(screen, columns, true);
    bytes = frame.size();
    benchmark::DoNotOptimize(frame.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BrailleFrame)
    ->ArgNames({"picture", "columns"})
    ->Args({kDrawing, 120})
    ->Args({kChecker, 120})
    ->Args({kDrawing, 80})
    ->Args({kChecker, 80});

}  // namespace
}  // namespace corvane

BENCHMARK_MAIN();
