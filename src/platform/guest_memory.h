// How a service reaches the memory of the program that raised it: bytes at linear addresses
// (segment * 16 + offset), bounded. A read outside the caller's memory gives 0 and a write there
// is dropped, so a record or text that runs past it can never reach anything else. The DOS
// machine gives its 1 MiB + 64 KiB; the service socket gives the blocks a host program sent.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane {

class GuestMemory {
 public:
  virtual ~GuestMemory() = default;

  static constexpr std::uint32_t Linear(std::uint16_t segment, std::uint16_t offset) {
    return static_cast<std::uint32_t>(segment) * 16u + offset;
  }

  virtual std::uint8_t Read(std::uint32_t linear) const = 0;
  virtual void Write(std::uint32_t linear, std::uint8_t value) = 0;

  // Blocks of bytes, one byte at a time unless an implementation does better.
  virtual void ReadBlock(std::uint32_t linear, std::uint8_t* out, std::size_t count) const {
    for (std::size_t i = 0; i < count; ++i) out[i] = Read(linear + static_cast<std::uint32_t>(i));
  }
  virtual void WriteBlock(std::uint32_t linear, const std::uint8_t* in, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) Write(linear + static_cast<std::uint32_t>(i), in[i]);
  }

  // The segment of a 256-byte area in the caller's address space that holds the services' own
  // data (the version text that a service points DS:DX at). The services write it through Write.
  virtual std::uint16_t ServiceDataSegment() const = 0;
};

// A caller without memory: every read gives 0, every write is dropped.
class NoGuestMemory final : public GuestMemory {
 public:
  std::uint8_t Read(std::uint32_t) const override { return 0; }
  void Write(std::uint32_t, std::uint8_t) override {}
  std::uint16_t ServiceDataSegment() const override { return 0; }
};

}  // namespace corvane
