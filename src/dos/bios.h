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

// The text modes programs see: 80 columns and the terminal's rows, 24 to 50 (the EGA and VGA
// 25-, 28-, 43- and 50-line modes); rows past 50 stay blank.
constexpr ScreenLimits kDosTextLimits = {80, 80, 24, 50};
// What a program's own set of a text mode of these columns (80, or 40 in modes 0 and 1) gives,
// as a VGA does: 25 rows, but 24 on a terminal of fewer, so that nothing it writes is off the
// screen.
ScreenLimits ModeSetLimits(const Screen& screen, int columns);

}  // namespace corvane::dos
