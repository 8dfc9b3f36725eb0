// The cost of find and replace in the real edit loop: one run of the editor per iteration on a
// text of up to 59,868 bytes (the text space of the 64,000-byte buffer), the keys of the
// command typed ahead (all waiting when the run starts) or one per wait for a key. Only the run
// is timed; setting the editor up and loading the text are not.
//
//   cmake -S . -B build-bench -DCORVANE_BENCHMARKS=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench -j && build-bench/benchmarks/find_benchmark
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "benchmarks/temp_text.h"
#include "editor/engine.h"
#include "editor/find.h"
#include "editor/host.h"
#include "editor/run.h"
#include "platform/machine.h"
#include "shell/shell.h"

namespace corvane {
namespace {

constexpr std::size_t kFullText = 59868;

// Delivers a key script: all of it at the first wait for a key (typed ahead), or one key per
// wait. Timed waits only move the clock.
class ScriptFrontend final : public Frontend {
 public:
  explicit ScriptFrontend(FakeClock& clock) : clock_(clock) {}
  void Script(std::string_view keys, bool typed_ahead) {
    keys_.clear();
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == '^') {
        keys_.push_back(static_cast<std::uint16_t>(keys[++i] & 0x1F));
      } else if (keys[i] == '\n') {
        keys_.push_back(0x1C0D);  // Enter
      } else if (keys[i] == '\x1B') {
        keys_.push_back(0x011B);  // Esc
      } else {
        keys_.push_back(static_cast<unsigned char>(keys[i]));
      }
    }
    keys_.push_back(0x000B);  // ^K^D ends the run
    keys_.push_back(0x0004);
    typed_ahead_ = typed_ahead;
  }
  void Pump(Screen&, Keyboard& keyboard, int wait_ms) override {
    if (wait_ms >= 0) {
      clock_.Advance(static_cast<std::uint64_t>(wait_ms));
      return;
    }
    do {
      if (keys_.empty()) return;
      keyboard.Push(keys_.front());
      keys_.pop_front();
    } while (typed_ahead_);
  }
  void Poll(Screen&, Keyboard&) override {}

 private:
  FakeClock& clock_;
  std::deque<std::uint16_t> keys_;
  bool typed_ahead_ = true;
};

// size bytes of program lines of 29 bytes: the first 2,000 lines hold PRINT once each and
// about seven a's, the rest are REM lines; none holds GOSUB.
std::string ProgramText(std::size_t size) {
  std::string text;
  for (int n = 1; text.size() + 29 <= size; ++n) {
    std::string line = std::to_string(10 * n) + (n <= 2000 ? " PRINT \"" : " REM \"");
    for (int i = 0; line.size() < 26; ++i) line += "ab a"[i % 4];
    text += line + "\"\r\n";
  }
  text.resize(size, 'x');
  return text;
}

std::size_t Occurrences(std::string_view text, std::string_view word) {
  std::size_t count = 0;
  for (std::size_t at = text.find(word); at != std::string_view::npos;
       at = text.find(word, at + word.size()))
    ++count;
  return count;
}

struct RunResult {
  std::string text;
  std::uint64_t screen_changes = 0;
};

// Times one run of the editor on text per iteration, with the cursor at cursor and keys as
// the script.
void TimeRuns(benchmark::State& state, const std::string& text, std::uint16_t cursor,
              std::string_view keys, bool typed_ahead, RunResult& last) {
  TempText file(text);
  FakeClock clock;
  ScriptFrontend frontend(clock);
  DosFiles files(file.dir(), "/");
  Machine machine(frontend, clock, files);
  for (auto _ : state) {
    EditorControl control{};
    InitEditor(control, machine, kTextBufferSize, 1, 1, 80, 25, true, 9, ".BAS", kExitKeyTable,
               nullptr,
               ColourSettings{
                   {0x0F, 0x07, 0x70, 0x70}, {0x0F, 0x07, 0x70, 0x70}, {0x1F, 0x0E, 0x71, 0x04}});
    if (LoadTextFile(control, "text") != 0) state.SkipWithError("cannot load the text");
    control.CursorOffset = cursor;
    ResetEditorView(control);
    frontend.Script(keys, typed_ahead);
    const std::uint64_t generation = machine.screen.generation();
    const auto start = std::chrono::steady_clock::now();
    RunEditor(control, "");
    const auto stop = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    last.screen_changes = machine.screen.generation() - generation;
    last.text.assign(reinterpret_cast<const char*>(control.Text), control.TextLength);
    ReleaseEditor(control);
  }
  state.counters["screen_changes"] = static_cast<double>(last.screen_changes);
  state.counters["text_bytes"] = static_cast<double>(text.size());
}

