// The parallel and serial ports: the UART and the parallel port over fake host ends, the ppdev
// calls recorded behind the seam, and real programs that print, list the ports and exchange
// bytes with peers on a pseudo-terminal, a tty and a Unix socket.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/ppdev.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dos/cpu.h"
#include "dos/dos_machine.h"
#include "dos/port_devices.h"
#include "dos/uart.h"
#include "support/capture_printer.h"
#include "support/machine_fixture.h"
#include "support/port_peers.h"

namespace corvane {
namespace {

// ---- The UART over a scripted host line.

class FakeLine final : public SerialLink {
 public:
  std::size_t Receive(std::uint8_t* bytes, std::size_t size) override {
    std::size_t n = 0;
    while (n < size && !incoming.empty()) {
      bytes[n++] = incoming.front();
      incoming.pop_front();
    }
    return n;
  }
  bool Send(std::uint8_t byte) override {
    if (!accepting) return false;
    sent.push_back(static_cast<char>(byte));
    return true;
  }
  void SetLine(const LineSettings& settings, std::uint16_t, std::uint8_t) override {
    line = settings;
  }
  void SetModemControl(std::uint8_t lines) override { control = lines; }
  std::uint8_t ModemStatus() override { return status; }
  void SetBreak(bool on) override { breaking = on; }
  bool TakeBreak() override { return std::exchange(break_in, false); }

