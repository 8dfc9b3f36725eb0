// The interrupt vector table: 256 entries, each a native handler with its context, or the far
// pointer of a handler that a DOS program installed (on the DOS machine the table is the one at
// 0000:0000, where native entries show as stubs in the ROM). Raising an interrupt calls the
// entry's native handler with the caller's register image and memory; an empty entry, or a far
// pointer outside the DOS machine, returns with the registers unchanged, as the firmware's
// default handler does. Entries are plain values: saving one and setting it back restores it.
#pragma once

#include <array>
#include <cstdint>

#include "platform/guest_memory.h"

namespace corvane {

// The register image of the program that raised a service interrupt.
struct ServiceRegisters {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, ds = 0, es = 0, bp = 0;
  std::uint8_t ah() const { return static_cast<std::uint8_t>(ax >> 8); }
  std::uint8_t al() const { return static_cast<std::uint8_t>(ax & 0xFF); }
  void set_ah(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0x00FF) | (v << 8)); }
  void set_al(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0xFF00) | v); }
  bool operator==(const ServiceRegisters&) const = default;
};

using InterruptHandler = void (*)(void* context, ServiceRegisters& registers, GuestMemory& memory);

struct InterruptVector {
  InterruptHandler handler = nullptr;
  void* context = nullptr;
  // A program's handler at segment:offset (used when handler is null and far is set).
  bool far = false;
  std::uint16_t segment = 0, offset = 0;

  static InterruptVector Far(std::uint16_t segment, std::uint16_t offset) {
    return {nullptr, nullptr, true, segment, offset};
  }
  bool native() const { return handler != nullptr; }
  bool operator==(const InterruptVector&) const = default;
};

class Vectors {
 public:
  InterruptVector Get(std::uint8_t number) const { return table_[number]; }
  void Set(std::uint8_t number, InterruptVector vector) { table_[number] = vector; }
  void Raise(std::uint8_t number, ServiceRegisters& registers, GuestMemory& memory) const {
    const InterruptVector& v = table_[number];
    if (v.handler) v.handler(v.context, registers, memory);
  }

 private:
  std::array<InterruptVector, 256> table_{};
};

}  // namespace corvane
