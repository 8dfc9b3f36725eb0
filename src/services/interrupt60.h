// Interrupt 60h: the version text, a framed line input, the save and restore of the 40 x 8
// text area at the top left, frames, a pick list and a message box with a beep. Screen
// positions count from 0; each character goes through the console at a placed cursor, in the
// current colour.
#pragma once

#include <cstdint>

#include "platform/guest_memory.h"
#include "platform/vectors.h"

namespace corvane {

class Console;

// The handler installed on interrupt 60h; context is the Services.
void Interrupt60(void* context, ServiceRegisters& registers, GuestMemory& memory);

// Draws a frame with corners (top, left) and (bottom, right): single line for style 0, double
// for any other. The pieces go in a fixed order, starting with the top edge left to right and
// going round clockwise, so that a corner on the screen's last cell scrolls it before the rest
// is drawn; the inside is left alone.
void DrawFrame(Console& console, int top, int left, int bottom, int right, std::uint8_t style);

}  // namespace corvane
