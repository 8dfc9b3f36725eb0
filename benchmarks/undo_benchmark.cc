// The cost of undo in the real edit loop, frames rendered as the live terminal would: one undo
// (and one redo) of a replace-all of 10,000 matches, and the memory the history takes per typed
// key and per replaced match.
//
//   cmake -S . -B build-bench -DCORVANE_BENCHMARKS=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench -j && build-bench/benchmarks/undo_benchmark
#include <benchmark/benchmark.h>

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "benchmarks/temp_text.h"
#include "editor/engine.h"
#include "editor/host.h"
#include "editor/run.h"
#include "editor/undo.h"
#include "platform/machine.h"
#include "shell/shell.h"
#include "terminal/renderer.h"

namespace corvane {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kUndo = 0x0015, kRedo = 0x001E;

// Key words of a script: ^X a control key, \n Enter, anything else itself.
std::vector<std::uint16_t> Keys(std::string_view script) {
  std::vector<std::uint16_t> keys;
  for (std::size_t i = 0; i < script.size(); ++i) {
    if (script[i] == '^')
      keys.push_back(static_cast<std::uint16_t>(script[++i] & 0x1F));
    else if (script[i] == '\n')
      keys.push_back(0x1C0D);
    else
      keys.push_back(static_cast<unsigned char>(script[i]));
  }
  return keys;
}

// 2,000 program lines with five X each: "10 PRINT X;X;X;X;X" and on, 44,000 bytes.
std::string TenThousandMatches() {
  std::string text;
  for (int n = 1; n <= 2000; ++n) text += std::to_string(10 * n) + " PRINT X;X;X;X;X\r\n";
  return text;
}

// Sets up an editor on text, as the shell does.
struct Editor {
  explicit Editor(Frontend& frontend, const std::string& text)
      : file(text), files(file.dir(), "/"), machine(frontend, clock, files) {
    InitEditor(control, machine, kTextBufferSize, 1, 1, 80, 25, true, 9, ".BAS", kExitKeyTable,
               nullptr,
               ColourSettings{
                   {0x0F, 0x07, 0x70, 0x70}, {0x0F, 0x07, 0x70, 0x70}, {0x1F, 0x0E, 0x71, 0x04}});
    LoadTextFile(control, "text");
    ResetEditorView(control);
  }
  ~Editor() { ReleaseEditor(control); }
  TempText file;
  FakeClock clock;
  DosFiles files;
  Machine machine;
  EditorControl control{};
};

// The replace-all first (typed ahead, not timed), then ^U and ^^ in turn, one pair per
// iteration: the time of the undo, from its key to the end of the frame that shows it.
class UndoFrontend final : public Frontend {
 public:
  UndoFrontend(benchmark::State& state, std::vector<std::uint16_t> setup)
      : state_(state),
        setup_(setup.begin(), setup.end()),
        renderer_(TerminalCaps{ColourDepth::kDirect, true, false}) {}

  void Pump(Screen& screen, Keyboard& keyboard, int wait_ms) override {
    renderer_.Frame(screen);
    if (wait_ms >= 0) return;
    const Clock::time_point now = Clock::now();
    if (!setup_.empty()) {
      // Typed ahead: every key of the replace-all at once.
      while (!setup_.empty()) {
        keyboard.Push(setup_.front());
        setup_.pop_front();
      }
      return;
    }
    if (last_ == kUndo) {
      undo_seconds_ = std::chrono::duration<double>(now - sent_).count();
    } else if (last_ == kRedo) {
      redo_total_ += std::chrono::duration<double>(now - sent_).count();
      ++redos_;
      state_.SetIterationTime(undo_seconds_);
    }
    if (last_ != kUndo && (finished_ || !state_.KeepRunning())) {
      finished_ = true;
      keyboard.Push(0x000B);  // ^K^D ends the run
      keyboard.Push(0x0004);
      return;
    }
    last_ = last_ == kUndo ? kRedo : kUndo;
    sent_ = Clock::now();
    keyboard.Push(last_);
  }
  void Poll(Screen&, Keyboard&) override {}
  double redo_ms() const { return redos_ ? 1000 * redo_total_ / redos_ : 0; }

 private:
  benchmark::State& state_;
  std::deque<std::uint16_t> setup_;
  Renderer renderer_;
  std::uint16_t last_ = 0;
  Clock::time_point sent_;
  double undo_seconds_ = 0, redo_total_ = 0;
  int redos_ = 0;
  bool finished_ = false;
};

void BM_UndoOfAReplaceAll(benchmark::State& state) {
  UndoFrontend frontend(state, Keys("^Q^AX\nYY\nGN\n"));
  Editor editor(frontend, TenThousandMatches());
  RunEditor(editor.control, "");
  const UndoUsage usage = UndoHistoryUsage(EngineOf(editor.control));
  state.counters["redo_ms"] = frontend.redo_ms();
  state.counters["step_bytes"] = static_cast<double>(usage.bytes);
  state.counters["bytes_per_match"] = static_cast<double>(usage.bytes) / 10000;
}
BENCHMARK(BM_UndoOfAReplaceAll)->UseManualTime()->Unit(benchmark::kMillisecond);

// Delivers a script, one key per wait (so each typed key is a key of its own, as a user types),
// then ^K^D.
class ScriptFrontend final : public Frontend {
 public:
  explicit ScriptFrontend(std::vector<std::uint16_t> keys) : keys_(keys.begin(), keys.end()) {
    keys_.push_back(0x000B);
    keys_.push_back(0x0004);
  }
  void Pump(Screen&, Keyboard& keyboard, int wait_ms) override {
    if (wait_ms >= 0 || keys_.empty()) return;
    keyboard.Push(keys_.front());
    keys_.pop_front();
  }
  void Poll(Screen&, Keyboard&) override {}

 private:
  std::deque<std::uint16_t> keys_;
};

// The history's bytes after a script on text.
std::size_t HistoryBytes(const std::string& text, std::string_view script) {
  ScriptFrontend frontend(Keys(script));
  Editor editor(frontend, text);
  RunEditor(editor.control, "");
  return UndoHistoryUsage(EngineOf(editor.control)).bytes;
}

// Not a timing: the bytes the history takes, as counters. A run of 100 typed keys is one step;
// 100 keys each followed by a cursor key are 100 steps; a replace-all of 10,000 matches close
// together (five a line), and of 1,000 matches one every other line.
void BM_UndoMemory(benchmark::State& state) {
  const std::string text = TenThousandMatches();
  std::string run, steps;
  for (int i = 0; i < 100; ++i) {
    run += 'k';
    steps += "k^D";
  }
  std::size_t typed_run = 0, typed_steps = 0, dense = 0, sparse = 0;
  std::string sparse_text;
  for (int n = 1; n <= 2000; ++n)
    sparse_text += std::to_string(10 * n) + (n % 2 ? " PRINT Z\r\n" : " PRINT W\r\n");
  for (auto _ : state) {
    typed_run = HistoryBytes(text, run);
    typed_steps = HistoryBytes(text, steps);
    dense = HistoryBytes(text, "^Q^AX\nYY\nGN\n");
    sparse = HistoryBytes(sparse_text, "^Q^AZ\nYY\nGN\n");
  }
  state.counters["key_in_a_run"] = static_cast<double>(typed_run) / 100;
  state.counters["key_as_a_step"] = static_cast<double>(typed_steps) / 100;
  state.counters["match_dense"] = static_cast<double>(dense) / 10000;
  state.counters["match_sparse"] = static_cast<double>(sparse) / 1000;
}
BENCHMARK(BM_UndoMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane

BENCHMARK_MAIN();
