/*
 * Connects the emulated serial and parallel ports to their host ends and routes guest port
 * accesses to them. Open has to succeed first: it builds a link and a device for each wired port,
 * and until then every port counts as absent. The device pointer in a slot is the mark of presence
 * the other methods go by, and the slot's index picks its base address, IRQ and COM or LPT number.
 * Guest accesses then pass through In and Out, while Update moves the devices on and collects
 * their interrupts.
 */
#include "dos/port_devices.h"

#include "platform/machine.h"

namespace corvane::dos {

bool PortDevices::Open(Machine& machine, std::string& problem, DeviceCalls& calls) {
  HostPorts& host = machine.host_ports;
  // Everything is built in locals, so a return on failure destroys the links opened so far and
  // leaves the members as they were.
  std::array<Serial, PortSettings::kSerialPorts> serial;
  std::array<Parallel, PortSettings::kParallelPorts> parallel;
  for (int i = 0; i < PortSettings::kParallelPorts; ++i) {
    const PortSetting& setting = host.settings.lpt[i];
    Parallel& port = parallel[i];
    switch (setting.wiring) {
      // A pseudo-terminal only suits a serial port, so this setting leaves the LPT port absent
      // instead of failing.
      case PortWiring::kNone:
      case PortWiring::kPty:
        continue;
      case PortWiring::kPrinter:
        port.link = MakePrinterLink(machine.printer());
        port.wiring = "printer";
        break;
      case PortWiring::kDevice:
        port.link = OpenPpdevLink(setting.path, calls, problem);
        port.wiring = setting.path;
        break;
      case PortWiring::kSocket:
        port.link = OpenSocketParallelLink(setting.path, problem);
        port.wiring = "unix:" + setting.path;
        break;
    }
    // The reason left in problem gets the port's name in front: index 1 gives "LPT2: ...".
    if (!port.link) {
      problem = "LPT" + std::to_string(i + 1) + ": " + problem;
      return false;
    }
    port.port = std::make_unique<ParallelPort>(*port.link);
  }
  for (int i = 0; i < PortSettings::kSerialPorts; ++i) {
    const PortSetting& setting = host.settings.com[i];
    Serial& port = serial[i];
    // A plain pointer covers both kinds of ownership: the machine keeps its pseudo-terminals,
    // while device and socket links belong to port.owned.
    SerialLink* link = nullptr;
    switch (setting.wiring) {
      case PortWiring::kNone:
      case PortWiring::kPrinter:
        continue;
      case PortWiring::kPty:
        // Terminals the machine already has are reused. A failure to open them returns its reason
        // without a COM prefix.
        if (!host.pty(i) && !host.OpenPseudoTerminals(problem)) return false;
        link = host.pty(i);
        port.wiring = "pty " + host.pty_name(i);
        break;
      case PortWiring::kDevice:
        port.owned = OpenTtyLink(setting.path, problem);
        link = port.owned.get();
        port.wiring = setting.path;
        break;
      case PortWiring::kSocket:
        port.owned = OpenSocketSerialLink(setting.path, problem);
        link = port.owned.get();
        port.wiring = "unix:" + setting.path;
        break;
    }
    if (!link) {
      problem = "COM" + std::to_string(i + 1) + ": " + problem;
      return false;
    }
    port.uart = std::make_unique<Uart>(*link);
  }
  // Moving hands over the unique_ptrs but leaves the objects at their addresses, so the link each
  // device was built on stays valid.
  serial_ = std::move(serial);
  parallel_ = std::move(parallel);
  return true;
}

// A serial port covers eight addresses and a parallel port three: 3F8h-3FFh for COM1, 378h-37Ah
// for LPT1. No two ranges overlap, so the search order does not matter. In and Out must keep to
// the same ranges.
bool PortDevices::Serves(std::uint16_t port) const {
  for (int i = 0; i < PortSettings::kSerialPorts; ++i)
    if (serial_[i].uart && port >= kSerialBases[i] && port < kSerialBases[i] + 8) return true;
  for (int i = 0; i < PortSettings::kParallelPorts; ++i)
    if (parallel_[i].port && port >= kParallelBases[i] && port < kParallelBases[i] + 3) return true;
  return false;
}

// The device is given a register offset, not the address: 2FDh with COM2 present reads register 5
// of its UART.
std::uint8_t PortDevices::In(std::uint16_t port) {
  for (int i = 0; i < PortSettings::kSerialPorts; ++i)
    if (serial_[i].uart && port >= kSerialBases[i] && port < kSerialBases[i] + 8)
      return serial_[i].uart->In(port - kSerialBases[i]);
  for (int i = 0; i < PortSettings::kParallelPorts; ++i)
    if (parallel_[i].port && port >= kParallelBases[i] && port < kParallelBases[i] + 3)
      return parallel_[i].port->In(port - kParallelBases[i]);
  return 0xFF;
}

// A write that no present port covers is dropped.
void PortDevices::Out(std::uint16_t port, std::uint8_t value) {
  for (int i = 0; i < PortSettings::kSerialPorts; ++i)
    if (serial_[i].uart && port >= kSerialBases[i] && port < kSerialBases[i] + 8)
      return serial_[i].uart->Out(port - kSerialBases[i], value);
  for (int i = 0; i < PortSettings::kParallelPorts; ++i)
    if (parallel_[i].port && port >= kParallelBases[i] && port < kParallelBases[i] + 3)
      return parallel_[i].port->Out(port - kParallelBases[i], value);
}

// Absent ports leave no gap: with only COM2 and COM4 wired the list is 2F8h, 2E8h, so a position
// in it is not a COM number.
std::vector<std::uint16_t> PortDevices::SerialBases() const {
  std::vector<std::uint16_t> bases;
  for (int i = 0; i < PortSettings::kSerialPorts; ++i)
    if (serial_[i].uart) bases.push_back(kSerialBases[i]);
  return bases;
}

std::vector<std::uint16_t> PortDevices::ParallelBases() const {
  std::vector<std::uint16_t> bases;
  for (int i = 0; i < PortSettings::kParallelPorts; ++i)
    if (parallel_[i].port) bases.push_back(kParallelBases[i]);
  return bases;
}

// Null means an unknown base or a known one whose port is absent.
Uart* PortDevices::SerialAt(std::uint16_t base) {
  for (int i = 0; i < PortSettings::kSerialPorts; ++i)
    if (kSerialBases[i] == base) return serial_[i].uart.get();
  return nullptr;
}

ParallelPort* PortDevices::ParallelAt(std::uint16_t base) {
  for (int i = 0; i < PortSettings::kParallelPorts; ++i)
    if (kParallelBases[i] == base) return parallel_[i].port.get();
  return nullptr;
}

// Serial lines are levels, worked out from zero at each call. Parallel interrupts are events,
// taken once and ORed into pulses, whose earlier bits stay.
std::uint16_t PortDevices::Update(std::uint16_t& pulses) {
  std::uint16_t lines = 0;
  for (int i = 0; i < PortSettings::kSerialPorts; ++i) {
    if (!serial_[i].uart) continue;
    serial_[i].uart->Update();
    // COM1 and COM3 share IRQ 4, so either one or both asserting gives 0010h.
    if (serial_[i].uart->irq_line()) lines |= static_cast<std::uint16_t>(1u << kSerialIrqs[i]);
  }
  // Several interrupts taken from one port merge into a single bit.
  for (int i = 0; i < PortSettings::kParallelPorts; ++i)
    if (parallel_[i].port && parallel_[i].port->TakeInterrupts() > 0)
      pulses |= static_cast<std::uint16_t>(1u << kParallelIrqs[i]);
  return lines;
}

bool PortDevices::any() const {
  for (const Serial& port : serial_)
    if (port.uart) return true;
  for (const Parallel& port : parallel_)
    if (port.port) return true;
  return false;
}

// Bit 4 (10h) of the parallel control register enables its interrupt. A serial port counts
// whatever its own enables say.
bool PortDevices::may_interrupt() const {
  for (const Serial& port : serial_)
    if (port.uart) return true;
  for (const Parallel& port : parallel_)
    if (port.port && (port.port->control() & 0x10)) return true;
  return false;
}

std::vector<std::string> PortDevices::Wiring() const {
  std::vector<std::string> lines;
  for (int i = 0; i < PortSettings::kParallelPorts; ++i)
    if (parallel_[i].port)
      lines.push_back("LPT" + std::to_string(i + 1) + " " + parallel_[i].wiring);
  for (int i = 0; i < PortSettings::kSerialPorts; ++i)
    if (serial_[i].uart) lines.push_back("COM" + std::to_string(i + 1) + " " + serial_[i].wiring);
  return lines;
}

}  // namespace corvane::dos
