// The console operations over the machine's screen and keyboard: writing at the cursor in the
// current colour, the DOS line input, key codes with the two-step extended keys, screen copies
// in heap memory, and the one-line field editor.
#include "platform/console.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/cp437.h"
#include "platform/machine.h"
#include "platform/scan_codes.h"

namespace corvane {

namespace {

constexpr std::uint8_t kCtrlC = 0x03;
constexpr std::uint8_t kBell = 0x07;
constexpr std::uint8_t kBackspace = 0x08;
constexpr std::uint8_t kTab = 0x09;
constexpr std::uint8_t kLineFeed = 0x0A;
constexpr std::uint8_t kReturn = 0x0D;
constexpr std::uint8_t kEscape = 0x1B;
// The limit for ordinary characters in ConsoleReadLine. The break character is taken before the
// limit is tested, so a full line ended by Ctrl-C comes back with 127.
constexpr std::size_t kReadLineMax = 126;
constexpr int kTabColumns = 8;

enum class EditAction : std::uint8_t {
  kLeft,
  kRight,
  kWordLeft,
  kWordRight,
  kHome,
  kEnd,
  kBackspace,
  kDelete,
  kToggleInsert,
  kClear,
  kLiteral,
  kAccept,
  kEscape,
};

// The code of a key for the table below: the character, or 100h plus the scan code of an
// extended key.
constexpr std::uint16_t Extended(std::uint8_t scan) {
  // Bit 8 keeps scan codes apart from characters: scan code 4Bh becomes 14Bh and cannot match the
  // character 4Bh, 'K'.
  return static_cast<std::uint16_t>(0x100 | scan);
}
std::uint16_t EditCode(std::uint16_t key) {
  return IsExtendedKey(key) ? Extended(KeyScan(key)) : KeyChar(key);
}

struct EditKey {
  std::uint16_t code;
  EditAction action;
};
// Key code, action of the field editor.
constexpr std::array<EditKey, 19> kEditKeys = {{
    {kReturn, EditAction::kAccept},
    {kEscape, EditAction::kEscape},
    {kBackspace, EditAction::kBackspace},
    {Extended(scan::kLeft), EditAction::kLeft},            // Left
    {0x13, EditAction::kLeft},                             // ^S
    {Extended(scan::kRight), EditAction::kRight},          // Right
    {0x04, EditAction::kRight},                            // ^D
    {Extended(scan::kCtrlLeft), EditAction::kWordLeft},    // Ctrl-Left
    {0x01, EditAction::kWordLeft},                         // ^A
    {Extended(scan::kCtrlRight), EditAction::kWordRight},  // Ctrl-Right
    {0x06, EditAction::kWordRight},                        // ^F
    {Extended(scan::kHome), EditAction::kHome},            // Home
    {Extended(scan::kEnd), EditAction::kEnd},              // End
    {Extended(scan::kDel), EditAction::kDelete},           // Del
    {0x07, EditAction::kDelete},                           // ^G
    {Extended(scan::kIns), EditAction::kToggleInsert},     // Ins
    {0x16, EditAction::kToggleInsert},                     // ^V
    {0x19, EditAction::kClear},                            // ^Y
    {0x10, EditAction::kLiteral},                          // ^P
}};

// The text of one EditLine call, its cursor and the part of it the field shows.
class FieldEditor {
 public:
  // The cursor starts behind the last character, so typing appends at first. text_ is declared
  // before cursor_ and is therefore already filled when its size is read. The screen is held by
  // reference and must outlive the editor.
  FieldEditor(Screen& screen, int row, int start_column, int width_columns, std::size_t max_length,
              std::uint8_t field_colour, std::uint8_t control_char_colour, std::string text)
      : screen_(screen),
        row_(row),
        start_column_(start_column),
        width_columns_(width_columns),
        max_length_(max_length),
        field_colour_(field_colour),
        control_char_colour_(control_char_colour),
        text_(std::move(text)),
        cursor_(text_.size()) {}

  const std::string& text() const { return text_; }

