// Interrupt 61h: a byte and a flag kept for callers, the cursor's shape and position, beeps,
// notes and dial tones on the speaker, and a status line with the date, the time and the
// keyboard locks.
#pragma once

#include "platform/guest_memory.h"
#include "platform/vectors.h"

namespace corvane {

// The handler installed on interrupt 61h; context is the Services.
void Interrupt61(void* context, ServiceRegisters& registers, GuestMemory& memory);

}  // namespace corvane
