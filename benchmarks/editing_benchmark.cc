// The cost of editing in the real edit loop, frames rendered as the live terminal would:
// typing in the middle of a small and of a full text, and page and text movement.
//
//   cmake -S . -B build-bench -DCORVANE_BENCHMARKS=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench -j && build-bench/benchmarks/editing_benchmark
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "benchmarks/temp_text.h"
#include "editor/engine.h"
#include "editor/host.h"
#include "editor/run.h"
#include "platform/machine.h"
#include "shell/shell.h"
#include "terminal/renderer.h"

namespace corvane {
namespace {

// Feeds keys while the benchmark runs, renders a frame at every wait and counts its bytes.
class BenchFrontend final : public Frontend {
 public:
  BenchFrontend(benchmark::State& state, std::vector<std::uint16_t> cycle)
      : state_(state),
        cycle_(std::move(cycle)),
        renderer_(TerminalCaps{ColourDepth::kDirect, true, false}) {}

  void Pump(Screen& screen, Keyboard& keyboard, int wait_ms) override {
    bytes_ += renderer_.Frame(screen).size();
    if (wait_ms >= 0) return;
    if (!finished_ && !state_.KeepRunning()) finished_ = true;  // one iteration is one key
    if (finished_ && next_ % cycle_.size() == 0) {
      // The cycle is complete (the text as it was): ^K^D ends the run.
      keyboard.Push(0x000B);
      keyboard.Push(0x0004);
      return;
    }
    keyboard.Push(cycle_[next_++ % cycle_.size()]);
  }
  void Poll(Screen&, Keyboard&) override {}
  void StartCounting() {
    bytes_ = 0;
    next_ = 0;
  }
  std::size_t bytes() const { return bytes_; }
  std::size_t keys() const { return next_; }

 private:
  benchmark::State& state_;
  std::vector<std::uint16_t> cycle_;
  Renderer renderer_;
  std::size_t bytes_ = 0;
  std::size_t next_ = 0;
  bool finished_ = false;
};

// Lines of 58 characters and CR LF, up to size bytes.
std::string LinesOf(std::size_t size) {
  std::string text;
  for (int n = 0; text.size() + 60 <= size; ++n) {
    const std::string number = std::to_string(10 * n) + " PRINT \"";
    text += number + std::string(57 - number.size(), 'x') + "\"\r\n";
  }
  text.resize(size, 'y');
  return text;
}

// Runs the editor on text with the cursor at cursor, typing the cycle of keys for as long as
// the benchmark runs.
void RunKeys(benchmark::State& state, const std::string& text, std::uint16_t cursor,
             std::vector<std::uint16_t> cycle) {
  TempText file(text);
  FakeClock clock;
  BenchFrontend frontend(state, std::move(cycle));
  DosFiles files(file.dir(), "/");
  Machine machine(frontend, clock, files);
  EditorControl control{};
  InitEditor(
      control, machine, kTextBufferSize, 1, 1, 80, 25, true, 9, ".BAS", kExitKeyTable, nullptr,
      ColourSettings{{0x0F, 0x07, 0x70, 0x70}, {0x0F, 0x07, 0x70, 0x70}, {0x1F, 0x0E, 0x71, 0x04}});
  if (LoadTextFile(control, "text") != 0) state.SkipWithError("cannot load the text");
  control.CursorOffset = cursor;
  ResetEditorView(control);
  RunEditor(control, "");
  state.counters["bytes_per_key"] =
      benchmark::Counter(static_cast<double>(frontend.bytes()) /
                         static_cast<double>(frontend.keys() ? frontend.keys() : 1));
  state.counters["text_bytes"] = static_cast<double>(text.size());
  ReleaseEditor(control);
}

// Typing a character and taking it back with Backspace, in the middle of the text.
void BM_TypeInTheMiddle(benchmark::State& state) {
  const std::string text = LinesOf(static_cast<std::size_t>(state.range(0)));
  const auto middle = static_cast<std::uint16_t>((text.size() / 2) / 60 * 60 + 20);
  RunKeys(state, text, middle, {'x', 0x0E08});
}
BENCHMARK(BM_TypeInTheMiddle)->Arg(1000)->Arg(59868);

// Typing on one line without taking back: the line grows, the text does not move.
void BM_TypeCharacters(benchmark::State& state) {
  const std::string text = LinesOf(static_cast<std::size_t>(state.range(0)));
  const auto middle = static_cast<std::uint16_t>((text.size() / 2) / 60 * 60);
  std::vector<std::uint16_t> cycle(100, 'k');
  cycle.push_back(0x0019);  // ^Y removes the line: the text moves once per 100 keys
  RunKeys(state, text, middle, cycle);
}
BENCHMARK(BM_TypeCharacters)->Arg(1000)->Arg(59868);

// PageDown from the first to the last line, then TextStart, over and over.
void BM_PageDown(benchmark::State& state) {
  const std::string text = LinesOf(59868);
  std::vector<std::uint16_t> cycle(59868 / 60 / 23 + 1, 0x5100);
  cycle.push_back(0x8400);  // Ctrl-PgUp: TextStart
  RunKeys(state, text, 0, cycle);
}
BENCHMARK(BM_PageDown);

// TextEnd then TextStart.
void BM_TextEndTextStart(benchmark::State& state) {
  RunKeys(state, LinesOf(59868), 0, {0x7600, 0x8400});
}
BENCHMARK(BM_TextEndTextStart);

}  // namespace
}  // namespace corvane

BENCHMARK_MAIN();
