// Terminal capabilities from terminfo (libtinfo) and COLORTERM.
#include "platform/term_caps.h"

#include <curses.h>
#include <term.h>

#include <cstdlib>

namespace corvane {

// COLORTERM is checked first and wins over terminfo; the thresholds then run from high to low, so
// 88 colours give k16 and -1 gives kNone.
ColourDepth ColourDepthFor(int terminfo_colours, std::string_view colorterm) {
  if (colorterm == "truecolor" || colorterm == "24bit") return ColourDepth::kDirect;
  if (terminfo_colours >= 0x1000000) return ColourDepth::kDirect;
  if (terminfo_colours >= 256) return ColourDepth::k256;
  if (terminfo_colours >= 8) return ColourDepth::k16;
  return ColourDepth::kNone;
}

TerminalCaps QueryTerminalCaps(int fd) {
  const char* colorterm = std::getenv("COLORTERM");
  const std::string_view colorterm_view = colorterm != nullptr ? colorterm : "";
  TerminalCaps caps;
  int status = 0;
  TERMINAL* previous = cur_term;
  // With a status pointer, setupterm returns an error instead of printing a message and exiting.
  if (setupterm(nullptr, fd, &status) != OK) {
    cur_term = previous;
    caps.colours = ColourDepthFor(16, colorterm_view);
    return caps;
  }
  caps.colours = ColourDepthFor(tigetnum(const_cast<char*>("colors")), colorterm_view);
  const char* shape = tigetstr(const_cast<char*>("Ss"));
  // tigetstr gives null for an absent capability and -1 for a name that is not a string
  // capability.
  caps.cursor_shape = shape != nullptr && shape != reinterpret_cast<const char*>(-1);
  // set_curterm returns the entry it replaces, here the one setupterm made, so that one is freed
  // and the caller's stays current.
  TERMINAL* ours = set_curterm(previous);
  del_curterm(ours);
  return caps;
}

}  // namespace corvane
