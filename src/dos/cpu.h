// The x86 core behind a small interface of our own: registers, a slice of instructions, stop,
// and hooks for interrupts and I/O ports. Memory is the caller's: 1 MiB of host memory, mapped
// with the 64 KiB above it wrapping to the bottom (A20 off). Two cores stand behind it, each in
// a file of its own that alone includes its library's header: an interpreter (libx86emu,
// cpu_core.cc) and a translator of guest code to host code (Unicorn, cpu_unicorn.cc).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dos/registers.h"

namespace corvane::dos {

// How an interrupt arose.
enum class InterruptKind {
  kSoftware,  // INT n, INT3, INTO, or one raised between slices
  kDivide,    // divide error: the return address is the DIV itself
  kFault,     // invalid opcode, general protection and other faults
};

class CpuHooks {
 public:
  virtual ~CpuHooks() = default;
  // Called when an interrupt starts. Return true when it was served here: nothing is pushed and
  // execution continues at CS:IP as the hook left them. False lets the CPU vector through the
  // table at 0000:0000.
  virtual bool OnInterrupt(std::uint8_t number, InterruptKind kind) = 0;
  // Port accesses of 1, 2 or 4 bytes. Nothing reaches a host port.
  virtual std::uint32_t PortIn(std::uint16_t port, int bytes) = 0;
  virtual void PortOut(std::uint16_t port, std::uint32_t value, int bytes) = 0;
  // The CPU's accesses to the video window (A0000h-AFFFFh, offset from its start), a byte at a
  // time, wider ones split lowest byte first: true when the hook served it (the EGA's planes),
  // false when it reaches memory as any other byte does.
  virtual bool VideoRead(std::uint32_t offset, std::uint8_t& value) = 0;
  virtual bool VideoWrite(std::uint32_t offset, std::uint8_t value) = 0;
};

// The video window's place and size.
constexpr std::uint32_t kVideoWindowStart = 0xA0000;
constexpr std::uint32_t kVideoWindowSize = 0x10000;

enum class CpuKind { kX86emu, kUnicorn };

// The core CORVANE_DOS_CPU names ("unicorn" or "x86emu"), or the default one when it is unset
// or names neither.
CpuKind ChosenCpuKind();
// What is wrong with CORVANE_DOS_CPU for the message at start ("" when it is unset or names a
// core): a misspelt name is not taken for the default silently.
std::string CpuSettingProblem();
std::optional<CpuKind> CpuKindNamed(std::string_view name);
const char* CpuKindName(CpuKind kind);

class Cpu {
 public:
  static constexpr std::uint32_t kMemorySize = 0x100000;  // 1 MiB; the HMA wraps onto it

  // memory: kMemorySize bytes that outlive the CPU. The range [rom_start, kMemorySize) is
  // read-only to programs.
  static std::unique_ptr<Cpu> Make(CpuKind kind, std::uint8_t* memory, std::uint32_t rom_start,
                                   CpuHooks& hooks);
  virtual ~Cpu() = default;
  Cpu(const Cpu&) = delete;
  Cpu& operator=(const Cpu&) = delete;

  virtual CpuKind kind() const = 0;
  // True when the core executes the x87's instructions (the other steps over them).
  virtual bool has_coprocessor() const = 0;

  virtual Registers Load() const = 0;
  virtual void Store(const Registers& registers) = 0;

  // The start of the instruction being executed (valid inside a hook).
  virtual std::uint16_t instruction_cs() const = 0;
  virtual std::uint16_t instruction_ip() const = 0;

  // kInterrupt: the interrupt request is up and the next instruction would run with IF set.
  enum class StopReason { kLimit, kStopped, kHalted, kInterrupt };
  // Runs at most count instructions (0: no bound) and for about time_us microseconds at most
  // (0: no bound); one of them is given. The interpreter bounds the time by a count of what it
  // runs in that time; the translator cannot count (see cpu_unicorn.cc) and takes a count as
  // the time it would take at a fixed rate.
  virtual StopReason Run(std::uint64_t count, std::uint32_t time_us) = 0;
  // The interrupt request line (the controllers' INTR): while it is up, a run stops before the
  // next instruction that runs with IF set, except straight after STI or a load of SS (whose
  // next instruction is not interrupted), so that the caller takes the interrupt between
  // instructions. (The translator sees IF only between its runs: it stops at the start of a run
  // with IF set, and a run with IF clear is kept short.)
  virtual void SetInterruptRequest(bool raised) = 0;
  // From a hook: the run returns once the current instruction has finished.
  virtual void Stop() = 0;
  // Delivers a hardware interrupt before the next instruction (the caller checks IF).
  virtual void Raise(std::uint8_t number) = 0;
  // Instructions executed: exact for the interpreter; the translator gives its time run at a
  // fixed rate (a bound for runaway programs, not a count).
  virtual std::uint64_t instructions() const = 0;
  // Guest code run, and nothing else: the instructions on the interpreter; on the translator
  // the blocks it entered, each taken as a few instructions (its instructions() count the time
  // of its hooks too, which under a slow host can be all of a run). What must let the program
  // run between two events (timer interrupts caught up) is spaced by it.
  virtual std::uint64_t progress() const = 0;
  // The host wrote guest memory in [begin, end): code translated from there is dropped, so that
  // a program loaded or read over old code runs as it now is.
  virtual void MemoryWritten(std::uint32_t begin, std::uint32_t end) = 0;

 protected:
  Cpu() = default;
};

// The cores (Cpu::Make picks one).
std::unique_ptr<Cpu> MakeX86emuCpu(std::uint8_t* memory, std::uint32_t rom_start, CpuHooks& hooks);
std::unique_ptr<Cpu> MakeUnicornCpu(std::uint8_t* memory, std::uint32_t rom_start, CpuHooks& hooks);

}  // namespace corvane::dos
