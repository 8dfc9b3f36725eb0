// The ROM's interrupts besides video: keyboard (16h), time (1Ah), equipment and memory size
// (11h, 12h), the timer tick (08h), the system services (15h), the serial ports (14h), the
// printers (17h), and DOS's others:
// INT 20h, 23h and 24h with their defaults, 27h, 28h, 29h, and INT 2Fh and 33h answered "not
// installed". A vector without an entry here returns at once.
#include "dos/bios.h"

#include <unistd.h>

#include <iterator>

#include "dos/services.h"
#include "platform/clock.h"

namespace corvane::dos {

namespace {

std::uint8_t Bcd(int value) {
  return static_cast<std::uint8_t>(((value / 10) << 4) | (value % 10));
}

void Timer(Pc& pc, Registers& r) {  // 08h: IRQ 0
  pc.set_ticks(pc.ticks() + 1);
  // The program's INT 1Ch runs before the EOI, as on the AT.
  if (!pc.vectors.IsStub(0x1C))
    pc.CallGuestHandler(r, 0x1C, Pc::kInterruptTailOffset);
  else
    pc.EndOfInterrupt(0);
}

void KeyboardInterrupt(Pc& pc, Registers& r) { pc.EnterRom(r, Pc::kKeyboardOffset); }  // 09h

void Equipment(Pc& pc, Registers& r) { r.ax = pc.memory.Word(kBiosDataSegment, 0x10); }  // 11h

void MemorySize(Pc&, Registers& r) { r.ax = 640; }  // 12h

void Disk(Pc&, Registers& r) {  // 13h: no BIOS disks
  r.set_ah(0x01);
  r.set_flag(Registers::kCarry, true);
}

// The waits of INT 14h and 17h: a call that finds its port not ready is made again until the
// port is ready or the BIOS's time-out (40:78h for printers, 40:7Ch for serial ports, in
// seconds) has passed. The host line sets the time, so the time-outs are the host's.
struct PortWait final : Pc::GroupState {
  bool active = false;  // a wait is under way, for this call:
  std::uint8_t vector = 0;
  std::uint16_t ax = 0, dx = 0;
  std::uint64_t deadline_ms = 0;
};

// Waits: true when ready() holds; false once the time-out has passed; else the call is made
// again (the wait goes on) and the caller returns at once, leaving retried set.
template <typename Ready>
bool WaitReady(Pc& pc, Registers& r, std::uint8_t timeout_seconds, bool& retried, Ready ready) {
  retried = false;
  PortWait& wait = pc.group_state<PortWait>();
  if (!wait.active || wait.vector != pc.serving() || wait.ax != r.ax || wait.dx != r.dx) {
    wait.active = true;
    wait.vector = pc.serving();
    wait.ax = r.ax;
    wait.dx = r.dx;
    wait.deadline_ms = MonotonicMs() + timeout_seconds * 1000ull;
  }
  // A short wait is made here: most ends come within a character's time.
  for (int spin = 0; spin < 50; ++spin) {
    if (ready()) {
      wait.active = false;
      return true;
    }
    if (MonotonicMs() >= wait.deadline_ms) {
      wait.active = false;
      return false;
    }
    ::usleep(100);
  }
  retried = true;
  pc.RetryPortWait(r);
  return false;
}

}  // namespace

std::uint8_t SerialTimeoutOf(Pc& pc, int index) {
  return pc.memory.Byte(kBiosDataSegment, static_cast<std::uint16_t>(0x7C + index));
}

std::uint8_t PrinterTimeoutOf(Pc& pc, int index) {
  return pc.memory.Byte(kBiosDataSegment, static_cast<std::uint16_t>(0x78 + index));
}

PortResult SendSerial(Pc& pc, Registers& r, Uart& uart, std::uint8_t timeout_seconds,
                      std::uint8_t byte) {
  uart.Out(4, static_cast<std::uint8_t>((uart.In(4) & 0x1C) | 0x03));
  bool retried = false;
  const bool ready = WaitReady(pc, r, timeout_seconds, retried,
                               [&] { return (uart.In(6) & 0x30) == 0x30 && (uart.In(5) & 0x20); });
  if (retried) return PortResult::kWaiting;
  if (!ready) return PortResult::kTimedOut;
  uart.Out(0, byte);
  return PortResult::kDone;
}

PortResult ReceiveSerial(Pc& pc, Registers& r, Uart& uart, std::uint8_t timeout_seconds,
                         std::uint8_t& byte, std::uint8_t& status) {
  uart.Out(4, static_cast<std::uint8_t>((uart.In(4) & 0x1C) | 0x01));
  bool retried = false;
  const bool ready = WaitReady(pc, r, timeout_seconds, retried,
                               [&] { return (uart.In(6) & 0x20) && (uart.In(5) & 0x01); });
  if (retried) return PortResult::kWaiting;
  if (!ready) return PortResult::kTimedOut;
  status = uart.In(5);
  byte = uart.In(0);
  return PortResult::kDone;
}

PortResult PrintByte(Pc& pc, Registers& r, ParallelPort& port, std::uint8_t timeout_seconds,
                     std::uint8_t byte) {
  port.Out(0, byte);
  bool retried = false;
  const bool ready =
      WaitReady(pc, r, timeout_seconds, retried, [&] { return (port.In(1) & 0x80) != 0; });
  if (retried) return PortResult::kWaiting;
  if (!ready) return PortResult::kTimedOut;
  const std::uint8_t control = port.control() & 0x3E;
  port.Out(2, static_cast<std::uint8_t>(control | 0x01));
  port.Out(2, control);
  return PortResult::kDone;
}

namespace {

Uart* SerialPort(Pc& pc, const Registers& r) {
  if (r.dx >= 4) return nullptr;
  return pc.port_devices.SerialAt(
      pc.memory.Word(kBiosDataSegment, static_cast<std::uint16_t>(2 * r.dx)));
}

void SerialStatus(Uart& uart, Registers& r) {
  r.set_ah(uart.In(5));
  r.set_al(uart.In(6));
}

void SetDivisor(Uart& uart, std::uint16_t divisor, std::uint8_t lcr) {
  uart.Out(3, 0x80);
  uart.Out(0, static_cast<std::uint8_t>(divisor));
  uart.Out(1, static_cast<std::uint8_t>(divisor >> 8));
  uart.Out(3, lcr);
  uart.Out(1, 0);  // no interrupts
}

void Serial(Pc& pc, Registers& r) {  // 14h
  Uart* uart = SerialPort(pc, r);
  if (!uart) {
    if (r.ah() <= 0x05) r.set_ah(0x80);  // no such port: timed out
    return;
  }
  switch (r.ah()) {
    case 0x00: {  // AL: baud (bits 7-5), parity (4-3), stop bits (2), word length (1-0)
      static constexpr std::uint16_t kDivisors[] = {1047, 768, 384, 192, 96, 48, 24, 12};
      SetDivisor(*uart, kDivisors[r.al() >> 5], r.al() & 0x1F);
      SerialStatus(*uart, r);
      return;
    }
    case 0x01: {  // send AL
      const PortResult result = SendSerial(pc, r, *uart, SerialTimeoutOf(pc, r.dx), r.al());
      if (result == PortResult::kWaiting) return;
      r.set_ah(static_cast<std::uint8_t>(uart->In(5) | (result == PortResult::kDone ? 0 : 0x80)));
      return;
    }
    case 0x02: {  // receive into AL
      std::uint8_t byte = 0, status = 0;
      const PortResult result =
          ReceiveSerial(pc, r, *uart, SerialTimeoutOf(pc, r.dx), byte, status);
      if (result == PortResult::kWaiting) return;
      if (result == PortResult::kTimedOut) {
        r.set_ah(static_cast<std::uint8_t>(uart->In(5) | 0x80));
        return;
      }
      r.set_al(byte);
      r.set_ah(status & 0x1E);
      return;
    }
    case 0x03:
      SerialStatus(*uart, r);
      return;
    case 0x04: {  // extended: AL break, BH parity, BL stop bits, CH word length, CL baud
      // Baud 0-8: 110 to 19,200 as the extended BIOS has them; 9-11: 38,400, 57,600, 115,200.
      static constexpr std::uint16_t kDivisors[] = {1047, 768, 384, 192, 96, 48,
                                                    24,   12,  6,   3,   2,  1};
      static constexpr std::uint8_t kParity[] = {0x00, 0x08, 0x18, 0x28, 0x38};
      if (r.cl() >= std::size(kDivisors) || r.bh() > 4 || r.bl() > 1 || r.ch() > 3) {
        r.set_ah(0x80);
        return;
      }
      const auto lcr =
          static_cast<std::uint8_t>(r.ch() | (r.bl() << 2) | kParity[r.bh()] | (r.al() ? 0x40 : 0));
      SetDivisor(*uart, kDivisors[r.cl()], lcr);
      SerialStatus(*uart, r);
      return;
    }
    case 0x05:  // extended control: AL 0 reads the modem control register into BL, 1 writes it
      if (r.al() == 0x00) {
        r.set_bl(uart->In(4));
      } else if (r.al() == 0x01) {
        uart->Out(4, r.bl() & 0x1F);
      }
      SerialStatus(*uart, r);
      return;
    default:
      pc.unserved = true;
  }
}

void System(Pc&, Registers& r) {  // 15h
  switch (r.ah()) {
    case 0x4F:  // keyboard intercept: the scan code stands
      r.set_flag(Registers::kCarry, true);
      return;
    case 0x90:  // device busy, interrupt complete: nothing to do
    case 0x91:
      r.set_ah(0);
      r.set_flag(Registers::kCarry, false);
      return;
    case 0x88:
      r.ax = 0;  // no extended memory
      r.set_flag(Registers::kCarry, false);
      return;
    default:
      break;
  }
  r.set_ah(0x86);
  r.set_flag(Registers::kCarry, true);
}

// The BIOS's printer status: the status register with ACK and ERROR turned to read 1 when
// active, the low bits cleared; bit 0 for a time-out.
std::uint8_t PrinterStatus(ParallelPort& port) {
  return static_cast<std::uint8_t>((port.In(1) & 0xF8) ^ 0x48);
}

void Printer(Pc& pc, Registers& r) {  // 17h
  if (r.dx >= 3) return;
  const std::uint16_t base =
      pc.memory.Word(kBiosDataSegment, static_cast<std::uint16_t>(0x08 + 2 * r.dx));
  ParallelPort* port = pc.port_devices.ParallelAt(base);
  if (!port) return;  // no such printer: nothing changes
  switch (r.ah()) {
    case 0x00: {  // print AL
      const PortResult result = PrintByte(pc, r, *port, PrinterTimeoutOf(pc, r.dx), r.al());
      if (result == PortResult::kWaiting) return;
      if (result == PortResult::kTimedOut) {
        r.set_ah(static_cast<std::uint8_t>((PrinterStatus(*port) & 0xF8) | 0x01));
        return;
      }
      r.set_ah(PrinterStatus(*port));
      return;
    }
    case 0x01: {  // initialise: INIT low a moment, selected
      const std::uint8_t irq = port->control() & 0x10;
      port->Out(2, static_cast<std::uint8_t>(0x08 | irq));
      ::usleep(100);
      port->Out(2, static_cast<std::uint8_t>(0x0C | irq));
      r.set_ah(PrinterStatus(*port));
      return;
    }
    case 0x02:
      r.set_ah(PrinterStatus(*port));
      return;
    default:
      pc.unserved = true;
  }
}

void Time(Pc& pc, Registers& r) {  // 1Ah
  switch (r.ah()) {
    case 0x00: {
      const std::uint32_t ticks = pc.ticks();
      r.cx = static_cast<std::uint16_t>(ticks >> 16);
      r.dx = static_cast<std::uint16_t>(ticks);
      r.set_al(pc.memory.Byte(kBiosDataSegment, 0x70));
      pc.memory.SetByte(kBiosDataSegment, 0x70, 0);
      return;
    }
    case 0x01:
      pc.set_ticks((static_cast<std::uint32_t>(r.cx) << 16) | r.dx);
      return;
    case 0x02: {
      const DosTime time = pc.machine.clock.Time();
      r.set_ch(Bcd(time.hour));
      r.set_cl(Bcd(time.minute));
      r.set_dh(Bcd(time.second));
      r.set_dl(0);
      r.set_flag(Registers::kCarry, false);
      return;
    }
    case 0x04: {
      const DosDate date = pc.machine.clock.Date();
      r.set_ch(Bcd(date.year / 100));
      r.set_cl(Bcd(date.year % 100));
      r.set_dh(Bcd(date.month));
      r.set_dl(Bcd(date.day));
      r.set_flag(Registers::kCarry, false);
      return;
    }
    case 0x03:
    case 0x05:
      r.set_flag(Registers::kCarry, false);
      return;
    default:
      pc.unserved = true;
  }
}

void Terminate(Pc& pc, Registers& r) { pc.EndProgram(r, 0, EndKind::kNormal); }  // 20h

void Break(Pc& pc, Registers& r) { pc.EndProgram(r, 0, EndKind::kBreak); }  // 23h

void CriticalError(Pc&, Registers& r) { r.set_al(3); }  // 24h: fail the call

void KeepResident(Pc& pc, Registers& r) {  // 27h: DX bytes of the program stay
  pc.EndResident(r, 0, static_cast<std::uint16_t>((r.dx + 15u) / 16u));
}

void FastOutput(Pc& pc, Registers& r) { ConsoleOut(pc, r.al()); }  // 29h

void Multiplex(Pc& pc, Registers& r) {  // 2Fh: nothing installed
  if (r.al() == 0x00 || r.ax == 0x1600 || r.ax == 0x4300)
    r.set_al(0);
  else
    pc.unserved = true;
}

void Mouse(Pc&, Registers& r) {  // 33h: no mouse driver
  if (r.ax == 0) r.bx = 0;
  r.ax = 0;
}

void Nothing(Pc&, Registers&) {}

void Idle(Pc& pc, Registers&) { pc.NoteIdlePoll(); }  // 28h: DOS is idle

constexpr ServiceEntry kInterrupts[] = {
    {0x05, &Nothing},       {0x08, &Timer},        {0x09, &KeyboardInterrupt},
    {0x10, &Int10},         {0x11, &Equipment},    {0x12, &MemorySize},
    {0x13, &Disk},          {0x14, &Serial},       {0x15, &System},
    {0x16, &Int16},         {0x17, &Printer},      {0x1A, &Time},
    {0x1B, &Nothing},       {0x1C, &Nothing},      {0x20, &Terminate},
    {0x21, &Int21},         {0x22, &Nothing},      {0x23, &Break},
    {0x24, &CriticalError}, {0x27, &KeepResident}, {0x28, &Idle},
    {0x29, &FastOutput},    {0x2A, &Nothing},      {0x2F, &Multiplex},
    {0x33, &Mouse},
};

}  // namespace

std::uint16_t EquipmentWord(Pc& pc) {
  // Bits 4-5: the initial video mode (10b colour 80 x 25, 11b monochrome); bits 9-11: the
  // serial ports; bits 14-15: the printers; bit 1: a coprocessor, when the core has one. No
  // diskettes.
  const bool mono = pc.machine.screen.video_mode() == Screen::kMonoMode;
  const std::size_t serial = pc.port_devices.SerialBases().size();
  const std::size_t parallel = pc.port_devices.ParallelBases().size();
  return static_cast<std::uint16_t>((mono ? 0x0030 : 0x0020) | (serial << 9) | (parallel << 14) |
                                    (pc.cpu().has_coprocessor() ? 0x0002 : 0));
}

void Int16(Pc& pc, Registers& r) {
  Keyboard& keyboard = pc.machine.keyboard;
  switch (r.ah()) {
    case 0x00:
    case 0x10: {
      if (!keyboard.KeyPending()) return pc.Retry(r, true);
      std::uint16_t key = pc.TakeKey();
      // The old read gives extended keys' E0h prefix as 0.
      if (r.ah() == 0x00 && (key & 0xFF) == 0xE0 && (key >> 8) != 0) key &= 0xFF00;
      r.ax = key;
      return;
    }
    case 0x01:
    case 0x11: {
      const bool waiting = pc.KeyWaiting();
      if (!waiting) pc.NoteIdlePoll();
      r.set_flag(Registers::kZero, !waiting);
      if (waiting) r.ax = keyboard.Peek();
      return;
    }
    case 0x02:
      r.set_al(keyboard.shift_state());
      return;
    case 0x12:
      r.set_al(keyboard.shift_state());
      r.set_ah(pc.bios_keyboard.ExtendedShiftState());
      return;
    case 0x03:
      return;
    case 0x05:
      r.set_al(pc.bios_keyboard.Store(r.cx) ? 0 : 1);
      return;
    default:
      pc.unserved = true;
  }
}

std::span<const ServiceEntry> RomInterrupts() { return kInterrupts; }

}  // namespace corvane::dos
