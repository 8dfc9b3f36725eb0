// The BIOS interrupts of the machine (video, keyboard, time, equipment) and DOS's others.
#pragma once

#include <array>

#include "dos/pc.h"

namespace corvane::dos {

void Int10(Pc& pc, Registers& r);
void Int16(Pc& pc, Registers& r);

}  // namespace corvane::dos
