// The x86 core behind a small interface of our own: registers, a slice of instructions, stop,
// and hooks for interrupts and I/O ports. Memory is the caller's: 1 MiB of host memory, mapped
// with the 64 KiB above it wrapping to the bottom (A20 off). Only cpu_core.cc knows which
// emulator does the work.
#pragma once

#include <cstdint>
#include <memory>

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
};

class Cpu {
 public:
  static constexpr std::uint32_t kMemorySize = 0x100000;  // 1 MiB; the HMA wraps onto it

  // memory: kMemorySize bytes that outlive the CPU. The range [rom_start, kMemorySize) is
  // read-only to programs.
  Cpu(std::uint8_t* memory, std::uint32_t rom_start, CpuHooks& hooks);
  ~Cpu();
  Cpu(const Cpu&) = delete;
  Cpu& operator=(const Cpu&) = delete;

  Registers Load() const;
  void Store(const Registers& registers);

  // The start of the instruction being executed (valid inside a hook).
  std::uint16_t instruction_cs() const;
  std::uint16_t instruction_ip() const;

  // kInterrupt: the interrupt request is up and the next instruction would run with IF set.
  enum class StopReason { kLimit, kStopped, kHalted, kInterrupt };
  // Runs at most count instructions.
  StopReason Run(std::uint64_t count);
  // The interrupt request line (the controllers' INTR): while it is up, a run stops before the
  // next instruction that runs with IF set, except straight after STI or a load of SS (whose
  // next instruction is not interrupted), so that the caller takes the interrupt between
  // instructions.
  void SetInterruptRequest(bool raised);
  // From a hook: the run returns once the current instruction has finished.
  void Stop();
  // Delivers a hardware interrupt before the next instruction.
  void Raise(std::uint8_t number);
  std::uint64_t instructions() const;

  struct Core;

 private:
  std::unique_ptr<Core> core_;
};

}  // namespace corvane::dos
