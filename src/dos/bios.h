// The BIOS interrupts of the machine (video, keyboard, time, equipment) and DOS's others.
#pragma once

#include <array>

#include "dos/pc.h"

namespace corvane::dos {

void Int10(Pc& pc, Registers& r);
void Int16(Pc& pc, Registers& r);
// The equipment word (40:10h, INT 11h): the video adapter's mode, no coprocessor, and the serial
// and parallel ports present.
std::uint16_t EquipmentWord(Pc& pc);
// The video mode, the screen's size and the cursor in the BIOS data area, as the screen has
// them.
void UpdateBiosVideoData(Pc& pc);

// One byte through a serial or parallel port as INT 14h (01h, 02h) and INT 17h (00h) move it,
// with the BIOS's waits: a port not ready makes the call in progress wait in the ROM and be
// made again (kWaiting: return at once), until it is ready or timeout_seconds have passed.
enum class PortResult : std::uint8_t { kDone, kWaiting, kTimedOut };
// DTR and RTS on, then DSR, CTS and an empty THR, and the byte sent.
PortResult SendSerial(Pc& pc, Registers& r, Uart& uart, std::uint8_t timeout_seconds,
                      std::uint8_t byte);
// DTR on, then DSR and a byte: the byte and the line status before it was taken.
PortResult ReceiveSerial(Pc& pc, Registers& r, Uart& uart, std::uint8_t timeout_seconds,
                         std::uint8_t& byte, std::uint8_t& status);
// The byte on the data lines, a wait while the printer is busy, then the strobe.
PortResult PrintByte(Pc& pc, Registers& r, ParallelPort& port, std::uint8_t timeout_seconds,
                     std::uint8_t byte);
// The BIOS's time-outs of the serial and parallel ports, in seconds (40:7Ch, 40:78h).
std::uint8_t SerialTimeoutOf(Pc& pc, int index);
std::uint8_t PrinterTimeoutOf(Pc& pc, int index);

// The text modes programs see: 80 columns and the terminal's rows, 24 to 50 (the EGA and VGA
// 25-, 28-, 43- and 50-line modes); rows past 50 stay blank.
constexpr ScreenLimits kDosTextLimits = {80, 80, 24, 50};
// What a program's own set of a text mode of these columns (80, or 40 in modes 0 and 1) gives,
// as a VGA does: 25 rows, but 24 on a terminal of fewer, so that nothing it writes is off the
// screen.
ScreenLimits ModeSetLimits(const Screen& screen, int columns);

}  // namespace corvane::dos
