// The child's terminal: libvterm interprets the child's output; its cells are copied onto the
// PC screen, and key words go back to the child through libvterm's keyboard encoder, so the keys
// follow the modes the child set.
#include "programs/child_terminal.h"

#include <vterm.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/cp437.h"
#include "platform/pc_colours.h"
#include "platform/screen.h"

namespace corvane {

namespace {

// A PC colour 0-15 as the ANSI palette index the emulator knows it by.
int AnsiIndex(std::uint8_t pc) { return kPcAnsiOrder[pc & 7] | (pc & 8); }

// The extended keys (by scan code) the child gets as terminal keys, with their modifiers.
struct ExtendedKey {
  std::uint8_t scan;
  VTermKey key;
  VTermModifier mod;
};
constexpr VTermModifier kNone = VTERM_MOD_NONE, kShift = VTERM_MOD_SHIFT, kCtrl = VTERM_MOD_CTRL,
                        kAlt = VTERM_MOD_ALT;
// The macro adds n to an enumerator, which gives an int in C++, hence the cast.
constexpr VTermKey Function(int n) { return static_cast<VTermKey>(VTERM_KEY_FUNCTION(n)); }

// Scan code, key, modifiers.
constexpr ExtendedKey kExtendedKeys[] = {
    {0x48, VTERM_KEY_UP, kNone},     {0x50, VTERM_KEY_DOWN, kNone},
    {0x4B, VTERM_KEY_LEFT, kNone},   {0x4D, VTERM_KEY_RIGHT, kNone},
    {0x47, VTERM_KEY_HOME, kNone},   {0x4F, VTERM_KEY_END, kNone},
    {0x49, VTERM_KEY_PAGEUP, kNone}, {0x51, VTERM_KEY_PAGEDOWN, kNone},
    {0x52, VTERM_KEY_INS, kNone},    {0x53, VTERM_KEY_DEL, kNone},
    {0x8D, VTERM_KEY_UP, kCtrl},     {0x91, VTERM_KEY_DOWN, kCtrl},
    {0x73, VTERM_KEY_LEFT, kCtrl},   {0x74, VTERM_KEY_RIGHT, kCtrl},
    {0x77, VTERM_KEY_HOME, kCtrl},   {0x75, VTERM_KEY_END, kCtrl},
    {0x84, VTERM_KEY_PAGEUP, kCtrl}, {0x76, VTERM_KEY_PAGEDOWN, kCtrl},
    {0x92, VTERM_KEY_INS, kCtrl},    {0x93, VTERM_KEY_DEL, kCtrl},
    {0x98, VTERM_KEY_UP, kAlt},      {0xA0, VTERM_KEY_DOWN, kAlt},
    {0x9B, VTERM_KEY_LEFT, kAlt},    {0x9D, VTERM_KEY_RIGHT, kAlt},
    {0x97, VTERM_KEY_HOME, kAlt},    {0x9F, VTERM_KEY_END, kAlt},
    {0x99, VTERM_KEY_PAGEUP, kAlt},  {0xA1, VTERM_KEY_PAGEDOWN, kAlt},
    {0xA2, VTERM_KEY_INS, kAlt},     {0xA3, VTERM_KEY_DEL, kAlt},
    {0x0F, VTERM_KEY_TAB, kShift},   {0x94, VTERM_KEY_TAB, kCtrl},
    {0xA5, VTERM_KEY_TAB, kAlt},     {0xA6, VTERM_KEY_ENTER, kAlt},
    {0x01, VTERM_KEY_ESCAPE, kAlt},  {0x0E, VTERM_KEY_BACKSPACE, kAlt},
    {0x85, Function(11), kNone},     {0x86, Function(12), kNone},
    {0x87, Function(11), kShift},    {0x88, Function(12), kShift},
    {0x89, Function(11), kCtrl},     {0x8A, Function(12), kCtrl},
    {0x8B, Function(11), kAlt},      {0x8C, Function(12), kAlt},
};

// The characters of the main block by scan code (US layout), for Alt with a key.
constexpr std::array<char, 0x36> kMainKeyChars = {
    0,   0,   '1', '2', '3',  '4', '5', '6',  '7', '8', '9', '0', '-', '=', 0,   0,   'q', 'w',
    'e', 'r', 't', 'y', 'u',  'i', 'o', 'p',  '[', ']', 0,   0,   'a', 's', 'd', 'f', 'g', 'h',
    'j', 'k', 'l', ';', '\'', '`', 0,   '\\', 'z', 'x', 'c', 'v', 'b', 'n', 'm', ',', '.', '/'};

// The palette table used by AnsiIndex is applied here in the opposite direction, so a colour
// survives the round trip only while that table is its own inverse.
std::uint8_t PcColourOf(const VTermScreen* screen, VTermColor colour, bool background) {
  if (VTERM_COLOR_IS_INDEXED(&colour) && colour.indexed.idx < 16) {
    const std::uint8_t index = colour.indexed.idx;
    const std::uint8_t pc = static_cast<std::uint8_t>(kPcAnsiOrder[index & 7] | (index & 8));
    // The background has no intensity bit (bit 7 of the attribute blinks).
    return background ? static_cast<std::uint8_t>(pc & 7) : pc;
  }
  // Palette entries from 16 up and direct colours are matched by their RGB value. colour is a
  // by-value copy, so converting it in place leaves the caller's cell alone.
  vterm_screen_convert_color_to_rgb(screen, &colour);
  return NearestPcColour(colour.rgb.red, colour.rgb.green, colour.rgb.blue, background);
}

// Encodes at most three bytes, so cp must not exceed U+FFFF. U+2588, for example, becomes E2 96
// 88.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

// Takes the palette entry with the smallest squared RGB distance; on a tie the lower index wins,
// because the comparison is strict. A background is matched against the first 8 colours, as its
// attribute field has three bits.
std::uint8_t NearestPcColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                             bool background) {
  const int count = background ? 8 : 16;
  int best = 0;
  long best_distance = LONG_MAX;
  for (int i = 0; i < count; ++i) {
    const Rgb& c = kCgaColours[static_cast<std::size_t>(i)];
    const long dr = red - c.red, dg = green - c.green, db = blue - c.blue;
    const long distance = dr * dr + dg * dg + db * db;
    if (distance < best_distance) {
      best_distance = distance;
      best = i;
    }
  }
  return static_cast<std::uint8_t>(best);
}

struct ChildTerminal::Callbacks {
  // Libvterm holds back what changed (damage merged, scrolls added up) until a flush, then
  // reports the scroll and the changed rectangle, whose cells are read at once.
  static int Damage(VTermRect rect, void* user) {
    static_cast<ChildTerminal*>(user)->CopyCells(rect.start_row, rect.end_row, rect.start_col,
                                                 rect.end_col);
    return 1;
  }
  // Rows scrolled (or cells moved): the PC screen scrolls too, so the live terminal can replay
  // the scroll instead of painting every row. The destination is read again all the same, so
  // the screen never rests on damage libvterm moved along with the rows (it does not for every
  // shape of scroll).
  static int MoveRect(VTermRect dest, VTermRect src, void* user) {
    auto* self = static_cast<ChildTerminal*>(user);
    Screen& screen = self->screen_;
    const int lines = src.start_row - dest.start_row;
    const bool rows = dest.start_col == 0 && dest.end_col == self->columns_ && src.start_col == 0 &&
                      src.end_col == self->columns_ && lines != 0;
    if (rows && screen.scrolls().size() < static_cast<std::size_t>(self->rows_)) {
      if (lines > 0)
        screen.ScrollUp(lines, self->default_attr_, dest.start_row, 0, src.end_row - 1,
                        self->columns_ - 1);
      else
        screen.ScrollDown(-lines, self->default_attr_, src.start_row, 0, dest.end_row - 1,
                          self->columns_ - 1);
    }
    self->CopyCells(dest.start_row, dest.end_row, dest.start_col, dest.end_col);
    return 1;
  }
  static int TermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<ChildTerminal*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = value->boolean != 0;
    return 1;
  }
  static int Bell(void* user) {
    static_cast<ChildTerminal*>(user)->screen_.Teletype(0x07);
    return 1;
  }
  static void Input(const char* bytes, std::size_t length, void* user) {
    static_cast<ChildTerminal*>(user)->input_.append(bytes, length);
  }
  // No sb_pushline: lines scrolled off are not kept, and libvterm then reads no cells for them.
  static constexpr VTermScreenCallbacks kScreen = {
      &Damage,    // damage
      &MoveRect,  // moverect
      nullptr,    // movecursor
      &TermProp,  // settermprop
      &Bell,      // bell
      nullptr,    // resize
      nullptr,    // sb_pushline
      nullptr,    // sb_popline
  };
};

