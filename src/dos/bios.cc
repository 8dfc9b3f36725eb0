// The ROM's interrupts besides video: keyboard (16h), time (1Ah), equipment and memory size
// (11h, 12h), the timer tick (08h), the system services (15h), printer (17h), and DOS's others:
// INT 20h, 23h and 24h with their defaults, 27h, 28h, 29h, and INT 2Fh and 33h answered "not
// installed". A vector without an entry here returns at once.
#include "dos/bios.h"

#include "dos/services.h"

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

void Serial(Pc&, Registers& r) { r.set_ah(0x80); }  // 14h: timed out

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

void Printer(Pc& pc, Registers& r) {  // 17h
  if (r.ah() == 0x00) {
    const std::uint8_t ch = r.al();
    std::uint32_t done = 0;
    pc.machine.files.Write(DosFiles::kPrinterHandle, &ch, 1, done);
  }
  r.set_ah(0x90);  // selected, not busy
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
