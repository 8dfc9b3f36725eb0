// The I/O ports the machine answers: the CRT status port 3DAh (its retrace bits toggle at each
// read, so loops that wait for a retrace end), the CRTC cursor registers, the timer's channel 2
// and port 61h, which sound the speaker, and the interrupt controller (acknowledgements taken and
// dropped). Any other port reads FFh and takes no writes; no host port is ever reached.
#pragma once

#include <cstdint>

namespace corvane {
class Machine;
}  // namespace corvane

namespace corvane::dos {

class Ports {
 public:
  explicit Ports(Machine& machine) : machine_(machine) {}
  ~Ports();
  // served is set false for a port the machine does not answer.
  std::uint8_t In(std::uint16_t port, bool& served);
  void Out(std::uint16_t port, std::uint8_t value, bool& served);

 private:
  void UpdateSpeaker();

  Machine& machine_;  // its screen and its speaker as it is at each access
  std::uint8_t status_reads_ = 0;
  std::uint8_t crtc_index_ = 0;
  std::uint8_t port61_ = 0;
  std::uint8_t pit_mode_ = 0;
  std::uint16_t pit_divisor_ = 0;
  bool pit_high_next_ = false;
  std::uint8_t pit_low_ = 0;
  std::uint32_t tone_hz_ = 0;
};

}  // namespace corvane::dos