  std::deque<std::uint8_t> incoming;
  std::string sent;
  bool accepting = true;
  LineSettings line;
  std::uint8_t control = 0, status = kCts | kDsr | kDcd;
  bool breaking = false, break_in = false;
};

void SetDivisor(dos::Uart& uart, std::uint16_t divisor, std::uint8_t lcr) {
  uart.Out(3, 0x80);
  uart.Out(0, static_cast<std::uint8_t>(divisor));
  uart.Out(1, static_cast<std::uint8_t>(divisor >> 8));
  uart.Out(3, lcr);
}

TEST(UartTest, DivisorAndLineControlBecomeTheHostLinesFraming) {
  struct Case {
    std::uint16_t divisor;
    std::uint8_t lcr;
    LineSettings line;
  };
  const Case cases[] = {
      {1, 0x03, {115200, 8, 'N', 1}}, {12, 0x1A, {9600, 7, 'E', 1}}, {96, 0x0F, {1200, 8, 'O', 2}},
      {3, 0x2B, {38400, 8, 'M', 1}},  {6, 0x38, {19200, 5, 'S', 1}},
  };
  for (const Case& c : cases) {
    FakeLine line;
    dos::Uart uart(line);
    SetDivisor(uart, c.divisor, c.lcr);
    EXPECT_EQ(line.line, c.line) << "divisor " << c.divisor << " lcr " << int(c.lcr);
    EXPECT_EQ(uart.In(3), c.lcr);
    uart.Out(3, 0x80 | c.lcr);
    EXPECT_EQ(uart.In(0) | (uart.In(1) << 8), c.divisor);
  }
}

TEST(UartTest, BytesWaitInTheHostUntilTheProgramTakesThem) {
  FakeLine line;
  dos::Uart uart(line);
  for (int i = 0; i < 40; ++i) line.incoming.push_back(static_cast<std::uint8_t>(i));
  // Nothing is taken from the host before the program looks, so the FIFO's reset in its
  // set-up drops nothing; then the FIFO holds sixteen, the rest waits in the host.
  uart.Out(2, 0xC7);
  EXPECT_EQ(line.incoming.size(), 40u);
  uart.Out(1, 0x01);  // the receive interrupt
  EXPECT_EQ(uart.In(5) & 0x01, 0x01);
  EXPECT_EQ(line.incoming.size(), 0u);  // read ahead, but held for the FIFO
  EXPECT_EQ(uart.In(2), 0xC4);          // 16550A, the trigger level reached
  std::string got;
  while (uart.In(5) & 0x01) got.push_back(static_cast<char>(uart.In(0)));
  ASSERT_EQ(got.size(), 40u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(got[i], i);
  EXPECT_EQ(uart.In(2), 0xC1);
}

TEST(UartTest, TransmitterStaysBusyWhileTheHostCannotTake) {
  FakeLine line;
  dos::Uart uart(line);
  line.accepting = false;
  uart.Out(0, 'a');
  EXPECT_EQ(uart.In(5) & 0x60, 0);
  uart.Out(0, 'b');  // written while busy: the program should have waited
  line.accepting = true;
  uart.Update();
  EXPECT_EQ(uart.In(5) & 0x60, 0x60);
  uart.Out(0, 'c');
  EXPECT_EQ(line.sent, "ac");
}

TEST(UartTest, InterruptsByPriorityGatedByOut2) {
  FakeLine line;
  dos::Uart uart(line);
  uart.Out(1, 0x0F);              // every cause
  EXPECT_EQ(uart.In(2), 0x02);    // THR empty, at once
  EXPECT_FALSE(uart.irq_line());  // OUT2 off: no request reaches the PC
  uart.Out(4, 0x0B);
  EXPECT_FALSE(uart.irq_line());  // reading IIR ended the THR cause
  line.incoming.push_back('x');
  uart.Update();
  EXPECT_TRUE(uart.irq_line());
  line.break_in = true;
  uart.Update();
  EXPECT_EQ(uart.In(2), 0x06);  // a break outranks the data
  EXPECT_EQ(uart.In(5) & 0x11, 0x11);
  EXPECT_EQ(uart.In(2), 0x04);
  EXPECT_EQ(uart.In(0), 'x');
  line.status = SerialLink::kDsr;
  uart.Update();
  EXPECT_EQ(uart.In(2), 0x00);  // modem status: CTS and DCD went off
  EXPECT_EQ(uart.In(6), 0x20 | 0x01 | 0x08);
  EXPECT_EQ(uart.In(2), 0x01);
  EXPECT_FALSE(uart.irq_line());
  uart.Out(0, 'y');
  EXPECT_EQ(uart.In(2), 0x02);
  EXPECT_EQ(line.control, 0x0B);
}

TEST(UartTest, LoopbackTurnsTheLinesAndBytesBack) {
  FakeLine line;
  dos::Uart uart(line);
  uart.Out(4, 0x10 | 0x0A);  // loop, RTS, OUT2
  EXPECT_EQ(uart.In(6) & 0xF0, 0x90);
  uart.Out(0, 0x5A);
  EXPECT_EQ(uart.In(5) & 0x01, 0x01);
  EXPECT_EQ(uart.In(0), 0x5A);
  EXPECT_EQ(line.sent, "");
  uart.Out(3, 0x43);
  EXPECT_TRUE(line.breaking);
}

// ---- ppdev behind the seam.

class FakeParport final : public DeviceCalls {
 public:
  int Open(const char* path, int) override {
    calls.push_back(std::string("open ") + path);
    return 7;
  }
  int Ioctl(int fd, unsigned long request, void* argument) override {
    if (fd != 7) return -1;
    auto byte = [&] { return std::to_string(*static_cast<unsigned char*>(argument)); };
    switch (request) {
      case PPEXCL:
        calls.push_back("excl");
        return 0;
      case PPCLAIM:
        calls.push_back("claim");
        if (claim_error) {
          errno = claim_error;
          return -1;
        }
        return 0;
      case PPRELEASE:
        calls.push_back("release");
        return 0;
      case PPWDATA:
        calls.push_back("wdata " + byte());
        return 0;
      case PPWCONTROL:
        calls.push_back("wcontrol " + byte());
        return 0;
      case PPDATADIR:
        calls.push_back("datadir " + std::to_string(*static_cast<int*>(argument)));
        return 0;
      case PPRSTATUS:
        calls.push_back("rstatus");
        *static_cast<unsigned char*>(argument) = 0x5F;
        return 0;
      case PPRDATA:
        calls.push_back("rdata");
        *static_cast<unsigned char*>(argument) = 0xA5;
        return 0;
      case PPCLRIRQ:
        *static_cast<int*>(argument) = std::exchange(interrupts, 0);
        return 0;
      default:
        calls.push_back("other");
        return -1;
    }
  }
  int Close(int) override {
    calls.push_back("close");
    return 0;
  }
  std::vector<std::string> calls;
  int claim_error = 0;
  int interrupts = 0;
};

class PortsTest : public testing::MachineTest {
 protected:
  PortsTest() {
    auto capture = std::make_unique<testing::CapturePrinter>();
    printer = capture.get();
    machine.SetPrinter(std::move(capture));
  }
  void Install(const std::string& name, const std::string& as = "") {
    std::filesystem::copy_file(std::string(DOS_PROGRAMS_DIR) + "/" + name,
                               dir.path() + "/" + (as.empty() ? name : as),
                               std::filesystem::copy_options::overwrite_existing);
  }
  DosRunResult Run(const std::string& name, std::string_view tail = "") {
    Install(name);
    return RunDosProgram(machine, name, tail);
  }
  std::string Row(int row) const { return testing::RowText(machine.screen, row); }
  PortSettings& settings() { return machine.host_ports.settings; }

  testing::CapturePrinter* printer = nullptr;
};

TEST_F(PortsTest, PpdevRegisterAccessesAreTheMatchingCalls) {
  FakeParport fake;
  settings().lpt[0] = {PortWiring::kDevice, "/dev/parport0"};
  {
    dos::PortDevices devices;
    std::string problem;
    ASSERT_TRUE(devices.Open(machine, problem, fake)) << problem;
    devices.Out(0x378, 0x41);
    devices.Out(0x37A, 0x0D);
    EXPECT_EQ(devices.In(0x379), 0x5F);
    EXPECT_EQ(devices.In(0x378), 0x41);  // output: the latch
    devices.Out(0x37A, 0x3C);            // input, IRQ on
    EXPECT_EQ(devices.In(0x378), 0xA5);
    EXPECT_EQ(devices.In(0x37A), 0xFC);
    fake.interrupts = 2;
    std::uint16_t pulses = 0;
    devices.Update(pulses);
    EXPECT_EQ(pulses, 1u << 7);
  }
  const std::vector<std::string> expected = {
      "open /dev/parport0", "excl",      "claim", "wdata 65", "wcontrol 13", "rstatus",
      "wcontrol 12",        "datadir 1", "rdata", "release",  "close"};
  EXPECT_EQ(fake.calls, expected);
}

// What the handlers of the ending signals call: each claimed device given back once, while its
// link is still open (a ppdev claim, a tty's settings and exclusive hold); the link's end then
// only closes it.
TEST_F(PortsTest, ClaimedDevicesAreGivenBackOnceFromTheSignalPath) {
  FakeParport fake;
  int master = -1, slave = -1;
  char name[128] = {};
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(slave, &before), 0);
  settings().lpt[0] = {PortWiring::kDevice, "/dev/parport0"};
  settings().com[0] = {PortWiring::kDevice, name};
  auto exclusive = [&] {
    int held = 0;
    return ::ioctl(slave, TIOCGEXCL, &held) == 0 && held != 0;
  };
  {
    dos::PortDevices devices;
    std::string problem;
    ASSERT_TRUE(devices.Open(machine, problem, fake)) << problem;
    termios during{};
    ::tcgetattr(slave, &during);
    EXPECT_NE(during.c_lflag, before.c_lflag);  // raw while the run has it
    EXPECT_TRUE(exclusive());
    ReleaseClaimedPorts();
    termios after{};
    ::tcgetattr(slave, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_FALSE(exclusive());
    EXPECT_EQ(fake.calls.back(), "release");
    ReleaseClaimedPorts();  // nothing more to give back
  }
  const std::vector<std::string> expected = {"open /dev/parport0", "excl", "claim", "release",
                                             "close"};
  EXPECT_EQ(fake.calls, expected);
  ::close(master);
  ::close(slave);
}

TEST_F(PortsTest, APortThatCannotBeHadStopsTheRunWithTheReason) {
  FakeParport busy;
  busy.claim_error = EBUSY;
  settings().lpt[0] = {PortWiring::kDevice, "/dev/parport0"};
  dos::PortDevices devices;
  std::string problem;
  EXPECT_FALSE(devices.Open(machine, problem, busy));
  EXPECT_EQ(problem, "LPT1: /dev/parport0: the parallel port is in use by another program");
  EXPECT_EQ(busy.calls.back(), "close");

  struct Case {
    PortSetting com1;
    std::string problem;
  };
  const testing::TempDir sockets;
  const Case cases[] = {
      {{PortWiring::kDevice, "/dev/no-such-tty"}, "COM1: /dev/no-such-tty: no such serial port"},
      {{PortWiring::kDevice, "/dev/null"}, "COM1: /dev/null: not a serial port (a tty device)"},
      {{PortWiring::kSocket, sockets / "none"}, "COM1: unix:" + (sockets / "none") + ": no peer"},
  };
  settings().lpt[0] = {PortWiring::kPrinter, ""};
  for (const Case& c : cases) {
    settings().com[0] = c.com1;
    Install("EQUIP.COM");
    const DosRunResult result = RunDosProgram(machine, "EQUIP.COM", "");
    EXPECT_EQ(result.dos_error, dos::kNotReady) << c.problem;
    EXPECT_EQ(machine.host_ports.problem.rfind(c.problem, 0), 0u) << machine.host_ports.problem;
    EXPECT_EQ(Row(0).find_first_not_of(' '), std::string::npos);  // nothing ran
  }
}

TEST_F(PortsTest, ASerialPeerOnASocketSpeaksTwoByteMessages) {
  const testing::TempDir sockets;
  testing::MessagePeer peer(sockets / "modem", std::string("BAM\0", 4));
  settings().lpt[0] = {PortWiring::kNone, ""};
  settings().com[0] = {PortWiring::kSocket, sockets / "modem"};
  {
    dos::PortDevices devices;
    std::string problem;
    ASSERT_TRUE(devices.Open(machine, problem)) << problem;
    const std::uint64_t end = testing::PeerNowMs() + 5000;
    while (!(devices.In(0x3FD) & 0x01) && testing::PeerNowMs() < end) ::usleep(1000);
    EXPECT_EQ(devices.In(0x3F8), 'A');
    while ((devices.In(0x3FE) & 0xF0) != 0 && testing::PeerNowMs() < end) ::usleep(1000);
    EXPECT_EQ(devices.In(0x3FE) & 0xF0, 0);  // the peer turned CTS, DSR and DCD off
    devices.Out(0x3FC, 0x03);
    devices.Out(0x3F8, 'Z');
    devices.Out(0x3FB, 0x43);  // break on
  }
  // The line as the UART starts (2,400 baud: divisor 48, 8N1), then what the program did.
  EXPECT_EQ(peer.Join(), std::string("H0W\0L\x03M\x03"
                                     "BZK\x01",
                                     12));
}

TEST_F(PortsTest, TheBiosTimesOutOnALineThatIsNotReady) {
  const testing::TempDir sockets;
  testing::MessagePeer modem(sockets / "modem", std::string("M\0", 2));  // DSR off
  testing::MessagePeer printer_peer(sockets / "printer", "S\x5F");       // busy
  settings().com[0] = {PortWiring::kSocket, sockets / "modem"};
  settings().lpt[0] = {PortWiring::kSocket, sockets / "printer"};
  EXPECT_EQ(Run("BIOSWAIT.COM").return_code, 0);
  // INT 14h: the line status with the time-out bit; INT 17h: not busy clear, the time-out bit.
  EXPECT_EQ(Row(0).substr(0, 6), "E0 11 ");
  EXPECT_EQ(modem.Join().find('B'), std::string::npos);             // nothing was sent
  EXPECT_EQ(printer_peer.Join().find("C\x0D"), std::string::npos);  // no strobe
}

TEST_F(PortsTest, ASerialPeerThatGoesAwayLeavesTheLineAsWithNothingAttached) {
  // The peer takes the line's set-up and a few bytes and hangs up. The program, polling THRE,
  // sees CTS, DSR and DCD drop; 1000 bytes more leave as on an empty line, THRE and TEMT come
  // back; INT 14h's send then times out: AH is E0h (THRE, TEMT and the time-out).
  const testing::TempDir sockets;
  testing::QuittingPeer peer(sockets / "modem", 40);
  settings().com[0] = {PortWiring::kSocket, sockets / "modem"};
  EXPECT_EQ(Run("SERQUIT.COM").return_code, 0xE0);
  EXPECT_EQ(peer.Join().size(), 40u);
}

// A peer that states its lines as it accepts the connection is seen by a program whose first
// instructions read them (INT 17h's and INT 14h's status), on either core.
TEST_F(PortsTest, APeersFirstLinesAreSeenByTheProgramsFirstRead) {
  struct Case {
    const char* cpu;
    bool parallel;
    std::string hello;
    std::string shown;  // INT 17h's AH, INT 14h's AL
  };
  const Case cases[] = {
      {"x86emu", true, "S\x5F", "10"},  // busy: not busy clear, ACK and no error as read
      {"unicorn", true, "S\x5F", "10"},
      {"x86emu", false, "M\x90", "90"},  // DSR off: CTS and DCD
      {"unicorn", false, "M\x90", "90"},
  };
  for (const Case& c : cases) {
    const testing::TempDir sockets;
    testing::MessagePeer peer(sockets / "peer", c.hello);
    settings().lpt[0] = {PortWiring::kNone, ""};
    settings().com[0] = {PortWiring::kNone, ""};
    PortSetting& wired = c.parallel ? settings().lpt[0] : settings().com[0];
    wired = {PortWiring::kSocket, sockets / "peer"};
    ::setenv("CORVANE_DOS_CPU", c.cpu, 1);
    const DosRunResult result = Run("LINESTAT.COM");
    ::unsetenv("CORVANE_DOS_CPU");
    EXPECT_EQ(result.dos_error, 0) << machine.host_ports.problem;
    EXPECT_EQ(result.return_code, 0) << c.cpu;
    EXPECT_EQ(Row(0).substr(c.parallel ? 0 : 3, 2), c.shown) << c.cpu << ": " << Row(0);
    peer.Join();
  }
}

TEST(PortSettingTest, ValuesAreReadOrRefused) {
  struct Case {
    const char* value;
    bool parallel;
    bool ok;
    PortWiring wiring;
    const char* path;
  };
  const Case cases[] = {
      {"printer", true, true, PortWiring::kPrinter, ""},
      {"printer", false, false, {}, ""},
      {"pty", false, true, PortWiring::kPty, ""},
      {"pty", true, false, {}, ""},
      {"none", true, true, PortWiring::kNone, ""},
      {"/dev/ttyUSB0", false, true, PortWiring::kDevice, "/dev/ttyUSB0"},
      {"unix:/tmp/peer", true, true, PortWiring::kSocket, "/tmp/peer"},
      {"unix:", true, false, {}, ""},
      {"ttyS0", false, false, {}, ""},
      {"", false, false, {}, ""},
  };
  for (const Case& c : cases) {
    PortSetting setting;
    EXPECT_EQ(ParsePortSetting(c.value, c.parallel, setting), c.ok) << c.value;
    if (!c.ok) continue;
    EXPECT_EQ(setting.wiring, c.wiring) << c.value;
    EXPECT_EQ(setting.path, c.path) << c.value;
  }
}

// ---- Programs.

TEST_F(PortsTest, PrintsThroughInt17hAndThroughThePortsStrobe) {
  EXPECT_EQ(Run("LPTPRINT.COM").return_code, 0);
  ASSERT_EQ(printer->jobs.size(), 1u);  // the job ends with the run
  EXPECT_EQ(printer->jobs[0], "Through INT 17h\r\nThrough the ports\t\xFF\r\n");
}

TEST_F(PortsTest, Int11AndTheBiosListsFollowTheSettings) {
  struct Case {
    const char* name;
    std::array<PortWiring, 3> lpt;
    std::array<PortWiring, 4> com;
    const char* line;  // INT 11h, 40:00h-40:0Ch, the status at 379h, 279h, 3BDh
  };
  using W = PortWiring;
  const Case cases[] = {
      {"default",
       {W::kPrinter, W::kNone, W::kNone},
       {W::kNone, W::kNone, W::kNone, W::kNone},
       "4020 0000 0000 0000 0000 0378 0000 0000 00DF 00FF 00FF"},
      {"nothing",
       {W::kNone, W::kNone, W::kNone},
       {W::kNone, W::kNone, W::kNone, W::kNone},
       "0020 0000 0000 0000 0000 0000 0000 0000 00FF 00FF 00FF"},
      {"LPT2 and LPT3, COM1 and COM3",
       {W::kNone, W::kPrinter, W::kPrinter},
       {W::kPty, W::kNone, W::kPty, W::kNone},
       "8420 03F8 03E8 0000 0000 0278 03BC 0000 00FF 00DF 00DF"},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < 3; ++i) settings().lpt[i] = {c.lpt[i], ""};
    for (int i = 0; i < 4; ++i) settings().com[i] = {c.com[i], ""};
    machine.screen.Fill(Cell{' ', 0x07});
    machine.screen.SetCursor(0, 0);
    // Bit 1, the coprocessor, is set on the core that executes the x87.
    std::string line = c.line;
    if (dos::ChosenCpuKind() == dos::CpuKind::kUnicorn) line[3] = '2';
    EXPECT_EQ(Run("EQUIP.COM").return_code, 0) << c.name;
    EXPECT_EQ(Row(0).substr(0, line.size()), line) << c.name;
  }
}

// What a socket peer got as bytes: the data of 'B' messages from a serial port, the data lines
// at each rising strobe from a parallel one.
std::string PeerBytes(const std::string& messages, bool parallel) {
  std::string bytes;
  std::uint8_t data = 0, control = 0;
  for (std::size_t i = 0; i + 1 < messages.size(); i += 2) {
    const char kind = messages[i];
    const auto value = static_cast<std::uint8_t>(messages[i + 1]);
    if (!parallel && kind == 'B') bytes.push_back(static_cast<char>(value));
    if (parallel && kind == 'D') data = value;
    if (parallel && kind == 'C') {
      if ((value & 1) && !(control & 1)) bytes.push_back(static_cast<char>(data));
      control = value;
    }
  }
  return bytes;
}

TEST_F(PortsTest, DosDevicesGoThroughThePortsTheyNameAsTheBiosDoes) {
  using W = PortWiring;
  // The wiring of LPT1-LPT3 and COM1-COM4, a letter each: P the printer, T a pseudo-terminal,
  // U a socket peer, - nothing.
  struct Case {
    const char* device;
    const char* lpt;
    const char* com;
    int return_code;       // 0, or 40h + the DOS error of the write
    std::string receiver;  // "COMn" / "LPTn" for the port's peer, "printer", or none
    const char* shown;     // what the read gave
  };
  constexpr int kFault = 0x40 + dos::kWriteFault;
  const Case cases[] = {
      {"COM1", "---", "T---", 0, "COM1", "PONG"},     {"AUX", "P--", "U---", 0, "COM1", "PONG"},
      {"com2.dat", "---", "UU--", 0, "COM2", "PONG"}, {"COM1", "P--", "----", kFault, "", ""},
      {"COM4", "---", "T---", kFault, "", ""},        {"LPT1", "U--", "----", 0, "LPT1", ""},
      {"PRN", "U--", "----", 0, "LPT1", ""},          {"PRN", "P--", "----", 0, "printer", ""},
      {"LPT2", "PU-", "----", 0, "LPT2", ""},         {"LPT1", "---", "----", kFault, "", ""},
      {"LPT3", "P--", "----", kFault, "", ""},
  };
  const auto wiring = [](char c) {
    return c == 'P' ? W::kPrinter : c == 'T' ? W::kPty : c == 'U' ? W::kSocket : W::kNone;
  };
  const testing::TempDir sockets;
  std::string problem;
  settings().com[0] = {W::kPty, ""};
  ASSERT_TRUE(machine.host_ports.OpenPseudoTerminals(problem)) << problem;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.device) + " for " + c.receiver);
    // Each wired port's peer answers a serial line with "PONG" and keeps what it gets.
    std::vector<std::pair<std::string, std::unique_ptr<testing::MessagePeer>>> socket_peers;
    std::unique_ptr<testing::StreamPeer> pty_peer;
    for (int i = 0; i < 3; ++i) {
      const std::string name = "LPT" + std::to_string(i + 1);
      settings().lpt[i] = {wiring(c.lpt[i]), c.lpt[i] == 'U' ? sockets / name : ""};
      if (c.lpt[i] == 'U')
        socket_peers.emplace_back(name, std::make_unique<testing::MessagePeer>(sockets / name, ""));
    }
    for (int i = 0; i < 4; ++i) {
      const std::string name = "COM" + std::to_string(i + 1);
      settings().com[i] = {wiring(c.com[i]), c.com[i] == 'U' ? sockets / name : ""};
      if (c.com[i] == 'U')
        socket_peers.emplace_back(
            name, std::make_unique<testing::MessagePeer>(sockets / name, "BPBOBNBG"));
    }
    if (c.com[0] == 'T') {
      const int fd = testing::StreamPeer::OpenRaw(machine.host_ports.pty_name(0));
      ASSERT_GE(fd, 0);
      const bool target = c.receiver == "COM1";
      pty_peer =
          std::make_unique<testing::StreamPeer>(fd, target ? "PONG" : "", target ? 6 : 0, 10000);
    }
    printer->jobs.clear();
    machine.screen.Fill(Cell{' ', 0x07});
    machine.screen.SetCursor(0, 0);
    EXPECT_EQ(Run("DEVIO.COM", std::string(" ") + c.device).return_code, c.return_code);
    EXPECT_EQ(Row(0).substr(0, 5), (c.shown + std::string(5, ' ')).substr(0, 5));
    const std::string hello = "HELLO\n";
    std::string printed = printer->current;
    for (const std::string& job : printer->jobs) printed += job;
    EXPECT_EQ(printed, c.receiver == "printer" ? hello : "");
    for (auto& [name, peer] : socket_peers)
      EXPECT_EQ(PeerBytes(peer->Join(), name[0] == 'L'), c.receiver == name ? hello : "") << name;
    if (pty_peer) {
      EXPECT_EQ(pty_peer->Join(), c.receiver == "COM1" ? hello : "");
    }
  }
}

