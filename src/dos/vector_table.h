// The vector table at 0000:0000 as the program-visible form of the machine's Vectors. Each
// vector has a 4-byte stub in the ROM at F000:(n * 4), "INT FEh, n, IRET"; a vector whose entry
// in Vectors is native (or empty) shows as its stub, so a program can read it, hook it and chain
// to it. A far pointer in Vectors shows as itself. The two are brought in step whenever native
// code may look at Vectors, and Vectors is given back as it was (less what native code changed)
// when the run ends.
#pragma once

#include <array>
#include <cstdint>

#include "dos/memory.h"
#include "platform/vectors.h"

namespace corvane::dos {

class VectorTable {
 public:
  static constexpr std::uint8_t kTrapInterrupt = 0xFE;
  static constexpr std::uint8_t kBreakReturnInterrupt = 0xFD;
  // Where the INT FDh that ends a call of the program's INT 23h handler sits in the ROM.
  static constexpr std::uint16_t kBreakReturnOffset = 0x0400;

  VectorTable(DosMemory& memory, Vectors& vectors) : memory_(memory), vectors_(vectors) {}

  // Writes the stubs and the table from Vectors.
  void Install();
  // Gives Vectors back the entries it had (native changes made meanwhile kept).
  void Uninstall();

  static std::uint32_t Stub(std::uint8_t number) {
    return (static_cast<std::uint32_t>(kRomSegment) << 16) | (number * 4u);
  }
  // The far pointer in the table, segment high.
  std::uint32_t Entry(std::uint8_t number) const;
  void SetEntry(std::uint8_t number, std::uint32_t far_pointer);
  bool IsStub(std::uint8_t number) const { return Entry(number) == Stub(number); }
  // The native entry behind a stub.
  const InterruptVector& native(std::uint8_t number) const { return base_[number]; }

  // Table -> Vectors, before native code that may read Vectors runs.
  void FromGuest();
  // Vectors -> table, after it ran.
  void ToGuest();

 private:
  std::uint32_t Shown(std::uint8_t number, const InterruptVector& vector) const;
  InterruptVector Seen(std::uint8_t number) const;

  DosMemory& memory_;
  Vectors& vectors_;
  std::array<InterruptVector, 256> base_{};
};

}  // namespace corvane::dos
