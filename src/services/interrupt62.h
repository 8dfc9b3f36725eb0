// Interrupt 62h, the screen image services on the 240 x 64 area at the top left of a graphics
// screen: AH = 1 loads an image file onto the screen, 2 saves the area into one, 3 inverts it.
// DS:DX names the file (NUL-terminated) for 1 and 2, and comes back pointing at its NUL. Pixels
// are read and written one at a time through the screen's BIOS pixel operations in whatever
// mode the caller set; files go through the machine's DOS files. Nothing is reported: a file
// that cannot be read draws what it holds, a save that cannot be written leaves no file behind.
#pragma once

#include "platform/vectors.h"

namespace corvane {

// The interrupt's handler; context is the Services.
void Interrupt62(void* context, ServiceRegisters& registers, GuestMemory& memory);

}  // namespace corvane