TEST_F(PortsTest, DosCharacterFunctionsUseAuxAndPrnThroughThePorts) {
  // 05h prints on PRN, 04h sends on AUX and 03h reads from it: LPT1 the printer or a socket
  // peer, COM1 a socket peer that says "Z".
  for (const bool printer_wired : {true, false}) {
    SCOPED_TRACE(printer_wired ? "LPT1 the printer" : "LPT1 a socket peer");
    const testing::TempDir sockets;
    testing::MessagePeer modem(sockets / "modem", "BZ");
    std::unique_ptr<testing::MessagePeer> cable;
    if (printer_wired) {
      settings().lpt[0] = {PortWiring::kPrinter, ""};
    } else {
      cable = std::make_unique<testing::MessagePeer>(sockets / "cable", "");
      settings().lpt[0] = {PortWiring::kSocket, sockets / "cable"};
    }
    settings().com[0] = {PortWiring::kSocket, sockets / "modem"};
    printer->jobs.clear();
    machine.screen.Fill(Cell{' ', 0x07});
    machine.screen.SetCursor(0, 0);
    EXPECT_EQ(Run("CHARIO.COM").return_code, 0);
    EXPECT_EQ(Row(0).substr(0, 2), "Z ");
    EXPECT_EQ(PeerBytes(modem.Join(), false), "AUX");
    std::string printed = printer->current;
    for (const std::string& job : printer->jobs) printed += job;
    EXPECT_EQ(printed, printer_wired ? "OK\r\n" : "");
    if (cable) {
      EXPECT_EQ(PeerBytes(cable->Join(), true), "OK\r\n");
    }
  }
}