  // Applies one key; false when it ends the editing.
  bool Apply(EditAction action) {
    switch (action) {
      case EditAction::kLeft:
        if (cursor_ > 0) --cursor_;
        break;
      case EditAction::kRight:
        if (cursor_ < text_.size()) ++cursor_;
        break;
      // Blanks before the cursor are passed first, then the word before them. In "ab cd" the
      // cursor goes from 5 to 3, and from 3 over the blank to 0.
      case EditAction::kWordLeft:
        while (cursor_ > 0 && text_[cursor_ - 1] == ' ') --cursor_;
        while (cursor_ > 0 && text_[cursor_ - 1] != ' ') --cursor_;
        break;
      // The mirror of word left, but it stops at the start of the next word: in "ab  cd" the
      // cursor goes from 1 to 2, then over both blanks to 4.
      case EditAction::kWordRight:
        while (cursor_ < text_.size() && text_[cursor_] != ' ') ++cursor_;
        while (cursor_ < text_.size() && text_[cursor_] == ' ') ++cursor_;
        break;
      case EditAction::kHome:
        cursor_ = 0;
        break;
      case EditAction::kEnd:
        cursor_ = text_.size();
        break;
      case EditAction::kBackspace:
        if (cursor_ > 0) text_.erase(--cursor_, 1);
        break;
      case EditAction::kDelete:
        if (cursor_ < text_.size()) text_.erase(cursor_, 1);
        break;
      case EditAction::kToggleInsert:
        insert_ = !insert_;
        break;
      case EditAction::kClear:
        text_.clear();
        cursor_ = 0;
        break;
      // These three leave the text alone and hand control back to EditLine, which looks at the
      // action again to tell them apart. Only the literal one goes on with the same editor
      // afterwards.
      case EditAction::kLiteral:
      case EditAction::kAccept:
      case EditAction::kEscape:
        return false;
    }
    return true;
  }

  // Overwriting needs a character under the cursor; at the end of the text a character is added in
  // either mode. Overwriting does not lengthen the text, so it still works when the text is full,
  // where an insertion only rings the bell.
  void Type(std::uint8_t ch) {
    const char c = static_cast<char>(ch);
    if (!insert_ && cursor_ < text_.size()) {
      text_[cursor_++] = c;
    } else if (text_.size() < max_length_) {
      text_.insert(cursor_++, 1, c);
    } else {
      screen_.Teletype(kBell);
    }
  }

  // Scrolls the field so the cursor is inside it, draws it and places the hardware cursor.
  void Draw() {
    const std::size_t width = static_cast<std::size_t>(width_columns_);
    // The field scrolls only as far as the cursor forces it. With width 10, first_ 0 and the
    // cursor at 12, first_ becomes 3 and the cursor stands in the last cell. The subtraction
    // cannot wrap, because the cursor is at least width there.
    if (cursor_ < first_) first_ = cursor_;
    if (cursor_ >= first_ + width) first_ = cursor_ - width + 1;
    for (int i = 0; i < width_columns_; ++i) {
      const std::size_t index = first_ + static_cast<std::size_t>(i);
      Cell cell{' ', field_colour_};
      if (index < text_.size()) {
        cell.ch = static_cast<std::uint8_t>(text_[index]);
        // A control character is shown as its letter in the second colour: 01h appears as 41h,
        // 'A'. Only the drawn cell changes, the text keeps the code.
        if (cell.ch < 0x20) {
          cell.ch = static_cast<std::uint8_t>(cell.ch + 0x40);
          cell.attr = control_char_colour_;
        }
      }
      screen_.SetCell(row_, start_column_ + i, cell);
    }
    const int cursor_column = start_column_ + static_cast<int>(cursor_ - first_);
    // A field that reaches past the screen leaves the hardware cursor where it was.
    if (row_ >= 0 && row_ < screen_.rows() && cursor_column >= 0 &&
        cursor_column < screen_.columns())
      screen_.SetCursor(row_, cursor_column);
  }