ChildTerminal::ChildTerminal(Screen& screen, std::uint8_t default_attr)
    : screen_(screen),
      default_attr_(default_attr),
      cursor_start_(screen.cursor_start()),
      cursor_end_(screen.cursor_end()),
      columns_(screen.columns()),
      rows_(screen.rows()) {
  vterm_ = vterm_new(rows_, columns_);
  vterm_set_utf8(vterm_, 1);
  vterm_output_set_callback(vterm_, &Callbacks::Input, this);
  state_ = vterm_obtain_state(vterm_);
  vscreen_ = vterm_obtain_screen(vterm_);
  vterm_screen_set_damage_merge(vscreen_, VTERM_DAMAGE_SCROLL);
  vterm_screen_enable_altscreen(vscreen_, 1);
  VTermColor fg, bg;
  const Rgb& f = kCgaColours[default_attr & 0x0F];
  const Rgb& b = kCgaColours[(default_attr >> 4) & 0x07];
  vterm_color_rgb(&fg, f.red, f.green, f.blue);
  vterm_color_rgb(&bg, b.red, b.green, b.blue);
  vterm_state_set_default_colors(state_, &fg, &bg);
  vterm_screen_reset(vscreen_, 1);
  Seed();
  vterm_screen_flush_damage(vscreen_);  // the screen has these cells already
  vterm_screen_set_callbacks(vscreen_, &Callbacks::kScreen, this);
}

