// Caller memory for service tests: size bytes from linear address 0, bounded like the real
// ones (reads past the end give 0, writes there are dropped), with helpers to place and read
// texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/guest_memory.h"

namespace corvane::testing {

class FakeGuestMemory final : public GuestMemory {
 public:
  explicit FakeGuestMemory(std::uint32_t size = 0x20000, std::uint16_t data_segment = 0x1F00)
      : bytes_(size, 0), data_segment_(data_segment) {}

  std::uint8_t Read(std::uint32_t linear) const override {
    return linear < bytes_.size() ? bytes_[linear] : 0;
  }
  void Write(std::uint32_t linear, std::uint8_t value) override {
    if (linear < bytes_.size()) bytes_[linear] = value;
    ++writes;
  }
  std::uint16_t ServiceDataSegment() const override { return data_segment_; }

  // Places bytes at segment:offset (no NUL added).
  void Put(std::uint16_t segment, std::uint16_t offset, std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i)
      Write(Linear(segment, offset) + static_cast<std::uint32_t>(i),
            static_cast<std::uint8_t>(bytes[i]));
  }
  // The bytes at segment:offset up to (not including) the first NUL, at most limit of them.
  std::string Text(std::uint16_t segment, std::uint16_t offset, std::size_t limit = 70000) const {
    std::string text;
    for (std::uint32_t a = Linear(segment, offset); text.size() < limit; ++a) {
      const std::uint8_t ch = Read(a);
      if (ch == 0) break;
      text.push_back(static_cast<char>(ch));
    }
    return text;
  }
  std::size_t size() const { return bytes_.size(); }

  std::size_t writes = 0;  // every write, also those dropped

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint16_t data_segment_;
};

}  // namespace corvane::testing
