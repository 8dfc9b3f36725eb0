// The machine's memory: 1 MiB of host memory that the CPU sees, with the 64 KiB above it
// wrapping to the bottom (A20 off), and the fixed places in it. As the GuestMemory a service
// reaches, an address past 1 MiB + 64 KiB reads 0 and takes no writes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "platform/guest_memory.h"

namespace corvane::dos {

// Where things are (segments unless named otherwise).
constexpr std::uint16_t kBiosDataSegment = 0x0040;
constexpr std::uint16_t kServiceDataSegment = 0x0060;  // 256 bytes for the services' own data
constexpr std::uint16_t kDosDataSegment = 0x0070;      // the machine's own small tables
constexpr std::uint16_t kFirstMcbSegment = 0x0FFF;     // programs load above linear 10000h
constexpr std::uint16_t kMemoryEndSegment = 0xA000;    // conventional memory ends here
constexpr std::uint16_t kColourTextSegment = 0xB800;
constexpr std::uint16_t kMonoTextSegment = 0xB000;
constexpr std::uint16_t kRomSegment = 0xF000;
constexpr std::uint32_t kRomStart = 0xF0000;
constexpr std::uint32_t kGuestLimit = 0x110000;  // 1 MiB + 64 KiB

class DosMemory final : public GuestMemory {
 public:
  static constexpr std::uint32_t kSize = 0x100000;

  DosMemory() : bytes_(new std::uint8_t[kSize]()) {}

  std::uint8_t* data() { return bytes_.get(); }
  const std::uint8_t* data() const { return bytes_.get(); }

  std::uint8_t Read(std::uint32_t linear) const override {
    return linear < kGuestLimit ? bytes_[linear & (kSize - 1)] : 0;
  }
  // The ROM (from F0000h) takes no writes, from programs or services.
  void Write(std::uint32_t linear, std::uint8_t value) override {
    if (linear < kGuestLimit && !InRom(linear)) {
      bytes_[linear & (kSize - 1)] = value;
      NoteWritten(linear & (kSize - 1), 1);
    }
  }
  static bool InRom(std::uint32_t linear) { return linear >= kRomStart && linear < kSize; }
  void ReadBlock(std::uint32_t linear, std::uint8_t* out, std::size_t count) const override;
  void WriteBlock(std::uint32_t linear, const std::uint8_t* in, std::size_t count) override;
  std::uint16_t ServiceDataSegment() const override { return kServiceDataSegment; }

  // Segment:offset forms; a word or block runs on across the segment's end as linear memory.
  std::uint8_t Byte(std::uint16_t segment, std::uint16_t offset) const {
    return Read(Linear(segment, offset));
  }
  std::uint16_t Word(std::uint16_t segment, std::uint16_t offset) const {
    const std::uint32_t at = Linear(segment, offset);
    return static_cast<std::uint16_t>(Read(at) | (Read(at + 1) << 8));
  }
  void SetByte(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) {
    Write(Linear(segment, offset), value);
  }
  void SetWord(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) {
    const std::uint32_t at = Linear(segment, offset);
    Write(at, static_cast<std::uint8_t>(value));
    Write(at + 1, static_cast<std::uint8_t>(value >> 8));
  }
  // A NUL-terminated string of at most limit bytes.
  std::string String(std::uint32_t linear, std::size_t limit = 128) const;
  // Writes text and a NUL.
  void SetString(std::uint32_t linear, const std::string& text);

  // Bytes that may be used as one host block from linear on: up to count, cut at the guest's
  // end, at the wrap to 0 and at the start of the ROM.
  std::size_t Contiguous(std::uint32_t linear, std::size_t count) const;
  const std::uint8_t* View(std::uint32_t linear) const { return &bytes_[linear & (kSize - 1)]; }
  // A pointer to write through: the 64 KiB from linear on count as written.
  std::uint8_t* At(std::uint32_t linear) {
    NoteWritten(linear & (kSize - 1), 0x10000);
    return &bytes_[linear & (kSize - 1)];
  }

  // The range [begin, end) the host wrote since the last call (empty: begin == end), for the
  // CPU to drop code it translated from there.
  std::pair<std::uint32_t, std::uint32_t> TakeWritten() {
    const std::pair<std::uint32_t, std::uint32_t> range{written_begin_,
                                                        std::max(written_begin_, written_end_)};
    written_begin_ = kSize;
    written_end_ = 0;
    return range;
  }

 private:
  void NoteWritten(std::uint32_t at, std::size_t count) {
    written_begin_ = std::min(written_begin_, at);
    written_end_ = std::max(written_end_,
                            static_cast<std::uint32_t>(std::min<std::size_t>(at + count, kSize)));
  }

  std::unique_ptr<std::uint8_t[]> bytes_;
  std::uint32_t written_begin_ = kSize, written_end_ = 0;
};

}  // namespace corvane::dos