// The program's checks see every byte; the peer checks what it got.
std::string SerialPattern(std::size_t size, bool from_pc) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    const auto low = static_cast<std::uint8_t>(i), high = static_cast<std::uint8_t>(i >> 8);
    bytes[i] = static_cast<char>(from_pc ? (low ^ high) : static_cast<std::uint8_t>(low + high));
  }
  return bytes;
}

TEST_F(PortsTest, SixtyFourKibibytesBothWaysOverAPseudoTerminal) {
  settings().com[0] = {PortWiring::kPty, ""};
  std::string problem;
  ASSERT_TRUE(machine.host_ports.OpenPseudoTerminals(problem)) << problem;
  const int fd = testing::StreamPeer::OpenRaw(machine.host_ports.pty_name(0));
  ASSERT_GE(fd, 0);
  testing::StreamPeer peer(fd, SerialPattern(65536, false), 65536);
  EXPECT_EQ(Run("SERPOLL.COM").return_code, 0);
  const std::string& got = peer.Join();
  EXPECT_EQ(got.size(), 65536u);
  EXPECT_TRUE(got == SerialPattern(65536, true));
  if (peer.last_ms() > peer.first_ms())
    std::printf("COM1 over a pseudo-terminal: %llu bytes/s each way\n",
                static_cast<unsigned long long>(65536000 / (peer.last_ms() - peer.first_ms())));
}