// Entering the editor on the full text and leaving it: the part of every run that is not the
// command.
void BM_EnterAndLeave(benchmark::State& state) {
  RunResult last;
  TimeRuns(state, ProgramText(kFullText), 0, "", true, last);
}
BENCHMARK(BM_EnterAndLeave)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A forward Find over the whole full text of a string that is not in it, from the start, with
// the options of range(0): 0 none, 1 U, 2 W, 3 S. GOSUB's first byte passes the quick test
// nowhere; PRINTX's passes on every PRINT and lets the comparison run 2,000 times.
const char* const kFindOptions[] = {"", "U", "W", "S"};
void FindMissing(benchmark::State& state, std::string_view pattern) {
  RunResult last;
  const std::string keys =
      "^Q^F" + std::string(pattern) + "\n" + kFindOptions[state.range(0)] + "\n\x1B";
  TimeRuns(state, ProgramText(kFullText), 0, keys, true, last);
  state.SetLabel(std::string("options \"") + kFindOptions[state.range(0)] + "\"");
}
void BM_FindMissingGOSUB(benchmark::State& state) { FindMissing(state, "GOSUB"); }
void BM_FindMissingPRINTX(benchmark::State& state) { FindMissing(state, "PRINTX"); }
BENCHMARK(BM_FindMissingGOSUB)->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindMissingPRINTX)->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Find of a string the cursor stands on: the prompts and the cursor move without the scan.
void BM_FindAtTheCursor(benchmark::State& state) {
  RunResult last;
  TimeRuns(state, ProgramText(kFullText), 0, "^Q^F10\n\n", true, last);
}
BENCHMARK(BM_FindAtTheCursor)->UseManualTime()->Unit(benchmark::kMicrosecond);

// SearchText alone over the full text (its final CR appended, as in a run), for GOSUB and
// PRINTX with the options of range(0).
void BM_SearchTextAlone(benchmark::State& state) {
  std::string text = ProgramText(kFullText) + "\r\n";
  Engine e;
  e.store.text = reinterpret_cast<std::uint8_t*>(text.data());
  e.store.text_end = static_cast<TextPos>(text.size() - 1);
  const std::string_view pattern = state.range(1) ? "PRINTX" : "GOSUB";
  e.prompts.FindField.length =
      static_cast<std::uint8_t>(pattern.copy(e.prompts.FindField.chars, 30));
  const std::string_view options = kFindOptions[state.range(0)];
  e.prompts.OptionsField.length =
      static_cast<std::uint8_t>(options.copy(e.prompts.OptionsField.chars, 10));
  for (auto _ : state) {
    e.prompts.SearchMode = 0;
    e.pos.SearchRangeStart = 0;
    e.pos.SearchRangeEnd = e.store.text_end - 1;
    ParseFindOptions(e);
    e.pos.SearchPosition = 0;
    TextPos cursor = 0;
    benchmark::DoNotOptimize(SearchText(e, cursor));
  }
  state.SetLabel(std::string(pattern) + " options \"" + std::string(options) + "\"");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(kFullText));
}
BENCHMARK(BM_SearchTextAlone)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMicrosecond);

// The same backwards from the end of the text.
void BM_FindMissingBackwards(benchmark::State& state) {
  RunResult last;
  TimeRuns(state, ProgramText(kFullText), kFullText, "^Q^FPRINTX\nB\n\x1B", true, last);
}
BENCHMARK(BM_FindMissingBackwards)->UseManualTime()->Unit(benchmark::kMicrosecond);

// PRINT, 2,000 times in the full text, replaced by PUT with G and N: keys typed ahead (range 1)
// or not (range 0, every match shown in the window).
void BM_ReplaceWord(benchmark::State& state) {
  const std::string text = ProgramText(kFullText);
  RunResult last;
  TimeRuns(state, text, 0, "^Q^APRINT\nPUT\nGN\n", state.range(0) != 0, last);
  state.counters["replacements"] =
      static_cast<double>(Occurrences(text, "PRINT") - Occurrences(last.text, "PRINT"));
  state.SetLabel(state.range(0) ? "typed ahead" : "one key per wait");
}
BENCHMARK(BM_ReplaceWord)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond);

// X, 10,000 times (five a line in 2,000 lines of 22 bytes), replaced by YY with G and N, typed
// ahead: the replace-all whose undo undo_benchmark times.
void BM_ReplaceTenThousand(benchmark::State& state) {
  std::string text;
  for (int n = 1; n <= 2000; ++n) text += std::to_string(10 * n) + " PRINT X;X;X;X;X\r\n";
  RunResult last;
  TimeRuns(state, text, 0, "^Q^AX\nYY\nGN\n", true, last);
  state.counters["replacements"] =
      static_cast<double>(Occurrences(text, "X") - Occurrences(last.text, "X"));
}
BENCHMARK(BM_ReplaceTenThousand)->UseManualTime()->Unit(benchmark::kMillisecond);

// Every a replaced by aa with G and N until the space runs out ("ERROR: Out of space", then
// Esc): on the full text the first growth fails; on a text range(0) bytes short of full the
// replacements fill the room.
void BM_DoubleEveryA(benchmark::State& state) {
  const std::string text = ProgramText(kFullText - static_cast<std::size_t>(state.range(0)));
  RunResult last;
  TimeRuns(state, text, 0, "^Q^Aa\naa\nGN\n\x1B", true, last);
  state.counters["replacements"] = static_cast<double>(last.text.size() - text.size());
}
BENCHMARK(BM_DoubleEveryA)->Arg(0)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane

BENCHMARK_MAIN();
