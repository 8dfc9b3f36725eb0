// The DOS machine's speed: instructions per second of a tight loop, INT 21h calls per second,
// reads per second of the BIOS's tick in a loop (the lowest page, which the translator paces),
// the whole run of a program that ends at once (the start), and the memory one machine takes.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dos/dos_machine.h"
#include "dos/pc.h"
#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/frontend.h"
#include "platform/machine.h"

namespace {

class IdleFrontend final : public corvane::Frontend {
 public:
  void Pump(corvane::Screen&, corvane::Keyboard&, int) override {}
  void Poll(corvane::Screen&, corvane::Keyboard&) override {}
};

struct Bench {
  Bench()
      : dir(std::filesystem::temp_directory_path() /
            ("corvane-dos-bench-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(dir);
    files = std::make_unique<corvane::DosFiles>(dir.string(), "/");
    machine = std::make_unique<corvane::Machine>(frontend, clock, *files);
  }
  ~Bench() { std::filesystem::remove_all(dir); }
  void Program(const std::string& name, const std::vector<std::uint8_t>& code) {
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(code.data()),
               static_cast<std::streamsize>(code.size()));
  }
  std::filesystem::path dir;
  IdleFrontend frontend;
  corvane::SystemClock clock;
  std::unique_ptr<corvane::DosFiles> files;
  std::unique_ptr<corvane::Machine> machine;
};

// mov dx, outer; l1: mov cx, FFFFh; l2: dec cx; jnz l2; dec dx; jnz l1; mov ax, 4C00h; int 21h
void BM_TightLoop(benchmark::State& state) {
  Bench bench;
  constexpr std::uint16_t kOuter = 100;
  bench.Program("LOOP.COM", {0xBA, kOuter & 0xFF, kOuter >> 8, 0xB9, 0xFF, 0xFF, 0x49, 0x75, 0xFD,
                             0x4A, 0x75, 0xF7, 0xB8, 0x00, 0x4C, 0xCD, 0x21});
  const double instructions = kOuter * (2.0 * 0xFFFF + 3) + 4;
  for (auto _ : state) corvane::RunDosProgram(*bench.machine, "LOOP.COM", "");
  state.counters["instructions_per_second"] = benchmark::Counter(
      instructions * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TightLoop)->Unit(benchmark::kMillisecond);

// The video window written whole, 50 times, with REP STOSW: mode 13h's bytes, or mode 12h's
// planes through the graphics controller (the argument is the mode).
void BM_VideoWindowWrites(benchmark::State& state) {
  Bench bench;
  const auto mode = static_cast<std::uint8_t>(state.range(0));
  const std::uint16_t words = mode == 0x13 ? 32000 : 19200;
  constexpr std::uint8_t kRounds = 50;
  // mov ax, mode; int 10h; mov ax, A000h; mov es, ax; mov dl, rounds;
  // l: xor di, di; mov cx, words; mov ax, 0F0Fh; rep stosw; dec dl; jnz l;
  // mov ax, 0003h; int 10h; mov ax, 4C00h; int 21h
  bench.Program("FILL.COM", {0xB8,
                             mode,
                             0x00,
                             0xCD,
                             0x10,
                             0xB8,
                             0x00,
                             0xA0,
                             0x8E,
                             0xC0,
                             0xB2,
                             kRounds,
                             0x31,
                             0xFF,
                             0xB9,
                             static_cast<std::uint8_t>(words),
                             static_cast<std::uint8_t>(words >> 8),
                             0xB8,
                             0x0F,
                             0x0F,
                             0xF3,
                             0xAB,
                             0xFE,
                             0xCA,
                             0x75,
                             0xF2,
                             0xB8,
                             0x03,
                             0x00,
                             0xCD,
                             0x10,
                             0xB8,
                             0x00,
                             0x4C,
                             0xCD,
                             0x21});
  for (auto _ : state) corvane::RunDosProgram(*bench.machine, "FILL.COM", "");
  state.counters["bytes_per_second"] = benchmark::Counter(
      2.0 * words * kRounds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VideoWindowWrites)->Arg(0x13)->Arg(0x12)->Unit(benchmark::kMillisecond);

// mov ax, 40h; mov es, ax; mov dx, outer; l1: mov cx, FFFFh; l2: mov bx, [es:6Ch]; loop l2;
// dec dx; jnz l1; mov ax, 4C00h; int 21h
void BM_TickReads(benchmark::State& state) {
  Bench bench;
  constexpr std::uint16_t kOuter = 20;
  constexpr std::uint8_t kLow = kOuter & 0xFF, kHigh = kOuter >> 8;
  bench.Program("TICKS.COM",
                {0xB8, 0x40, 0x00, 0x8E, 0xC0, 0xBA, kLow, kHigh, 0xB9, 0xFF, 0xFF, 0x26, 0x8B,
                 0x1E, 0x6C, 0x00, 0xE2, 0xF9, 0x4A, 0x75, 0xF3,  0xB8, 0x00, 0x4C, 0xCD, 0x21});
  for (auto _ : state) corvane::RunDosProgram(*bench.machine, "TICKS.COM", "");
  state.counters["reads_per_second"] = benchmark::Counter(
      kOuter * 65535.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TickReads)->Unit(benchmark::kMillisecond)->UseRealTime();

// mov si, count; l: mov ah, 19h; int 21h; dec si; jnz l; mov ax, 4C00h; int 21h
void BM_Int21Calls(benchmark::State& state) {
  Bench bench;
  constexpr std::uint16_t kCalls = 50000;
  bench.Program("CALLS.COM", {0xBE, kCalls & 0xFF, kCalls >> 8, 0xB4, 0x19, 0xCD, 0x21, 0x4E, 0x75,
                              0xF9, 0xB8, 0x00, 0x4C, 0xCD, 0x21});
  for (auto _ : state) corvane::RunDosProgram(*bench.machine, "CALLS.COM", "");
  state.counters["calls_per_second"] = benchmark::Counter(
      kCalls * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Int21Calls)->Unit(benchmark::kMillisecond);

// A program that ends at once: the machine is made, the program loaded and run, all undone.
void BM_StartAndEnd(benchmark::State& state) {
  Bench bench;
  bench.Program("END.COM", {0xB8, 0x00, 0x4C, 0xCD, 0x21});
  for (auto _ : state) corvane::RunDosProgram(*bench.machine, "END.COM", "");
}
BENCHMARK(BM_StartAndEnd)->Unit(benchmark::kMicrosecond);

void BM_MachineMemory(benchmark::State& state) {
  Bench bench;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const struct mallinfo2 before = mallinfo2();
    {
      corvane::dos::Pc pc(*bench.machine);
      const struct mallinfo2 during = mallinfo2();
      bytes = (during.uordblks + during.hblkhd) - (before.uordblks + before.hblkhd);
      benchmark::DoNotOptimize(pc.memory.data());
    }
  }
  state.counters["machine_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_MachineMemory)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
