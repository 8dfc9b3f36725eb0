// The I/O ports the machine answers: the interrupt controllers (20h/21h, A0h/A1h), the timer
// (40h-43h) with channel 2 and port 61h sounding the speaker, the keyboard controller (60h,
// 64h), the CMOS clock (70h/71h), the CRT
// status port 3DAh (its retrace bits toggle at each read, so loops that wait for a retrace end)
// and the CRTC cursor registers. Any other port reads FFh and takes no writes; no host port is
// ever reached.
#pragma once

#include <cstdint>

#include "dos/cmos.h"
#include "dos/keyboard_controller.h"
#include "dos/pic.h"
#include "dos/pit.h"
#include "dos/vga.h"

namespace corvane {
class Machine;
}  // namespace corvane

namespace corvane::dos {

class DosMemory;

class Ports {
 public:
  // memory: the BIOS data the CMOS bytes agree with.
  Ports(Machine& machine, const DosMemory& memory);
  ~Ports();
  // served is set false for a port the machine does not answer.
  std::uint8_t In(std::uint16_t port, bool& served);
  void Out(std::uint16_t port, std::uint8_t value, bool& served);

  // The timer's clock now: 1,193,182 per second since the machine started.
  std::uint64_t TimerNow() const;
  // The microsecond of the host clock at which the timer's clock reaches clocks.
  std::uint64_t HostUsAt(std::uint64_t clocks) const;

  InterruptControllers pic;
  ProgrammableTimer pit;
  Cmos cmos;
  Vga vga;  // 3C0h-3CFh
  KeyboardController keyboard;

 private:
  void UpdateSpeaker();

  Machine& machine_;  // its screen and its speaker as it is at each access
  const DosMemory& memory_;
  std::uint64_t start_us_ = 0;
  std::uint8_t status_reads_ = 0;
  std::uint8_t crtc_index_ = 0;
  std::uint8_t port61_ = 0;
  std::uint32_t tone_hz_ = 0;
};

// The name of a port for the trace ("PIC1 command", "PIT channel 0", ...), or nullptr.
const char* PortName(std::uint16_t port);

}  // namespace corvane::dos
