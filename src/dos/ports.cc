/*
 * Decodes guest port reads and writes and passes them to the device models, the screen's cursor or
 * the speaker. All timing comes from the host clock: TimerNow turns the time since construction
 * into timer clocks, and HostUsAt goes the other way. Some accesses depend on earlier ones: an
 * index written to the CRTC selects what its data port means, and port 61h together with timer
 * channel 2 decides the tone. Ports not decoded here go to the VGA, which has the last word on
 * served.
 */
#include "dos/ports.h"

#include "dos/memory.h"
#include "platform/machine.h"

namespace corvane::dos {

namespace {

constexpr std::uint32_t kPitHz = ProgrammableTimer::kHz;

// The ports by name, for the trace.
struct NamedPort {
  std::uint16_t port;
  const char* name;
};
// The monochrome (3Bxh) and colour (3Dxh) addresses share names because In and Out treat each pair
// as one port.
constexpr NamedPort kPortNames[] = {
    {0x20, "PIC1 command"},
    {0x21, "PIC1 mask"},
    {0x40, "PIT channel 0"},
    {0x41, "PIT channel 1"},
    {0x42, "PIT channel 2"},
    {0x43, "PIT control"},
    {0x60, "KBC data"},
    {0x61, "system control"},
    {0x64, "KBC status"},
    {0x70, "CMOS index"},
    {0x71, "CMOS data"},
    {0xA0, "PIC2 command"},
    {0xA1, "PIC2 mask"},
    {0x3B4, "CRTC index"},
    {0x3B5, "CRTC data"},
    {0x3BA, "CRT status"},
    {0x3D4, "CRTC index"},
    {0x3D5, "CRTC data"},
    {0x3DA, "CRT status"},
    {0x3C0, "VGA attribute"},
    {0x3C1, "VGA attribute data"},
    {0x3C4, "VGA sequencer index"},
    {0x3C5, "VGA sequencer data"},
    {0x3C6, "VGA DAC mask"},
    {0x3C7, "VGA DAC read index"},
    {0x3C8, "VGA DAC write index"},
    {0x3C9, "VGA DAC data"},
    {0x3CE, "VGA graphics index"},
    {0x3CF, "VGA graphics data"},
};

}  // namespace

const char* PortName(std::uint16_t port) {
  for (const NamedPort& named : kPortNames)
    if (named.port == port) return named.name;
  return nullptr;
}

// cmos and vga are declared before machine_, so they are initialised first and must be given the
// parameter, not the member.
Ports::Ports(Machine& machine, const DosMemory& memory)
    : cmos(machine.clock),
      vga(machine),
      machine_(machine),
      memory_(memory),
      start_us_(machine.clock.NowUs()) {}

// Whole seconds and the rest apart, so that no product overflows.
std::uint64_t Ports::TimerNow() const {
  // 1,500,000 microseconds give 1,193,182 clocks for the whole second and 596,591 for the rest,
  // 1,789,773 in all.
  const std::uint64_t elapsed = machine_.clock.NowUs() - start_us_;
  return elapsed / 1000000u * kPitHz + elapsed % 1000000u * kPitHz / 1000000u;
}

// Rounded up, so that TimerNow has reached clocks at the returned time. For 2 clocks the result is
// 2 microseconds after the start; rounding down would give 1, when TimerNow is still 1.
std::uint64_t Ports::HostUsAt(std::uint64_t clocks) const {
  return start_us_ + clocks / kPitHz * 1000000u +
         (clocks % kPitHz * 1000000u + kPitHz - 1) / kPitHz;
}

// A tone left on would otherwise outlast the ports that control it.
Ports::~Ports() {
  if (tone_hz_ != 0) machine_.speaker().StopTone();
}

std::uint8_t Ports::In(std::uint16_t port, bool& served) {
  const Screen& screen = machine_.screen;
  served = true;
  switch (port) {
    case 0x3DA:
    case 0x3BA:
      // Display enable (bit 0) and vertical retrace (bit 3) change with every read.
      vga.ResetAttributeFlipFlop();
      // Only the lowest bit matters, so the wrap from 255 to 0 keeps the alternation. The first
      // read gives 09h.
      ++status_reads_;
      return (status_reads_ & 1) ? 0x09 : 0x00;
    case 0x3D4:
    case 0x3B4:
      return crtc_index_;
    case 0x3D5:
    case 0x3B5: {
      // The CRTC counts character cells from the top left: row 24, column 79 of 80 columns is 1999
      // (07CFh), read as 07h from register 0Eh and CFh from 0Fh.
      const int position = screen.cursor_row() * screen.columns() + screen.cursor_column();
      switch (crtc_index_) {
        case 0x0A:
          return screen.cursor_start();
        case 0x0B:
          return screen.cursor_end();
        case 0x0E:
          return static_cast<std::uint8_t>(position >> 8);
        case 0x0F:
          return static_cast<std::uint8_t>(position);
        default:
          return 0;
      }
    }
    case 0x61: {
      // Bit 4 toggles with each memory refresh (every 15 microseconds), bit 5 is channel 2's
      // output: programs time short delays with either.
      const std::uint64_t now = TimerNow();
      // 18 timer clocks are about 15 microseconds. Only the low four bits of the last value
      // written read back; bits 6 and 7 are 0.
      return static_cast<std::uint8_t>((port61_ & 0x0F) | ((now / 18) & 1 ? 0x10 : 0) |
                                       (pit.Output(2, now) ? 0x20 : 0));
    }
    case 0x20:
    case 0x21:
    case 0xA0:
    case 0xA1:
      return pic.In(port);
    case 0x40:
    case 0x41:
    case 0x42:
    case 0x43:
      return pit.In(port, TimerNow());
    case 0x70:
    case 0x71:
      // The BIOS equipment byte (40:10h) is fetched at each read, so a change the guest makes
      // there is passed on.
      return cmos.In(port, memory_.Byte(kBiosDataSegment, 0x10));
    case 0x60:
      return keyboard.ReadData();
    case 0x64:
      return keyboard.Status();
    default: {
      std::uint8_t value = 0xFF;
      served = vga.In(port, value);
      return value;
    }
  }
}

void Ports::Out(std::uint16_t port, std::uint8_t value, bool& served) {
  Screen& screen = machine_.screen;
  served = true;
  switch (port) {
    case 0x3D4:
    case 0x3B4:
      crtc_index_ = value;
      return;
    case 0x3D5:
    case 0x3B5: {
      int position = screen.cursor_row() * screen.columns() + screen.cursor_column();
      switch (crtc_index_) {
        case 0x0A:
          // Each register holds one end of the cursor shape, so the other end is passed back
          // unchanged.
          screen.SetCursorShape(value, screen.cursor_end());
          return;
        case 0x0B:
          screen.SetCursorShape(screen.cursor_start(), value);
          return;
        case 0x0E:
          position = (position & 0xFF) | (value << 8);
          break;
        case 0x0F:
          position = (position & 0xFF00) | value;
          break;
        default:
          return;
      }
      if (position < screen.columns() * screen.rows())
        screen.SetCursor(position / screen.columns(), position % screen.columns());
      return;
    }
    case 0x40:
    case 0x41:
    case 0x42:
    case 0x43:
      // The timer must take the write first, since UpdateSpeaker reads the period of channel 2
      // from it.
      pit.Out(port, value, TimerNow());
      if (port == 0x42 || port == 0x43) UpdateSpeaker();
      return;
    case 0x61:
      port61_ = value;
      UpdateSpeaker();
      return;
    case 0x20:
    case 0x21:
    case 0xA0:
    case 0xA1:
      pic.Out(port, value);
      return;
    case 0x70:
    case 0x71:
      cmos.Out(port, value);
      return;
    case 0x60:
      keyboard.WriteData(value);
      return;
    case 0x64:
      keyboard.WriteCommand(value);
      return;
    default:
      served = vga.Out(port, value);
      return;
  }
}

void Ports::UpdateSpeaker() {
  // The speaker sounds the timer's square wave when the gate (bit 0) and the data bit (bit 1)
  // of port 61h are both set.
  std::uint32_t hz = 0;
  // A period of 1193 gives 1000 Hz. Zero stands for silence.
  if ((port61_ & 3) == 3) hz = kPitHz / pit.period(2);
  // Writes that leave the pitch alone, such as control words for other channels, do not restart
  // the tone.
  if (hz == tone_hz_) return;
  tone_hz_ = hz;
  if (hz == 0)
    machine_.speaker().StopTone();
  else
    machine_.speaker().StartTone(hz);
}

}  // namespace corvane::dos