// Frees the state and screen layers too; state_ and vscreen_ are owned by vterm_.
ChildTerminal::~ChildTerminal() { vterm_free(vterm_); }

// Paints the screen's cells into the emulator, then places its cursor.
void ChildTerminal::Seed() {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(columns_) * 4);
  int last_attr = -1;
  char sgr[64];
  for (int row = 0; row < rows_; ++row) {
    std::snprintf(sgr, sizeof sgr, "\x1b[%dH", row + 1);
    bytes += sgr;
    for (int column = 0; column < columns_; ++column) {
      const Cell cell = screen_.cell(row, column);
      if (cell.attr != last_attr) {
        std::snprintf(sgr, sizeof sgr, "\x1b[0;%s38;5;%d;48;5;%dm", cell.attr & 0x80 ? "5;" : "",
                      AnsiIndex(cell.attr & 0x0F), AnsiIndex((cell.attr >> 4) & 0x07));
        bytes += sgr;
        last_attr = cell.attr;
      }
      AppendUtf8(bytes, Cp437ToUnicode(cell.ch));
    }
  }
  std::snprintf(sgr, sizeof sgr, "\x1b[0m\x1b[%d;%dH", screen_.cursor_row() + 1,
                screen_.cursor_column() + 1);
  bytes += sgr;
  if (!screen_.cursor_visible()) bytes += "\x1b[?25l";
  vterm_input_write(vterm_, bytes.data(), bytes.size());
  cursor_visible_ = screen_.cursor_visible();
}

void ChildTerminal::Output(const char* bytes, std::size_t length) {
  if (length == 0) return;
  Feed(bytes, length);
  unflushed_ = true;
}

// A line feed on the bottom row scrolls every cell of the emulator; a child that prints lines
// by the million would spend most of its time there, on lines nobody sees. While the child has
// sent no escape (so the scroll region is the whole screen) a piece holding many plain lines
// goes in shortened: from the start of the bottom row, the last lines of the piece, one a row,
// rewrite every row, so the plain lines before them only have to leave the cursor there, which
// a CR LF fewer than the rows does from any row.
void ChildTerminal::Feed(const char* bytes, std::size_t length) {
  if (plain_ && (std::memchr(bytes, 0x1B, length) || std::memchr(bytes, 0x0E, length) ||
                 std::memchr(bytes, 0x0F, length)))
    plain_ = false;
  const char* first_feed =
      plain_ ? static_cast<const char*>(std::memchr(bytes, '\n', length)) : nullptr;
  if (!first_feed) {
    vterm_input_write(vterm_, bytes, length);
    return;
  }
  // The kept tail starts behind a CR LF with at least a line feed a row after it.
  const std::size_t head = static_cast<std::size_t>(first_feed - bytes) + 1;
  std::size_t tail = 0;
  int feeds = 0;
  for (std::size_t i = length; i-- > head;) {
    if (bytes[i] != '\n') continue;
    if (feeds >= rows_ && bytes[i - 1] == '\r') {
      tail = i + 1;
      break;
    }
    ++feeds;
  }
  // What goes is plain text (no control but CR, LF, tab and backspace) of many lines.
  const int fewest_dropped = 2 * rows_;
  int dropped = 0;
  for (std::size_t i = head; i < tail && dropped >= 0; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '\n')
      ++dropped;
    else if (c < 0x20 && c != '\r' && c != '\t' && c != '\b')
      dropped = -1;
  }
  if (tail == 0 || dropped < fewest_dropped) {
    vterm_input_write(vterm_, bytes, length);
    return;
  }
  vterm_input_write(vterm_, bytes, head);
  std::string to_bottom;
  for (int row = 1; row < rows_; ++row) to_bottom += "\r\n";
  vterm_input_write(vterm_, to_bottom.data(), to_bottom.size());
  vterm_input_write(vterm_, bytes + tail, length - tail);
}

