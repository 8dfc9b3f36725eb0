// Terminal capabilities from terminfo (libtinfo), COLORTERM and CORVANE_COLORS.
#include "terminal/term_caps.h"

#include <curses.h>
#include <term.h>

#include <cstdlib>

namespace corvane {

namespace {

bool HasString(const char* name) {
  const char* value = tigetstr(const_cast<char*>(name));
  return value != nullptr && value != reinterpret_cast<const char*>(-1);
}

bool StringIs(const char* name, std::string_view expected) {
  return HasString(name) && tigetstr(const_cast<char*>(name)) == expected;
}

std::string_view Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// A string capability without its padding ($<n>), empty when there is none.
std::string StringCap(const char* name) {
  if (!HasString(name)) return {};
  const std::string_view value = tigetstr(const_cast<char*>(name));
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '$' && i + 1 < value.size() && value[i + 1] == '<') {
      const std::size_t end = value.find('>', i);
      if (end != std::string_view::npos) {
        i = end;
        continue;
      }
    }
    out += value[i];
  }
  return out;
}

}  // namespace

ColourDepth ColourDepthFor(int terminfo_colours, std::string_view colorterm,
                           std::string_view corvane_colors) {
  if (terminfo_colours < 8) return ColourDepth::kNone;
  const bool direct =
      colorterm == "truecolor" || colorterm == "24bit" || terminfo_colours >= 0x1000000;
  if (direct && corvane_colors == "exact") return ColourDepth::kDirect;
  if (terminfo_colours >= 256 || direct) return ColourDepth::k256;
  return ColourDepth::k16;
}

TerminalCaps QueryTerminalCaps(int fd) {
  const std::string_view colorterm = Environment("COLORTERM");
  const std::string_view corvane_colors = Environment("CORVANE_COLORS");
  // NO_COLOR set and not empty turns the colours off, as on a terminal without them.
  const bool no_color = !Environment("NO_COLOR").empty();
  const auto depth = [&](int terminfo_colours) {
    return no_color ? ColourDepth::kNone
                    : ColourDepthFor(terminfo_colours, colorterm, corvane_colors);
  };
  TerminalCaps caps;
  int status = 0;
  TERMINAL* previous = cur_term;
  if (setupterm(nullptr, fd, &status) != OK) {
    cur_term = previous;
    caps.colours = depth(16);
    return caps;
  }
  caps.colours = depth(tigetnum(const_cast<char*>("colors")));
  caps.cursor_shape = HasString("Ss");
  caps.erase_line = HasString("el");
  caps.insert_delete = HasString("ich") && HasString("dch");
  caps.bce = tigetflag(const_cast<char*>("bce")) > 0;
  caps.cursor_addressing = HasString("cup");
  // Only the DEC forms restore the pen with the cursor; the ones that save the position alone
  // are not used.
  caps.scroll_lines = StringIs("indn", "\x1b[%p1%dS") && StringIs("rin", "\x1b[%p1%dT");
  caps.save_restore = StringIs("sc", "\0337") && StringIs("rc", "\0338");
  // Only a pair: a terminal that enters the alternate screen must be able to leave it.
  caps.alternate_on = StringCap("smcup");
  caps.alternate_off = StringCap("rmcup");
  if (caps.alternate_on.empty() || caps.alternate_off.empty()) {
    caps.alternate_on.clear();
    caps.alternate_off.clear();
  }
  TERMINAL* ours = set_curterm(previous);
  del_curterm(ours);
  return caps;
}

}  // namespace corvane