 private:
  Screen& screen_;
  int row_, start_column_, width_columns_;  // 0-based screen position
  std::size_t max_length_;
  std::uint8_t field_colour_, control_char_colour_;
  std::string text_;
  std::size_t cursor_;     // index in text_, at most its size
  std::size_t first_ = 0;  // first index shown in the field
  // True inserts, false overwrites. Each EditLine call builds a new editor, so the choice does not
  // carry over to the next field.
  bool insert_ = true;
};

}  // namespace

void Console::PlaceCursor(ConsoleColumn column, ConsoleRow row) {
  Screen& screen = machine_.screen;
  // Positions count from 1 and are checked against the whole screen, not the area that columns()
  // and rows() report. A position outside it leaves the cursor alone.
  if (column.value < 1 || column.value > screen.columns() || row.value < 1 ||
      row.value > screen.rows())
    return;
  screen.SetCursor(row.value - 1, column.value - 1);
}

int Console::columns() const {
  const int whole = machine_.screen.columns();
  // An area width of 0 stands for the whole screen, and a width larger than the screen is cut to
  // it, so the result follows a change of the screen's size.
  return area_columns_ > 0 ? std::min(area_columns_, whole) : whole;
}

int Console::rows() const {
  const int whole = machine_.screen.rows();
  return area_rows_ > 0 ? std::min(area_rows_, whole) : whole;
}

int Console::CursorColumn() const { return machine_.screen.cursor_column() + 1; }
int Console::CursorRow() const { return machine_.screen.cursor_row() + 1; }

// Only bell, backspace, Return and line feed act as controls; all other codes, tab and escape
// among them, are drawn as cells. The window's edges count from 0 and belong to the window.
void WriteConsoleByte(Screen& screen, const ConsoleWindow& window, std::uint8_t attr,
                      std::uint8_t ch) {
  const int row = screen.cursor_row(), column = screen.cursor_column();
  // Reads the cursor afresh instead of using row and column, because the wrap below moves it to
  // the left edge first. The column is kept, and on the bottom row the window scrolls while the
  // cursor stays.
  const auto line_feed = [&] {
    if (screen.cursor_row() < window.bottom)
      screen.SetCursor(screen.cursor_row() + 1, screen.cursor_column());
    else
      screen.ScrollUp(1, attr, window.top, window.left, window.bottom, window.right);
  };
  switch (ch) {
    case kBell:
      screen.Teletype(kBell);
      return;
    case kBackspace:
      // Moves without blanking the cell, and does not go back to the row above.
      if (column > window.left) screen.SetCursor(row, column - 1);
      return;
    case kReturn:
      screen.SetCursor(row, window.left);
      return;
    case kLineFeed:
      line_feed();
      return;
    default:
      // The wrap happens at once, not with the next character: writing the window's bottom right
      // cell already scrolls it up by one row.
      screen.SetCell(row, column, Cell{ch, attr});
      if (column < window.right) {
        screen.SetCursor(row, column + 1);
      } else {
        screen.SetCursor(row, window.left);
        line_feed();
      }
  }
}

// A control character takes two cells, 03h giving "^C", and others take one. ConsoleReadLine uses
// the length of this text to know how many cells to erase later.
std::string EchoText(std::uint8_t ch) {
  if (ch < 0x20) return {'^', static_cast<char>(ch + 0x40)};
  return std::string(1, static_cast<char>(ch));
}

void Console::PutByte(std::uint8_t ch) {
  WriteConsoleByte(machine_.screen, ConsoleWindow{0, 0, columns() - 1, rows() - 1}, colour_, ch);
}

void Console::ConsoleWrite(std::string_view text, bool line_end) {
  for (char ch : text) PutByte(static_cast<std::uint8_t>(ch));
  if (line_end) {
    PutByte(kReturn);
    PutByte(kLineFeed);
  }
}

// Steps back over cells of echo, across row starts, blanking them in the current colour.
void Console::EraseBack(int cells) {
  Screen& screen = machine_.screen;
  for (int i = 0; i < cells; ++i) {
    int row = screen.cursor_row(), column = screen.cursor_column();
    if (column > 0) {
      --column;
    } else if (row > 0) {
      --row;
      column = screen.columns() - 1;
    } else {
      // The top left corner is reached: echo that has scrolled off the screen cannot be taken
      // back.
      return;
    }
    screen.SetCell(row, column, Cell{' ', colour_});
    screen.SetCursor(row, column);
  }
}

std::uint16_t Console::ReadKeyWord() {
  // Drops the second half of an extended key that WaitKey may have left, so that line input and
  // field editing start with a whole key.
  pending_scan_ = -1;
  return machine_.keyboard.ReadKey();
}

// Reads keys until Return, which is not part of the result, or Ctrl-C, which is kept as the last
// character so the caller can see the break. line and echo_cells must grow and shrink together,
// one entry per character, or erasing would blank the wrong number of cells.
std::string Console::ConsoleReadLine() {
  std::string line;
  std::string echo_cells;  // cells of echo per character, to take it back
  for (;;) {
    const std::uint16_t key = ReadKeyWord();
    if (IsExtendedKey(key)) continue;
    const std::uint8_t ch = KeyChar(key);
    if (ch == kReturn) break;
    if (ch == kCtrlC) {  // a break: the line ends at once with it
      ConsoleWrite(EchoText(ch));
      line.push_back(static_cast<char>(ch));
      break;
    }
    if (ch == kBackspace) {
      if (!line.empty()) {
        EraseBack(echo_cells.back());
        line.pop_back();
        echo_cells.pop_back();
      }
      continue;
    }
    if (ch == kEscape) {
      // Escape takes back the whole line, character by character, and the input goes on empty.
      while (!line.empty()) {
        EraseBack(echo_cells.back());
        line.pop_back();
        echo_cells.pop_back();
      }
      continue;
    }
    // Tested after the keys above, so Return, Ctrl-C, backspace and escape still work on a full
    // line.
    if (line.size() == kReadLineMax) {
      machine_.screen.Teletype(kBell);
      continue;
    }
    int cells = 1;
    if (ch == kTab) {
      // Blanks up to the next tab stop: from column 10 it is 8 - 2 = 6 cells, to column 16. The
      // line itself gets the single tab character, so the count has to be remembered for erasing.
      cells = kTabColumns - machine_.screen.cursor_column() % kTabColumns;
      ConsoleWrite(std::string(static_cast<std::size_t>(cells), ' '));
    } else {
      const std::string echo = EchoText(ch);
      cells = static_cast<int>(echo.size());
      ConsoleWrite(echo);
    }
    line.push_back(static_cast<char>(ch));
    echo_cells.push_back(static_cast<char>(cells));
  }
  // No line feed follows: the cursor returns to the start of its row, and the next output
  // overwrites the echo unless the caller moves down first.
  PutByte(kReturn);
  return line;
}

void Console::SetForeground(std::uint8_t colour) {
  // Replaces the low four bits and keeps the background bits: 1Fh with colour 0Eh becomes 1Eh.
  colour_ = static_cast<std::uint8_t>((colour_ & 0xF0) | (colour & 0x0F));
}

void Console::RestoreStartupColor() { colour_ = startup_colour_; }

// Blanks from the cursor to the screen's right edge, the cursor's own cell included, and leaves
// the cursor in place.
void Console::ClearToLineEnd() {
  Screen& screen = machine_.screen;
  for (int column = screen.cursor_column(); column < screen.columns(); ++column)
    screen.SetCell(screen.cursor_row(), column, Cell{' ', colour_});
}

// An extended key takes two calls: the first returns 0 and stores the scan code, the second
// returns that code without touching the keyboard. A caller that gets 0 must call again before it
// reads anything else.
std::uint8_t Console::WaitKey() {
  if (pending_scan_ >= 0) {
    const auto scan = static_cast<std::uint8_t>(pending_scan_);
    pending_scan_ = -1;
    return scan;
  }
  const std::uint16_t key = machine_.keyboard.ReadKey();
  if (IsExtendedKey(key)) {
    pending_scan_ = KeyScan(key);
    return 0;
  }
  return KeyChar(key);
}

// The stored half counts as a waiting key, otherwise a caller that polls before each WaitKey would
// not fetch the scan code.
bool Console::KeyWaiting() { return pending_scan_ >= 0 || machine_.keyboard.KeyPending(); }

bool Console::SaveScreenArea(int left, int top, int right, int bottom, bool allocate,
                             ScreenArea& area) {
  if (right < left || bottom < top) return false;
  // Both edges count from 1 and are included: columns 1 to 80 and rows 1 to 25 make 2000 cells.
  const std::size_t count =
      static_cast<std::size_t>(right - left + 1) * static_cast<std::size_t>(bottom - top + 1);
  // With allocate the area gets a new heap block, held until RestoreScreenArea is called with
  // release. Without it the area's present block is filled again and must be large enough. On
  // failure the area is unchanged.
  if (allocate) {
    void* memory = machine_.heap.Allocate(count * sizeof(Cell));
    if (!memory) return false;
    area.cells = static_cast<Cell*>(memory);
    area.count = count;
  } else if (!area.cells || area.count < count) {
    return false;
  }
  Cell* out = area.cells;
  for (int row = top; row <= bottom; ++row)
    for (int column = left; column <= right; ++column)
      *out++ = machine_.screen.cell(row - 1, column - 1);
  return true;
}

void Console::RestoreScreenArea(int left, int top, int right, int bottom, bool release,
                                ScreenArea& area) {
  // Nothing was saved, or the area has been released already.
  if (!area.cells) return;
  const Cell* in = area.cells;
  // Stops at the end of the saved cells if the rectangle is larger than they fill. The cells carry
  // no positions, so the rectangle needs the width used for saving, or the rows come out shifted.
  const Cell* const end = area.cells + area.count;
  for (int row = top; row <= bottom; ++row)
    for (int column = left; column <= right && in != end; ++column)
      machine_.screen.SetCell(row - 1, column - 1, *in++);
  if (release) {
    // The size given back must match the one allocated, which is why count is kept as the block's
    // size. Emptying the area then makes a second restore do nothing.
    machine_.heap.Free(area.cells, area.count * sizeof(Cell));
    area = ScreenArea{};
  }
}

std::string Console::ReadScreenText(int count, ConsoleRow row, ConsoleColumn column) const {
  const Screen& screen = machine_.screen;
  std::string text;
  // The screen is read as one run of cells, so the text continues on the next row: on 80 columns,
  // 4 cells from column 79 are the last two of the row and the first two of the next.
  const int offset = (row.value - 1) * screen.columns() + (column.value - 1);
  for (int i = 0; i < count; ++i) {
    const int cell = offset + i;  // before the first row: blank
    text.push_back(
        cell < 0
            ? ' '
            : static_cast<char>(screen.cell(cell / screen.columns(), cell % screen.columns()).ch));
  }
  return text;
}

std::uint8_t Console::CharAtCursor() const { return machine_.screen.CellAtCursor().ch; }

void Console::PauseMs(std::uint32_t ms) { machine_.PauseMs(ms); }

// Draws, reads a key and applies it until Return or escape. The caller's text is written only at
// the end: with the edited text on Return, or with the starting text, cut to max_length, on
// escape.
void Console::EditLine(std::string_view prompt, ConsoleRow row, ConsoleColumn column,
                       int max_length, std::uint8_t prompt_colour, std::uint8_t field_colour,
                       std::uint8_t control_char_colour, bool& escaped, std::string& text) {
  Screen& screen = machine_.screen;
  const std::size_t max = static_cast<std::size_t>(std::max(max_length, 0));
  const int screen_row = row.value - 1;
  int screen_column = column.value - 1;
  for (char ch : prompt)
    screen.SetCell(screen_row, screen_column++, Cell{static_cast<std::uint8_t>(ch), prompt_colour});

  int width = edit_field_width;
  // One column more than the text can fill leaves room for the cursor behind the last character: a
  // maximum of 8 gives a field of 9.
  if (width == 0 || static_cast<std::size_t>(width) > max + 1) width = static_cast<int>(max + 1);
  // Cut at the screen's right edge: from column index 75 of 80 a width of 20 becomes 5. At least
  // one column remains even when the prompt fills the row, since Draw needs a width above zero.
  width = std::clamp(screen.columns() - screen_column, 1, width);

  const std::string initial = text.substr(0, max);
  FieldEditor field(screen, screen_row, screen_column, width, max, field_colour,
                    control_char_colour, initial);
  for (;;) {
    field.Draw();
    const std::uint16_t key = ReadKeyWord();
    // Asked right after the read, since it concerns the last key. Pasted characters skip the key
    // table, so a pasted 08h goes into the text instead of erasing.
    if (machine_.keyboard.last_key_pasted()) {
      // A pasted text is typed into the field; its line ends do not accept it.
      if (!IsExtendedKey(key) && KeyChar(key) != kReturn) field.Type(KeyChar(key));
      continue;
    }
    const std::uint16_t code = EditCode(key);
    const auto entry = std::find_if(kEditKeys.begin(), kEditKeys.end(),
                                    [code](const EditKey& k) { return k.code == code; });
    // The table is searched first, so control characters and extended keys that it does not list
    // end up here and are dropped; only codes 20h to FFh are typed.
    if (entry == kEditKeys.end()) {
      if (code >= 0x20 && code < 0x100) field.Type(static_cast<std::uint8_t>(code));
      continue;
    }
    if (field.Apply(entry->action)) continue;
    if (entry->action == EditAction::kAccept) {
      text = field.text();
      escaped = false;
      return;
    }
    if (entry->action == EditAction::kEscape) {
      text = initial;
      escaped = true;
      return;
    }
    // Literal: the next key's character goes into the text as it is.
    const std::uint16_t literal = ReadKeyWord();
    // Bypasses the table, so Return after ^P puts 0Dh into the text instead of accepting it. An
    // extended key is dropped and uses up the ^P.
    if (!IsExtendedKey(literal)) field.Type(KeyChar(literal));
  }
}

// Fills up to width and does not cut: a text already that long comes back unchanged.
std::string Console::PadRight(std::string text, char fill, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), fill);
  return text;
}

}  // namespace corvane
