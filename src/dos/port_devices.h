// The parallel ports LPT1-LPT3 (378h, 278h, 3BCh) and serial ports COM1-COM4 (3F8h, 2F8h, 3E8h,
// 2E8h) of one run, wired as the machine's settings say: the host ends are opened when the run
// starts (each device exclusively) and closed when it ends, on every way out. A port wired to
// nothing is absent: its addresses read FFh and the BIOS does not list it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dos/parallel_port.h"
#include "dos/uart.h"
#include "platform/host_ports.h"

namespace corvane {
class Machine;
}  // namespace corvane

namespace corvane::dos {

class PortDevices {
 public:
  static constexpr std::array<std::uint16_t, PortSettings::kParallelPorts> kParallelBases = {
      0x378, 0x278, 0x3BC};
  static constexpr std::array<std::uint16_t, PortSettings::kSerialPorts> kSerialBases = {
      0x3F8, 0x2F8, 0x3E8, 0x2E8};
  static constexpr std::array<int, PortSettings::kParallelPorts> kParallelIrqs = {7, 5, 7};
  static constexpr std::array<int, PortSettings::kSerialPorts> kSerialIrqs = {4, 3, 4, 3};

  // Opens the host ends the settings name; false with the reason, and nothing open.
  // calls: how ppdev devices are reached (a fake in tests).
  bool Open(Machine& machine, std::string& problem, DeviceCalls& calls = SystemDeviceCalls());

  // Whether the port belongs to a present parallel or serial port.
  bool Serves(std::uint16_t port) const;
  std::uint8_t In(std::uint16_t port);
  void Out(std::uint16_t port, std::uint8_t value);

  // The present ports' bases, in the order the BIOS lists them (40:00h, 40:08h).
  std::vector<std::uint16_t> SerialBases() const;
  std::vector<std::uint16_t> ParallelBases() const;
  Uart* SerialAt(std::uint16_t base);
  ParallelPort* ParallelAt(std::uint16_t base);

  // The devices brought up to now. Returns the IRQ lines the serial ports hold (bit n: IRQ n)
  // and adds to pulses the IRQs the parallel ports' ACKs give.
  std::uint16_t Update(std::uint16_t& pulses);
  bool any() const;
  // Whether a port may interrupt without the program's doing: a serial port, or a parallel
  // port with its interrupt enabled.
  bool may_interrupt() const;
  // What each port is wired to, for the trace.
  std::vector<std::string> Wiring() const;

 private:
  struct Serial {
    std::unique_ptr<SerialLink> owned;  // empty for a pseudo-terminal the machine keeps
    std::unique_ptr<Uart> uart;
    std::string wiring;
  };
  struct Parallel {
    std::unique_ptr<ParallelLink> link;
    std::unique_ptr<ParallelPort> port;
    std::string wiring;
  };
  std::array<Serial, PortSettings::kSerialPorts> serial_;
  std::array<Parallel, PortSettings::kParallelPorts> parallel_;
};

}  // namespace corvane::dos
