// The 8254 timer: three channels counting down at 1,193,182 Hz, programmed through 43h (control
// words, the counter latch and the read-back command) and 40h-42h (counts, reads). Channel 0's
// output drives IRQ 0, channel 2's the speaker. Time is given in timer clocks since the machine
// started, so the counts read back fall as time goes by.
#pragma once

#include <array>
#include <cstdint>

namespace corvane::dos {

class ProgrammableTimer {
 public:
  static constexpr std::uint32_t kHz = 1193182;

  ProgrammableTimer();

  std::uint8_t In(std::uint16_t port, std::uint64_t now);
  void Out(std::uint16_t port, std::uint8_t value, std::uint64_t now);

  // Rising edges of channel 0's output from the previous call up to now.
  std::uint64_t TakeChannel0Edges(std::uint64_t now);
  // The clock of channel 0's next rising edge (~0 when none will come).
  std::uint64_t NextChannel0Edge() const;
  // Channel 0's period in clocks (its count, 0 meaning 65536).
  std::uint32_t period(int channel) const { return channels_[channel].Period(); }
  // Channel 2's output level now (port 61h bit 5).
  bool Output(int channel, std::uint64_t now) const;

 private:
  struct Channel {
    std::uint8_t mode = 3;
    std::uint8_t access = 3;  // 1 low byte, 2 high byte, 3 low then high
    bool bcd = false;
    std::uint16_t count = 0;  // as written; 0 is 65536
    bool counting = true;
    std::uint64_t start = 0;  // clock at which the count was loaded
    std::uint64_t edges_taken = 0;
    bool write_high = false;  // the next write of a two-byte count is its high byte
    bool read_high = false;
    std::uint8_t low_written = 0;
    bool latched = false;
    std::uint16_t latch = 0;
    bool latch_high = false;  // the latched count's low byte was read
    bool status_latched = false;
    std::uint8_t status = 0;

    std::uint32_t Period() const { return count == 0 ? 0x10000u : count; }
    std::uint16_t Value(std::uint64_t now) const;
    bool Out(std::uint64_t now) const;
    std::uint64_t EdgesBy(std::uint64_t now) const;
  };

  std::array<Channel, 3> channels_{};
};

}  // namespace corvane::dos
