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
// The video mode and cursor in the BIOS data area, as the screen has them.
void UpdateBiosVideoData(Pc& pc);

}  // namespace corvane::dos
