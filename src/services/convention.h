// The calling convention shared by interrupts 60h, 61h and 62h: a table per interrupt of the
// functions keyed by AH, each row naming the registers its function returns; the register image
// is restored on return except for those. An AH without a row returns with everything as it
// was. The caller's memory is reached only through its far pointers, offsets wrapping within
// their segment as on the CPU.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/guest_memory.h"
#include "platform/vectors.h"

namespace corvane {

class Services;

// Registers a function returns, as a bit set.
enum Returns : std::uint16_t {
  kNone = 0,
  kAX = 1 << 0,
  kBX = 1 << 1,
  kCX = 1 << 2,
  kDX = 1 << 3,
  kSI = 1 << 4,
  kDI = 1 << 5,
  kDS = 1 << 6,
  kES = 1 << 7,
  kBP = 1 << 8,
};

// One function: takes its arguments from the image and writes its results into it.
using ServiceFunction = void (*)(Services& services, ServiceRegisters& registers,
                                 GuestMemory& memory);

struct ServiceRow {
  std::uint8_t ah;
  std::uint16_t returns;  // Returns bits
  ServiceFunction function;
};

// Runs the row of registers.ah() on a copy of the image, then copies back only the registers
// that row returns. context is the Services the handler was installed with.
void Dispatch(std::span<const ServiceRow> table, void* context, ServiceRegisters& registers,
              GuestMemory& memory);

// A segment:offset address in the caller's memory.
struct FarPointer {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  // The address count bytes further on, wrapping within the segment.
  FarPointer operator+(std::uint32_t count) const {
    return {segment, static_cast<std::uint16_t>(offset + count)};
  }
  std::uint32_t linear() const { return GuestMemory::Linear(segment, offset); }
};

std::uint8_t ReadByte(const GuestMemory& memory, FarPointer at);
std::uint16_t ReadWord(const GuestMemory& memory, FarPointer at);     // little-endian
FarPointer ReadFarPointer(const GuestMemory& memory, FarPointer at);  // offset word, segment word
void WriteByte(GuestMemory& memory, FarPointer at, std::uint8_t value);

// The longest text a service takes from its caller.
constexpr std::size_t kMaxCallerText = 255;

// A NUL-terminated text of the caller: its characters cut to 255, and the number of bytes
// before its NUL (the NUL is at start + length). A text with no NUL within its segment ends
// after 65535 bytes.
struct CallerText {
  std::string text;
  std::uint16_t length = 0;
};
CallerText ReadText(const GuestMemory& memory, FarPointer at);

// Writes text and a NUL at the address.
void WriteText(GuestMemory& memory, FarPointer at, const std::string& text);

}  // namespace corvane
