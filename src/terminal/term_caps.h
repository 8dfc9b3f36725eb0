// What the live terminal can show, as far as the renderer cares: its colours, whether it takes
// the cursor-shape sequence, which erase, insert, delete, scroll and save / restore sequences it
// has, and whether to draw monochrome attributes. Terminfo is read only for these; the sequences
// the renderer writes are plain ECMA-48 / VT100.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

// kNone: no colours (monochrome attributes); k16 and k256: the terminal's own 16 colours;
// kDirect: exact 24-bit CGA colours (asked for with CORVANE_COLORS=exact on a direct-colour
// terminal).
enum class ColourDepth : std::uint8_t { kNone, k16, k256, kDirect };

struct TerminalCaps {
  ColourDepth colours = ColourDepth::kDirect;
  bool cursor_shape = false;      // ESC [ n q sets the cursor shape
  bool mono = false;              // draw the monochrome attributes whatever the video mode
  bool erase_line = false;        // ESC [ K erases to the end of the line
  bool insert_delete = false;     // ESC [ n @ and ESC [ n P insert and delete characters
  bool bce = false;               // erased cells take the current background colour
  bool scroll_lines = false;      // ESC [ n S and ESC [ n T scroll the region by n lines
  bool save_restore = false;      // ESC 7 / ESC 8 save and restore the cursor with its pen
  bool cursor_addressing = true;  // the terminal can position the cursor at all
  // terminfo smcup / rmcup: to the terminal's alternate screen and back (empty: it has none).
  std::string alternate_on = {}, alternate_off = {};
};

// The colour depth for a terminfo "colors" number (negative when absent), the COLORTERM variable
// ("truecolor" or "24bit" mean direct colour) and CORVANE_COLORS ("exact" asks for the CGA
// colours where the terminal has direct colour). COLORTERM never gives colours to a terminal
// whose terminfo has none.
ColourDepth ColourDepthFor(int terminfo_colours, std::string_view colorterm,
                           std::string_view corvane_colors = {});

// Reads terminfo for TERM on fd, COLORTERM, CORVANE_COLORS and NO_COLOR (set and not empty: no
// colours, whatever the others say). An unknown or missing TERM gives 16 colours, no cursor
// shape and today's VT100 forms only.
TerminalCaps QueryTerminalCaps(int fd);

}  // namespace corvane
