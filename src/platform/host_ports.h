// The host ends of the PC's parallel ports LPT1-LPT3 and serial ports COM1-COM4, as the settings
// CORVANE_LPT1..3 and CORVANE_COM1..4 wire them: the printer, a Linux device the user named (a
// ppdev parallel port, a tty), a pseudo-terminal made for a host program to attach to, a peer on
// a Unix socket that plays the device, or nothing. Only the devices named are opened, each
// exclusively, for one program's run; a program reaches nothing else through a port.
//
// The socket peer's messages are two bytes each, a kind and a value:
//   serial, both ways:      'B' a data byte;  'K' break (value 1 on, 0 off)
//   serial, to the peer:    'M' the modem control lines (DTR 01h, RTS 02h, OUT1 04h, OUT2 08h);
//                           'L' the line control register, 'H'/'W' the divisor's low/high byte
//   serial, from the peer:  'M' the modem status lines (CTS 10h, DSR 20h, RI 40h, DCD 80h)
//   parallel, to the peer:  'D' the data register written, 'C' the control register written
//                           (strobe 01h, autofeed 02h, init 04h, select 08h, IRQ 10h, input 20h)
//   parallel, from the peer:'S' the status register as the program reads it (busy 80h clear
//                           while busy, ack 40h, paper end 20h, select 10h, error 08h);
//                           'D' the data lines, read while the port is an input
// The program's reads are answered from the lines the peer last sent, so a polling loop costs
// no round trip; an ACK line rising in an 'S' is the port's interrupt. The first read of the
// lines, while nothing has come from the peer, waits a moment for its first message, so that
// the lines a peer states as it accepts are what a program that asks at once sees.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvane {

class Printer;

enum class PortWiring : std::uint8_t { kNone, kPrinter, kDevice, kPty, kSocket };

struct PortSetting {
  PortWiring wiring = PortWiring::kNone;
  std::string path;  // the device or the socket
};

struct PortSettings {
  static constexpr int kParallelPorts = 3;
  static constexpr int kSerialPorts = 4;
  std::array<PortSetting, kParallelPorts> lpt{{{PortWiring::kPrinter, ""}, {}, {}}};
  std::array<PortSetting, kSerialPorts> com{};
};

// The settings in the environment (getenv); each value not understood adds a problem naming it,
// and leaves its port at the default.
PortSettings ReadPortSettings(std::vector<std::string>& problems);
// One value: "printer" (parallel only), "pty" (serial only), "none", "unix:PATH" or an absolute
// device path; false when it is none of these.
bool ParsePortSetting(const std::string& value, bool parallel, PortSetting& setting);

// The framing the UART asks of the host line.
struct LineSettings {
  std::uint32_t baud = 2400;
  int data_bits = 8;
  char parity = 'N';  // N, O, E, M (mark), S (space)
  int stop_bits = 1;
  bool operator==(const LineSettings&) const = default;
};

// A serial port's host end. Nothing blocks: what cannot be done now is told.
class SerialLink {
 public:
  static constexpr std::uint8_t kCts = 0x10, kDsr = 0x20, kRi = 0x40, kDcd = 0x80;
  virtual ~SerialLink() = default;
  // Bytes that arrived, up to size; 0 when none waits.
  virtual std::size_t Receive(std::uint8_t* bytes, std::size_t size) = 0;
  // False when the host cannot take the byte now (the program's transmitter stays busy).
  virtual bool Send(std::uint8_t byte) = 0;
  virtual void SetLine(const LineSettings& line, std::uint16_t divisor, std::uint8_t lcr) = 0;
  // The modem control register's lines: DTR 01h, RTS 02h, OUT1 04h, OUT2 08h.
  virtual void SetModemControl(std::uint8_t lines) = 0;
  // CTS, DSR, RI and DCD as the modem status register's high nibble.
  virtual std::uint8_t ModemStatus() = 0;
  virtual void SetBreak(bool on) = 0;
  // True once for each break that arrived.
  virtual bool TakeBreak() = 0;
};

// A parallel port's host end. The registers as the program sees them.
class ParallelLink {
 public:
  virtual ~ParallelLink() = default;
  virtual void WriteData(std::uint8_t value) = 0;
  virtual std::uint8_t ReadData() = 0;  // the data lines, while the port is an input
  virtual std::uint8_t ReadStatus() = 0;
  // Bits 0-3 are the lines, 4 the interrupt enable, 5 the data direction (1: input).
  virtual void WriteControl(std::uint8_t value) = 0;
  // The interrupts the device gave (ACK) since the last call.
  virtual int TakeInterrupts() = 0;
};

// The calls made on a ppdev device, a seam so that tests answer them.
class DeviceCalls {
 public:
  virtual ~DeviceCalls() = default;
  virtual int Open(const char* path, int flags) = 0;
  virtual int Ioctl(int fd, unsigned long request, void* argument) = 0;
  virtual int Close(int fd) = 0;
};
DeviceCalls& SystemDeviceCalls();

// The printer behind a parallel port: a byte strobed out is printed; the status says ready, and
// ACK answers each strobe.
std::unique_ptr<ParallelLink> MakePrinterLink(Printer& printer);
// A ppdev device, claimed exclusively until the link is destroyed (or ReleaseClaimedPorts);
// nullptr with the reason.
std::unique_ptr<ParallelLink> OpenPpdevLink(const std::string& path, DeviceCalls& calls,
                                            std::string& problem);
std::unique_ptr<ParallelLink> OpenSocketParallelLink(const std::string& path, std::string& problem);
// A tty device in raw mode, exclusively (TIOCEXCL); its settings are put back at the end (or by
// ReleaseClaimedPorts).
std::unique_ptr<SerialLink> OpenTtyLink(const std::string& path, std::string& problem);
std::unique_ptr<SerialLink> OpenSocketSerialLink(const std::string& path, std::string& problem);

// The master side of a new pseudo-terminal (raw, its slave side held open so that bytes wait
// for a program that attaches); name is the slave's path.
std::unique_ptr<SerialLink> OpenPseudoTerminalLink(std::string& name, std::string& problem);

// Gives back every device a link holds now (a tty's settings and its exclusive hold, a ppdev
// claim), as the links' ends would. Async-signal-safe: the handlers of the signals that end the
// program call it, since no destructor runs there. Each claim is given back once: a link
// destroyed after it closes its device only. While a device is held, the ending signals that
// have no handler (a program run without the live terminal) get one that calls it and then ends
// the process with the signal's default action; the default comes back with the last device.
void ReleaseClaimedPorts();

// The wiring of one process: the settings, and the pseudo-terminals, made once so that their
// names stay the same from run to run.
class HostPorts {
 public:
  PortSettings settings;
  // Makes the pseudo-terminals the settings ask for; false with the reason.
  bool OpenPseudoTerminals(std::string& problem);
  // The pseudo-terminal of COM(index + 1), or nullptr.
  SerialLink* pty(int index) const { return ptys_[index].get(); }
  const std::string& pty_name(int index) const { return pty_names_[index]; }
  // "COM1 is the pseudo-terminal /dev/pts/4" for each, one per line.
  std::vector<std::string> PseudoTerminalNotes() const;
  // Why the devices of the last run could not be opened (empty when they could).
  std::string problem;

 private:
  std::array<std::unique_ptr<SerialLink>, PortSettings::kSerialPorts> ptys_;
  std::array<std::string, PortSettings::kSerialPorts> pty_names_;
};

}  // namespace corvane
