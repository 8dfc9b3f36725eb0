// The console operations the shell and the services rely on, over the screen and keyboard.
// Rows and columns count from 1 and are given as ConsoleColumn and ConsoleRow. Text is written
// at the cursor in the current colour.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/screen.h"

namespace corvane {

class Machine;

// A copy of a screen rectangle, taken by SaveScreenArea in memory from the machine's heap.
struct ScreenArea {
  Cell* cells = nullptr;
  std::size_t count = 0;
};

// A 1-based column or row of the console operations (the screen's own cells count from 0, as
// plain ints in the order row, column). Neither converts from an int by itself and they do not
// convert into each other, so a swapped pair, or a 0-based index passed for one, does not build.
struct ConsoleColumn {
  constexpr explicit ConsoleColumn(int column) : value(column) {}
  int value;
};
struct ConsoleRow {
  constexpr explicit ConsoleRow(int row) : value(row) {}
  int value;
};

// The part of the screen a console writer keeps to: 0-based, corners included.
struct ConsoleWindow {
  int left = 0, top = 0, right = 79, bottom = 23;
};

// Writes ch at the cursor in attr, inside window: BEL rings, BS moves back one column (not past
// the window's left edge), LF goes to the next row, CR to the left edge; writing into the right
// column moves to the start of the next row; the bottom row scrolls the window up one row.
void WriteConsoleByte(Screen& screen, const ConsoleWindow& window, std::uint8_t attr,
                      std::uint8_t ch);

// The echo of a typed character: a control character (below 20h) as ^ and the letter 40h above
// it, any other as itself.
std::string EchoText(std::uint8_t ch);

class Console {
 public:
  explicit Console(Machine& machine) : machine_(machine) {}

  void PlaceCursor(ConsoleColumn column, ConsoleRow row);  // ignored outside the screen
  // The columns and rows console writing keeps to, from the top left: the whole screen, or
  // the area set (a display laid out for 80 x 25 on a larger screen). Its last row is the one
  // the shell's messages go to; a line end there scrolls the area.
  int columns() const;
  int rows() const;
  // Limits the console to the top left columns x rows (0 x 0: the whole screen again).
  void set_area(int columns, int rows) {
    area_columns_ = columns;
    area_rows_ = rows;
  }
  int CursorColumn() const;
  int CursorRow() const;
  // Writes text at the cursor in the current colour. BEL rings, BS moves back one column,
  // LF goes to the next row, CR to column 1; writing into the last column moves to the next
  // row; the bottom row scrolls the screen up. line_end adds CR LF.
  void ConsoleWrite(std::string_view text, bool line_end = false);
  // Reads one echoed line of at most 126 characters (Enter ends it; the cursor goes back to
  // column 1 of its row, as the DOS line input leaves it). A further character rings the bell;
  // Backspace takes back the last one and erases its echo; Esc takes back the whole line and
  // its echo; extended keys are ignored. Control characters echo as ^ and a letter, Tab as
  // blanks up to the next multiple of 8 columns. Ctrl-C ends the line at once, kept as its last
  // character, so the caller can take it as a break.
  std::string ConsoleReadLine();
  void SetForeground(std::uint8_t colour);  // 0 to 15, background kept
  void RestoreStartupColor();
  // The colour RestoreStartupColor goes back to: 07h unless the platform found another.
  void set_startup_colour(std::uint8_t attr) { startup_colour_ = attr; }
  std::uint8_t colour() const { return colour_; }
  void set_colour(std::uint8_t attr) { colour_ = attr; }
  void ClearToLineEnd();
  // One key code; an extended key gives 0 first and its scan code at the next call. A key word
  // is extended when its character byte is 0, or E0h with a scan code (E0h with scan code 0
  // is the character itself).
  std::uint8_t WaitKey();
  bool KeyWaiting();  // also true while the scan code of an extended key is held
  // Copies the rectangle (1-based inclusive corners) into area; with allocate, memory for it
  // is taken from the heap first (false when it is short). Restore puts it back and, with
  // release, frees the memory.
  bool SaveScreenArea(int left, int top, int right, int bottom, bool allocate, ScreenArea& area);
  void RestoreScreenArea(int left, int top, int right, int bottom, bool release, ScreenArea& area);
  // The characters of count cells from (column, row), row after row; column 0 is the last
  // cell of the row above.
  std::string ReadScreenText(int count, ConsoleRow row, ConsoleColumn column) const;
  std::uint8_t CharAtCursor() const;
  void PauseMs(std::uint32_t ms);

  // The one-line field editor. Shows prompt at (column, row) and the text behind it in a field
  // of edit_field_width columns (0, or more than max_length needs: max_length + 1 columns, so
  // the cursor can stand behind a full text; a field is never shown past the screen's right
  // edge), lets the user edit the text and returns with Enter (text edited, cut to max_length)
  // or Escape (text as it was, cut to max_length, escaped set). Editing starts in insert mode
  // with the cursor behind the text; control characters show as the letter 40h above them in
  // control_char_colour. Keys: Left/Right (also ^S/^D), Home/End, Ctrl-Left/Ctrl-Right (also
  // ^A/^F) by word, Backspace, Del (also ^G), Ins (also ^V) toggles insert, ^Y clears the
  // text, ^P takes the next key's character literally; other control and extended keys are
  // ignored. Typing past max_length rings the bell. The field stays as last drawn.
  void EditLine(std::string_view prompt, ConsoleRow row, ConsoleColumn column, int max_length,
                std::uint8_t prompt_colour, std::uint8_t field_colour,
                std::uint8_t control_char_colour, bool& escaped, std::string& text);
  std::uint8_t edit_field_width = 0;

  static std::string PadRight(std::string text, char fill, std::size_t width);

 private:
  void PutByte(std::uint8_t ch);
  void EraseBack(int cells);
  // Reads a key word, dropping an extended key's scan code that WaitKey still held.
  std::uint16_t ReadKeyWord();

  Machine& machine_;
  std::uint8_t colour_ = 0x07;
  std::uint8_t startup_colour_ = 0x07;
  int pending_scan_ = -1;
  int area_columns_ = 0, area_rows_ = 0;
};

}  // namespace corvane
