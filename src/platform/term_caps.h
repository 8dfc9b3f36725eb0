// What the live terminal can show, as far as the renderer cares: its colour depth, whether it
// takes the cursor-shape sequence, and whether to draw monochrome attributes. Terminfo is read
// only for these; everything else the renderer writes is plain ECMA-48 / VT100.
#pragma once

#include <cstdint>
#include <string_view>

namespace corvane {

enum class ColourDepth : std::uint8_t { kNone, k16, k256, kDirect };

struct TerminalCaps {
  ColourDepth colours = ColourDepth::kDirect;
  bool cursor_shape = false;  // ESC [ n q sets the cursor shape
  bool mono = false;          // draw the monochrome attributes whatever the video mode
};

// The colour depth for a terminfo "colors" number (negative when absent) and the COLORTERM
// variable ("truecolor" or "24bit" mean direct colour).
ColourDepth ColourDepthFor(int terminfo_colours, std::string_view colorterm);

// Reads terminfo for TERM on fd and COLORTERM. An unknown or missing TERM gives 16 colours and
// no cursor shape.
TerminalCaps QueryTerminalCaps(int fd);

}  // namespace corvane
