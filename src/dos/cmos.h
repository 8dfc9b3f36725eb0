// The CMOS clock and memory behind ports 70h (index) and 71h (data): the time and date of the host
// clock in BCD (or binary, 12- or 24-hour, as status B asks), status A whose update-in-progress
// bit is set for the last 244 microseconds of each second, B, C and D, and the configuration
// bytes: no floppy or hard disk, the equipment byte, 640 KiB of base memory and none above, the
// century, with their checksum. Other bytes keep what programs write.
#pragma once

#include <array>
#include <cstdint>

namespace corvane {
class Clock;
}  // namespace corvane

namespace corvane::dos {

class Cmos {
 public:
  explicit Cmos(const Clock& clock);

  // equipment: the low byte of the BIOS equipment word, as INT 11h gives it now.
  std::uint8_t In(std::uint16_t port, std::uint8_t equipment);
  void Out(std::uint16_t port, std::uint8_t value);

 private:
  std::uint8_t Read(std::uint8_t index, std::uint8_t equipment) const;
  std::uint8_t Encode(int value) const;

  const Clock& clock_;
  std::uint8_t index_ = 0;
  std::array<std::uint8_t, 128> ram_{};
};

}  // namespace corvane::dos