TEST_F(PortsTest, SixtyFourKibibytesBothWaysDrivenByIrq4) {
  settings().com[0] = {PortWiring::kPty, ""};
  std::string problem;
  ASSERT_TRUE(machine.host_ports.OpenPseudoTerminals(problem)) << problem;
  const int fd = testing::StreamPeer::OpenRaw(machine.host_ports.pty_name(0));
  ASSERT_GE(fd, 0);
  testing::StreamPeer peer(fd, SerialPattern(65536, false), 65536);
  EXPECT_EQ(Run("SERIRQ.COM").return_code, 0);
  EXPECT_TRUE(peer.Join() == SerialPattern(65536, true));
  if (peer.last_ms() > peer.first_ms())
    std::printf("COM1 by interrupts: %llu bytes/s each way\n",
                static_cast<unsigned long long>(65536000 / (peer.last_ms() - peer.first_ms())));
}

TEST_F(PortsTest, SixtyFourKibibytesBothWaysOverATtyAtItsSpeed) {
  int master = -1, slave = -1;
  char name[128] = {};
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  // Raw already, so that bytes the peer sends before the run opens the device stay as they are.
  termios t{};
  ASSERT_EQ(::tcgetattr(slave, &t), 0);
  ::cfmakeraw(&t);
  ::tcsetattr(slave, TCSANOW, &t);
  ::close(slave);  // the program's end opens it by name, as a device
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  settings().com[0] = {PortWiring::kDevice, name};
  testing::StreamPeer peer(master, SerialPattern(65536, false), 65536);
  EXPECT_EQ(Run("SERPOLL.COM").return_code, 0);
  EXPECT_TRUE(peer.Join() == SerialPattern(65536, true));
}

TEST_F(PortsTest, NibbleTransferOverLpt1WithAPeerOnASocket) {
  const testing::TempDir sockets;
  const std::string path = sockets / "cable";
  testing::NibblePeer peer(path);
  settings().lpt[0] = {PortWiring::kSocket, path};
  std::string data(3000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + (i >> 5));
  dir.Write("DATA.BIN", data);
  EXPECT_EQ(Run("FTLPT.COM", " /T DATA.BIN").return_code, 0);
  const std::string& got = peer.Join();
  ASSERT_EQ(got.size(), data.size() + 2);
  EXPECT_EQ(static_cast<std::uint8_t>(got[0]) | (static_cast<std::uint8_t>(got[1]) << 8),
            static_cast<int>(data.size()));
  EXPECT_TRUE(got.substr(2) == data);
}

}  // namespace
}  // namespace corvane