Cell ChildTerminal::CellAt(int row, int column) const {
  VTermScreenCell cell;
  if (!vterm_screen_get_cell(vscreen_, VTermPos{row, column}, &cell)) return Cell{};
  std::uint8_t ch = ' ';
  const std::uint32_t cp = cell.chars[0];
  // 0 is an empty cell and UINT32_MAX the right half of a wide character; both show as a space.
  // Combining characters after chars[0] are dropped, and a character outside code page 437 becomes
  // '?'.
  if (cp != 0 && cp != UINT32_MAX) ch = UnicodeToCp437(cp).value_or('?');
  std::uint8_t fg = VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) ? default_attr_ & 0x0F
                                                        : PcColourOf(vscreen_, cell.fg, false);
  std::uint8_t bg = VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) ? (default_attr_ >> 4) & 0x07
                                                        : PcColourOf(vscreen_, cell.bg, true);
  // Bold sets intensity before the swap, and the swap then masks it off the background, where it
  // would spill into the blink bit. With default 0x07, bold and reverse give 15 on 0, then 0 on 7:
  // attribute 0x70.
  if (cell.attrs.bold) fg |= 0x08;
  if (cell.attrs.reverse) {
    const std::uint8_t swapped = fg;
    fg = bg;
    bg = swapped & 0x07;
  }
  return Cell{ch, static_cast<std::uint8_t>((cell.attrs.blink ? 0x80 : 0) | (bg << 4) | fg)};
}

void ChildTerminal::CopyCells(int start_row, int end_row, int start_column, int end_column) {
  for (int row = std::max(start_row, 0); row < std::min(end_row, rows_); ++row)
    for (int column = std::max(start_column, 0); column < std::min(end_column, columns_); ++column)
      screen_.SetCell(row, column, CellAt(row, column));
}

void ChildTerminal::Flush() {
  if (!unflushed_) return;
  unflushed_ = false;
  vterm_screen_flush_damage(vscreen_);
  VTermPos cursor;
  vterm_state_get_cursorpos(state_, &cursor);
  if (cursor.col >= columns_) cursor.col = columns_ - 1;
  screen_.SetCursor(cursor.row, cursor.col);
  const auto start =
      static_cast<std::uint8_t>(cursor_visible_ ? cursor_start_ & ~0x20 : cursor_start_ | 0x20);
  if (start != screen_.cursor_start()) screen_.SetCursorShape(start, cursor_end_);
}

bool ChildTerminal::FollowScreenSize() {
  if (screen_.columns() == columns_ && screen_.rows() == rows_) return false;
  Flush();  // the output so far, in the old size
  columns_ = screen_.columns();
  rows_ = screen_.rows();
  vterm_set_size(vterm_, rows_, columns_);
  vterm_screen_flush_damage(vscreen_);
  CopyCells(0, rows_, 0, columns_);  // every cell: the screen was made anew
  unflushed_ = true;
  Flush();
  return true;
}

void ChildTerminal::Resync() {
  std::string bytes =
      "\x1b"
      "7";  // keeps the child's cursor and pen
  char sequence[80];
  for (int row = 0; row < rows_; ++row) {
    for (int column = 0; column < columns_; ++column) {
      const Cell want = screen_.cell(row, column);
      if (CellAt(row, column) == want) continue;
      std::snprintf(sequence, sizeof sequence, "\x1b[%d;%dH\x1b[0;%s38;5;%d;48;5;%dm", row + 1,
                    column + 1, want.attr & 0x80 ? "5;" : "", AnsiIndex(want.attr & 0x0F),
                    AnsiIndex((want.attr >> 4) & 0x07));
      bytes += sequence;
      AppendUtf8(bytes, Cp437ToUnicode(want.ch));
    }
  }
  bytes +=
      "\x1b"
      "8";
  VTermPos cursor;
  vterm_state_get_cursorpos(state_, &cursor);
  vterm_input_write(vterm_, bytes.data(), bytes.size());
  if (cursor.row != screen_.cursor_row() || cursor.col != screen_.cursor_column()) {
    std::snprintf(sequence, sizeof sequence, "\x1b[%d;%dH", screen_.cursor_row() + 1,
                  screen_.cursor_column() + 1);
    vterm_input_write(vterm_, sequence, std::strlen(sequence));
  }
}

void ChildTerminal::RestoreCursorShape() { screen_.SetCursorShape(cursor_start_, cursor_end_); }

// The low byte is the character, the high byte the scan code. The order of the tests matters,
// since several ranges would otherwise claim the same word.
void ChildTerminal::Key(std::uint16_t key) {
  const auto ch = static_cast<std::uint8_t>(key & 0xFF);
  const auto scan = static_cast<std::uint8_t>(key >> 8);
  // Tested first, as a zero word would match nothing below and be lost.
  if (key == 0) {  // Ctrl-Break
    input_.push_back('\x03');
    return;
  }
  // 0xE0 marks the separate cursor keys when a scan code comes with it; with scan 0 it is the
  // character itself and is sent as text.
  if (ch == 0 || (ch == 0xE0 && scan != 0)) {
    // Has to precede the main-block lookup, where scan 0x03 would go out as Alt-2.
    if (scan == 0x03) {  // Ctrl-2: NUL
      input_.push_back('\0');
      return;
    }
    for (const ExtendedKey& k : kExtendedKeys) {
      if (k.scan == scan) {
        vterm_keyboard_key(vterm_, k.key, k.mod);
        return;
      }
    }
    // F1 to F10 run consecutively in each modifier's range: 0x3B - 0x3A is 1 and 0x44 - 0x3A is
    // 10. F11 and F12 lie outside and come from the table.
    if (scan >= 0x3B && scan <= 0x44)
      return vterm_keyboard_key(vterm_, Function(scan - 0x3A), kNone);
    if (scan >= 0x54 && scan <= 0x5D)
      return vterm_keyboard_key(vterm_, Function(scan - 0x53), kShift);
    if (scan >= 0x5E && scan <= 0x67)
      return vterm_keyboard_key(vterm_, Function(scan - 0x5D), kCtrl);
    if (scan >= 0x68 && scan <= 0x71)
      return vterm_keyboard_key(vterm_, Function(scan - 0x67), kAlt);
    if (scan >= 0x78 && scan <= 0x83) {  // Alt with 1 to 0, - and =
      // Shifts the range onto the digit row: 0x78 gives index 2, '1', and 0x83 gives index 13,
      // '='.
      vterm_keyboard_unichar(vterm_, static_cast<std::uint32_t>(kMainKeyChars[scan - 0x76]), kAlt);
      return;
    }
    // For example, scan 0x1E is 'a', sent as Alt-A.
    if (scan < kMainKeyChars.size() && kMainKeyChars[scan] != 0)
      vterm_keyboard_unichar(vterm_, static_cast<std::uint32_t>(kMainKeyChars[scan]), kAlt);
    return;  // keys a terminal has no bytes for
  }
  switch (ch) {
    case 0x0D:
      // Ctrl-M carries another scan code and falls through to be sent as a plain 0x0D, whereas
      // Enter follows the child's newline mode.
      if (scan == 0x1C || scan == 0) return vterm_keyboard_key(vterm_, VTERM_KEY_ENTER, kNone);
      break;
    case 0x08:
      // The Backspace key goes through the encoder, which sends 0x7F; Ctrl-H falls through and
      // stays 0x08.
      if (scan == 0x0E) return vterm_keyboard_key(vterm_, VTERM_KEY_BACKSPACE, kNone);
      break;
    case 0x09:
      return vterm_keyboard_key(vterm_, VTERM_KEY_TAB, kNone);
    case 0x1B:
      return vterm_keyboard_key(vterm_, VTERM_KEY_ESCAPE, kNone);
    default:
      break;
  }
  // Sent as they are: translated from code page 437, these codes would turn into picture
  // characters.
  if (ch < 0x20 || ch == 0x7F) {
    input_.push_back(static_cast<char>(ch));
    return;
  }
  vterm_keyboard_unichar(vterm_, static_cast<std::uint32_t>(Cp437ToUnicode(ch)), kNone);
}

std::string ChildTerminal::TakeInput() {
  std::string taken;
  // The swap empties input_, so no byte is handed out twice.
  taken.swap(input_);
  return taken;
}

}  // namespace corvane
