// Tests of the console operations: writing at the cursor, the DOS line input, key codes,
// screen copies, screen text, the helpers and the one-line field editor.
#include "platform/console.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/cp437.h"
#include "platform/machine.h"
#include "support/scripted_frontend.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using corvane::testing::RowText;
using corvane::testing::ScriptedFrontend;
using corvane::testing::ScriptExhausted;
using corvane::testing::TempDir;
namespace keys = corvane::testing::keys;

// The members are built in the order they are declared, and the later ones take the earlier: the
// frontend needs the clock, the files need the directory's path, and the machine needs frontend,
// clock and files. The references screen and console point into the machine, so they must follow
// it.
class ConsoleTest : public ::testing::Test {
 protected:
  // Text of a 1-based row.
  std::string Row(int row) const { return RowText(screen, row - 1); }
  // Takes the column first and counts from 1, as the console does, while screen.cell takes the row
  // first and counts from 0: At(4, 3) reads cell(2, 3).
  Cell At(int column, int row) const { return screen.cell(row - 1, column - 1); }
  // Fills every row with its own letter, so that scrolls show.
  void FillRows() {
    // Row 1 becomes all 'A' and row 25 all 'Y', in colour 07h. After a scroll by one line, row 1
    // therefore reads 'B'.
    for (int row = 0; row < Screen::kDefaultRows; ++row)
      for (int column = 0; column < Screen::kDefaultColumns; ++column)
        screen.SetCell(row, column, Cell{static_cast<std::uint8_t>('A' + row), 0x07});
  }

  FakeClock clock;
  ScriptedFrontend frontend{clock};
  TempDir dir;
  DosFiles files{dir.path(), "/"};
  Machine machine{frontend, clock, files};
  Screen& screen = machine.screen;
  Console& console = machine.console;
};

// Console positions are typed: a swapped pair or bare ints do not build.
static_assert(
    std::is_invocable_v<decltype(&Console::PlaceCursor), Console&, ConsoleColumn, ConsoleRow>);
// A column and a row must not convert into one another, or a swapped pair would compile and put
// the cursor in the wrong cell.
static_assert(
    !std::is_invocable_v<decltype(&Console::PlaceCursor), Console&, ConsoleRow, ConsoleColumn>);
static_assert(!std::is_invocable_v<decltype(&Console::PlaceCursor), Console&, int, int>);
// ReadScreenText takes the row before the column, the reverse of PlaceCursor, so the distinct
// types matter most for a caller who uses both.
static_assert(!std::is_invocable_v<decltype(&Console::ReadScreenText), const Console&, int,
                                   ConsoleColumn, ConsoleRow>);

TEST_F(ConsoleTest, PlaceCursorIgnoresCellsOutsideTheScreen) {
  console.PlaceCursor(ConsoleColumn{5}, ConsoleRow{7});
  // Pairs of column and row. In the first four one value is valid and the other lies one step past
  // an edge, so a call that clamped, or that moved just the valid half, would show up against the
  // 5 and 7 set before.
  const std::pair<int, int> outside[] = {{0, 1}, {81, 1}, {1, 0}, {1, 26}, {-3, -3}};
  for (auto [column, row] : outside) {
    console.PlaceCursor(ConsoleColumn{column}, ConsoleRow{row});
    EXPECT_EQ(console.CursorColumn(), 5) << column << "," << row;
    EXPECT_EQ(console.CursorRow(), 7) << column << "," << row;
  }
  // The far corner is still inside: column 80, row 25 counted from 1 is 79, 24 in the screen's own
  // count from 0.
  console.PlaceCursor(ConsoleColumn{80}, ConsoleRow{25});
  EXPECT_EQ(screen.cursor_column(), 79);
  EXPECT_EQ(screen.cursor_row(), 24);
}

TEST_F(ConsoleTest, ConsoleWriteActsOnControlBytes) {
  struct Case {
    const char* text;
    bool line_end;
    const char* row1;  // first four cells of rows 1 and 2
    const char* row2;
    int column, row;  // cursor afterwards
    int bells;
  };
  // In "AB\bC" the backspace moves the cursor from column 3 to 2 without erasing, and C then
  // replaces B. In "A\nB" the line feed goes down a row and keeps the column, so B lands in column
  // 2 of row 2.
  const Case cases[] = {
      {"AB", false, "AB  ", "    ", 3, 1, 0},         {"AB\bC", false, "AC  ", "    ", 3, 1, 0},
      {"\bA", false, "A   ", "    ", 2, 1, 0},  // no step back from column 1
      {"AB\rC", false, "CB  ", "    ", 2, 1, 0},      {"A\nB", false, "A   ", " B  ", 3, 2, 0},
      {"A\aB", false, "AB  ", "    ", 3, 1, 1},       {"AB", true, "AB  ", "    ", 1, 2, 0},
      {"\t\x01", false, "\t\x01  ", "    ", 3, 1, 0},  // other control bytes are glyphs
  };
  for (const Case& c : cases) {
    // Each case starts from a blank screen in 07h with the cursor at home. The bell rung by the
    // "\a" case must not carry over either, since the case after it expects a count of 0.
    screen.Fill(Cell{' ', 0x07});
    screen.ClearDamage();
    console.PlaceCursor(ConsoleColumn{1}, ConsoleRow{1});
    console.set_colour(0x1E);
    console.ConsoleWrite(c.text, c.line_end);
    EXPECT_EQ(Row(1).substr(0, 4), c.row1) << c.text;
    EXPECT_EQ(Row(2).substr(0, 4), c.row2) << c.text;
    EXPECT_EQ(console.CursorColumn(), c.column) << c.text;
    EXPECT_EQ(console.CursorRow(), c.row) << c.text;
    EXPECT_EQ(screen.bells(), c.bells) << c.text;
  }
  // These look at what the last case left: it wrote columns 1 and 2 in 1Eh, while column 3 has
  // just the 07h of the fill.
  EXPECT_EQ(At(1, 1).attr, 0x1E);
  EXPECT_EQ(At(3, 1).attr, 0x07) << "cells not written keep their colour";
}

TEST_F(ConsoleTest, ConsoleWriteWrapsAtTheLastColumn) {
  console.PlaceCursor(ConsoleColumn{79}, ConsoleRow{3});
  // Y goes into column 80, and the cursor moves to the next row at once, without waiting for
  // another character. Z then simply starts row 4.
  console.ConsoleWrite("XY");
  EXPECT_EQ(console.CursorColumn(), 1);
  EXPECT_EQ(console.CursorRow(), 4);
  console.ConsoleWrite("Z");
  EXPECT_EQ(At(79, 3).ch, 'X');
  EXPECT_EQ(At(80, 3).ch, 'Y');
  EXPECT_EQ(At(1, 4).ch, 'Z');
  EXPECT_EQ(console.CursorColumn(), 2);
}

TEST_F(ConsoleTest, LineEndOnTheBottomRowScrollsInTheCurrentColour) {
  FillRows();
  console.set_colour(0x4F);
  console.PlaceCursor(ConsoleColumn{1}, ConsoleRow{25});
  // The text overwrites the first four Y of row 25, and the line end then moves all rows up by
  // one. The written line is found in row 24, with 76 of its Y left.
  console.ConsoleWrite("last", true);
  EXPECT_EQ(Row(1), std::string(80, 'B'));
  EXPECT_EQ(Row(24), "last" + std::string(76, 'Y'));
  EXPECT_EQ(Row(25), std::string(80, ' '));
  // The row that scrolls in takes the console's colour 4Fh, not the 07h of the rows above it.
  EXPECT_EQ(At(40, 25).attr, 0x4F);
  EXPECT_EQ(console.CursorColumn(), 1);
  EXPECT_EQ(console.CursorRow(), 25);
}

TEST_F(ConsoleTest, WritingIntoTheBottomRightCellScrolls) {
  FillRows();
  console.PlaceCursor(ConsoleColumn{80}, ConsoleRow{25});
  // Filling the last cell wraps the cursor past row 25, which scrolls at once. Q is therefore read
  // back from row 24, among the Y that were on the bottom row.
  console.ConsoleWrite("Q");
  EXPECT_EQ(At(80, 24).ch, 'Q');
  EXPECT_EQ(At(1, 24).ch, 'Y');
  EXPECT_EQ(Row(25), std::string(80, ' '));
  EXPECT_EQ(console.CursorColumn(), 1);
  EXPECT_EQ(console.CursorRow(), 25);
}

TEST_F(ConsoleTest, ReadLineEchoesAndTakesBackspaceCorrections) {
  console.PlaceCursor(ConsoleColumn{1}, ConsoleRow{5});
  console.ConsoleWrite("Name: ");
  frontend.Type("abx\bc\r");
  EXPECT_EQ(console.ConsoleReadLine(), "abc");
  EXPECT_EQ(Row(5).substr(0, 12), "Name: abc   ");
  EXPECT_EQ(console.CursorColumn(), 1) << "Enter echoes only a carriage return";
  EXPECT_EQ(console.CursorRow(), 5);
}

TEST_F(ConsoleTest, ReadLineTakesAtMost126CharactersAndRingsForMore) {
  console.PlaceCursor(ConsoleColumn{1}, ConsoleRow{1});
  // Of the 130 characters 126 are taken, and the other four ring once each without being echoed.
  // The echo fills the 80 cells of row 1 and 46 of row 2.
  frontend.Type(std::string(130, 'a') + "\r");
  EXPECT_EQ(console.ConsoleReadLine(), std::string(126, 'a'));
  EXPECT_EQ(screen.bells(), 4);
  EXPECT_EQ(Row(2), std::string(46, 'a') + std::string(34, ' '));
  EXPECT_EQ(console.CursorRow(), 2);
  EXPECT_EQ(console.CursorColumn(), 1);
}

TEST_F(ConsoleTest, ReadLineBackspaceErasesAcrossTheRowStart) {
  console.PlaceCursor(ConsoleColumn{1}, ConsoleRow{1});
  // The 81st character stands alone in row 2. The first backspace erases it, the second must go
  // back over the row start to clear column 80 of row 1, and z then takes that cell.
  frontend.Type(std::string(81, 'a') + "\b\bz\r");
  EXPECT_EQ(console.ConsoleReadLine(), std::string(79, 'a') + "z");
  EXPECT_EQ(Row(1), std::string(79, 'a') + "z");
  EXPECT_EQ(Row(2), std::string(80, ' '));
}

TEST_F(ConsoleTest, ReadLineIgnoresExtendedKeysAndEscapeTakesBackTheLine) {
  console.PlaceCursor(ConsoleColumn{1}, ConsoleRow{1});
  frontend.Type("abc");
  // Left and F1 leave the line as it is. Escape drops "abc" and blanks its echo but does not end
  // the read, so the d typed afterwards is the whole result.
  frontend.Keys({keys::kLeft, keys::F(1), keys::kEscape});
  frontend.Type("d\r");
  EXPECT_EQ(console.ConsoleReadLine(), "d");
  EXPECT_EQ(Row(1).substr(0, 4), "d   ");
}

TEST_F(ConsoleTest, ReadLineEchoesControlCharactersAsCaretLetters) {
  console.PlaceCursor(ConsoleColumn{1}, ConsoleRow{1});
  // Ctrl-B is echoed as two cells, so the one backspace has to clear both of them while removing
  // one character from the line. The tab that follows is stored as a single byte and shows as
  // blanks.
  frontend.Keys({keys::Ctrl('A'), keys::Ctrl('B'), keys::kBackspace, keys::kTab, keys::kEnter});
  EXPECT_EQ(console.ConsoleReadLine(), "\x01\t");
  EXPECT_EQ(Row(1).substr(0, 10), "^A        ");
  // Enter returned the cursor to column 1 of the same row, where "^A" still stands. The tab and
  // the backspace that removes it must leave that stretch blank and the cursor back at column 1
  // for the x.
  frontend.Keys({keys::kTab, keys::kBackspace, 'x', keys::kEnter});
  EXPECT_EQ(console.ConsoleReadLine(), "x");
  EXPECT_EQ(Row(1).substr(0, 10), "x         ");
}

TEST_F(ConsoleTest, ColoursKeepTheBackgroundAndReturnToTheStartupColour) {
  console.set_colour(0x1E);
  // The low four bits of the argument replace the foreground and its high bits are dropped: 1Eh
  // with F4h gives 14h.
  console.SetForeground(0xF4);
  EXPECT_EQ(console.colour(), 0x14);
  console.RestoreStartupColor();
  EXPECT_EQ(console.colour(), 0x07);
  // A new startup colour counts as a whole byte: the restore below brings back background and
  // foreground together.
  console.set_startup_colour(0x1F);
  console.SetForeground(2);
  console.RestoreStartupColor();
  EXPECT_EQ(console.colour(), 0x1F);
}

TEST_F(ConsoleTest, ClearToLineEndBlanksFromTheCursorAndLeavesIt) {
  FillRows();
  console.set_colour(0x20);
  // Columns 78 to 80 are the three cells to blank. The row below is checked too, because a clear
  // that ran one cell too far would spill into it.
  console.PlaceCursor(ConsoleColumn{78}, ConsoleRow{3});
  console.ClearToLineEnd();
  EXPECT_EQ(Row(3), std::string(77, 'C') + "   ");
  EXPECT_EQ(At(78, 3).attr, 0x20);
  EXPECT_EQ(At(77, 3).attr, 0x07);
  EXPECT_EQ(Row(4), std::string(80, 'D'));
  EXPECT_EQ(console.CursorColumn(), 78);
}

TEST_F(ConsoleTest, WaitKeyGivesExtendedKeysInTwoSteps) {
  // F1, then Left from the enhanced keypad (E0h), then the character E0h itself.
  frontend.Keys({'a', keys::F(1), 0x4BE0, 0x00E0});
  // Four keys give six codes. A word with a zero low byte, or with E0h below a nonzero scan code,
  // comes as 0 and then the scan code: 4BE0h gives 0, 4Bh. In 00E0h the scan code is zero, so E0h
  // is an ordinary character and comes in one step.
  const std::vector<int> expected = {'a', 0, 0x3B, 0, 0x4B, 0xE0};
  std::vector<int> codes;
  for (std::size_t i = 0; i < expected.size(); ++i) codes.push_back(console.WaitKey());
  EXPECT_EQ(codes, expected);
  // A seventh call has to ask the script for a new key, which shows that no half of an earlier key
  // is still held.
  EXPECT_THROW(console.WaitKey(), ScriptExhausted);
}

TEST_F(ConsoleTest, KeyWaitingCountsAHeldScanCode) {
  EXPECT_FALSE(console.KeyWaiting());
  machine.keyboard.Push(keys::kDown);  // typed and buffered
  EXPECT_TRUE(console.KeyWaiting());
  EXPECT_EQ(console.WaitKey(), 0);
  // The 0 just returned was the first half of Down, and its scan code 50h is no longer in the
  // keyboard buffer but still owed to the caller. A loop that polls before reading would lose the
  // second half if it were not counted.
  EXPECT_TRUE(console.KeyWaiting());
  EXPECT_EQ(console.WaitKey(), 0x50);
  EXPECT_FALSE(console.KeyWaiting());
}

TEST_F(ConsoleTest, PauseWaitsOnTheClockAndKeepsBufferedKeys) {
  machine.keyboard.Push('k');
  console.PauseMs(300);
  EXPECT_EQ(clock.NowMs(), 300u);
  EXPECT_TRUE(console.KeyWaiting());
  EXPECT_EQ(console.WaitKey(), 'k');
}

TEST_F(ConsoleTest, SaveAndRestoreAreaWithHeapMemory) {
  FillRows();
  // Indices from 0, so this is column 4, row 3 in console terms, inside the saved area. Its own
  // character and colour show that both halves of a cell are copied.
  screen.SetCell(2, 3, Cell{'*', 0x4E});
  ScreenArea area;
  // The corners are left, top, right, bottom, and both ends are included: 3 columns by 3 rows make
  // 9 cells. With true the save takes its memory from the machine's heap.
  ASSERT_TRUE(console.SaveScreenArea(3, 2, 5, 4, true, area));  // columns 3-5, rows 2-4
  EXPECT_EQ(area.count, 9u);
  EXPECT_EQ(machine.heap.in_use(), 9 * sizeof(Cell));
  screen.Fill(Cell{' ', 0x07});
  // With true the restore also gives the memory back and clears the pointer, so the area must be
  // saved again before it can be restored.
  console.RestoreScreenArea(3, 2, 5, 4, true, area);
  EXPECT_EQ(At(4, 3), (Cell{'*', 0x4E}));
  EXPECT_EQ(Row(2).substr(0, 6), "  BBB ");
  EXPECT_EQ(Row(4).substr(0, 6), "  DDD ");
  EXPECT_EQ(Row(5).substr(0, 6), "      ");
  EXPECT_EQ(machine.heap.in_use(), 0u);
  EXPECT_EQ(area.cells, nullptr);
}

TEST_F(ConsoleTest, RestoreWithoutReleaseKeepsTheCopyForLaterUse) {
  FillRows();
  ScreenArea area;
  ASSERT_TRUE(console.SaveScreenArea(1, 1, 80, 25, true, area));
  // Two rounds, because a copy that was released or used up by the first restore would fail in the
  // second.
  for (int i = 0; i < 2; ++i) {
    screen.Fill(Cell{'.', 0x07});
    console.RestoreScreenArea(1, 1, 80, 25, false, area);
    EXPECT_EQ(Row(25), std::string(80, 'Y'));
  }
  EXPECT_EQ(machine.heap.in_use(), 80 * 25 * sizeof(Cell));
  // A copy into memory already held needs no heap.
  screen.SetCell(0, 0, Cell{'!', 0x07});
  // With false the copy goes into the 2000 cells the area still holds from the first save. The
  // heap use is unchanged, and the last restore, with true, has to release it.
  ASSERT_TRUE(console.SaveScreenArea(1, 1, 80, 25, false, area));
  EXPECT_EQ(area.cells[0].ch, '!');
  console.RestoreScreenArea(1, 1, 80, 25, true, area);
  EXPECT_EQ(machine.heap.in_use(), 0u);
}

TEST_F(ConsoleTest, SaveAreaFailsWhenTheHeapIsShort) {
  // One byte less than a full screen of 2000 cells. The 24 rows saved below need 1920 cells and
  // fit.
  Machine small(frontend, clock, files, 80 * 25 * sizeof(Cell) - 1);
  ScreenArea area;
  EXPECT_FALSE(small.console.SaveScreenArea(1, 1, 80, 25, true, area));
  EXPECT_EQ(area.cells, nullptr);
  // The refused save must leave nothing allocated, or the smaller one that follows would find too
  // little room.
  EXPECT_EQ(small.heap.in_use(), 0u);
  EXPECT_TRUE(small.console.SaveScreenArea(1, 1, 80, 24, true, area));
  small.console.RestoreScreenArea(1, 1, 80, 24, true, area);
  // A caller's buffer that is too small is refused as well.
  ScreenArea none;
  // The area asks for four cells, and an empty ScreenArea with no memory of its own has none to
  // offer.
  EXPECT_FALSE(console.SaveScreenArea(1, 1, 2, 2, false, none));
}

TEST_F(ConsoleTest, ReadScreenTextRunsRowAfterRow) {
  FillRows();
  console.PlaceCursor(ConsoleColumn{1}, ConsoleRow{2});
  console.ConsoleWrite("12345");
  // Column 80 of row 1, the cell directly before the "12345" that starts row 2. Reads that cross
  // the row boundary show it as Z.
  screen.SetCell(0, 79, Cell{'Z', 0x07});
  struct Case {
    int count, row, column;
    const char* text;
  };
  // Four cells from row 1, column 79 are A and Z, then on into row 2 with 1 and 2. Column 0 steps
  // one cell back from column 1, and in row 1, where no such cell exists, a blank is given in its
  // place.
  const Case cases[] = {
      {6, 2, 0, "Z12345"},  // column 0: the last cell of the row above first
      {3, 2, 2, "234"},    {4, 1, 79, "AZ12"},
      {0, 3, 1, ""},       {2, 1, 0, " A"},  // nothing above row 1
  };
  for (const Case& c : cases)
    EXPECT_EQ(console.ReadScreenText(c.count, ConsoleRow{c.row}, ConsoleColumn{c.column}), c.text)
        << c.count << " " << c.row << " " << c.column;
  console.PlaceCursor(ConsoleColumn{3}, ConsoleRow{2});
  EXPECT_EQ(console.CharAtCursor(), '3');
}

TEST(ConsoleHelpers, PadRightLeavesALongerTextUnchanged) {
  struct Case {
    const char* text;
    char fill;
    std::size_t width;
    const char* padded;
  };
  // The width is the total length wanted, not the number of characters to add: "ab" to 5 gains
  // three blanks, and "abcdef" to 3 is not cut.
  const Case cases[] = {
      {"ab", ' ', 5, "ab   "}, {"abcdef", ' ', 3, "abcdef"}, {"abc", '.', 3, "abc"},
      {"", '-', 2, "--"},      {"x", '*', 0, "x"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Console::PadRight(c.text, c.fill, c.width), c.padded) << c.text << c.width;
}

TEST(ConsoleHelpers, UpperCaseCharCoversAsciiAndTheAccentedLetters) {
  // Lower case, upper case: every byte that changes.
  const std::vector<std::pair<int, int>> changed = {
      {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F},
      {0x87, 0x80}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5},
  };
  // All 256 bytes are tried, so one missing from the table must come back as itself. 85h, an
  // accented a without a capital in code page 437, is such a byte.
  for (int ch = 0; ch < 256; ++ch) {
    int expected = ch;
    if (ch >= 'a' && ch <= 'z') expected = ch - 0x20;
    for (auto [lower, upper] : changed)
      if (ch == lower) expected = upper;
    EXPECT_EQ(UpperCaseChar(static_cast<std::uint8_t>(ch)), expected) << std::hex << ch;
  }
}

// The field editor. Keys are queued before the call; the field is left as drawn afterwards.
class EditLineTest : public ConsoleTest {
 protected:
  // Three different colours, so a cell's attribute tells whether it was drawn as prompt, as field
  // or as a control character.
  static constexpr std::uint8_t kPrompt = 0x0E, kField = 0x71, kControl = 0x1F;

  // The parameter-line prompt: "Parameters:" at column 1 of row 25, field from column 12.
  std::string Edit(std::string text, std::initializer_list<std::uint16_t> typed,
                   int max_length = 128, std::uint8_t width = 69) {
    // The keys have to be in the queue before the call, because EditLine does not return until one
    // of them ends the edit. The default width of 69 reaches from column 12 to column 80.
    frontend.Keys(typed);
    console.edit_field_width = width;
    // EditLine reports Escape through this reference. Clearing it first keeps the result of an
    // earlier call out of the next check.
    escaped = false;
    console.EditLine("Parameters:", ConsoleRow{25}, ConsoleColumn{1}, max_length, kPrompt, kField,
                     kControl, escaped, text);
    return text;
  }

  bool escaped = false;
};

TEST_F(EditLineTest, KeysEditTheText) {
  using namespace keys;
  struct Case {
    const char* name;
    const char* initial;
    std::vector<std::uint16_t> typed;  // Enter follows
    const char* result;
  };
  // The cursor starts behind the initial text, which is why "ac" needs one Left before the b. In
  // the WordStar case two Ctrl-S go back to before c, b is inserted, Ctrl-D steps over c and
  // Ctrl-G deletes the e: "abc". Ctrl-P takes the next key literally, so the Enter after the
  // second one becomes "\r" in the text and does not end the edit.
  const Case cases[] = {
      {"typing", "", {'a', 'b', 'c'}, "abc"},
      {"insert", "ac", {kLeft, 'b'}, "abc"},
      {"overwrite", "abc", {kHome, kIns, 'X', 'Y'}, "XYc"},
      {"overwrite appends at the end", "ab", {kIns, 'c'}, "abc"},
      {"Ins toggles back", "ab", {kHome, kIns, kIns, 'x'}, "xab"},
      {"Home and End", "bc", {kHome, 'a', kEnd, 'd'}, "abcd"},
      {"Right stops at the end", "ab", {kRight, 'c'}, "abc"},
      {"Left stops at the start", "ab", {kHome, kLeft, 'x'}, "xab"},
      {"Backspace", "abc", {kBackspace}, "ab"},
      {"Backspace at the start", "abc", {kHome, kBackspace}, "abc"},
      {"Del", "abc", {kHome, kDel}, "bc"},
      {"Del at the end", "abc", {kDel}, "abc"},
      {"Ctrl-Left", "one two", {0x7300, 'X'}, "one Xtwo"},
      {"Ctrl-Right", "one  two", {kHome, 0x7400, 'X'}, "one  Xtwo"},
      {"WordStar keys", "ace", {Ctrl('S'), Ctrl('S'), 'b', Ctrl('D'), Ctrl('G')}, "abc"},
      {"Ctrl-Y clears", "abc", {Ctrl('Y'), 'x'}, "x"},
      {"literal control character", "", {Ctrl('P'), Ctrl('A'), Ctrl('P'), kEnter}, "\x01\r"},
      {"other control keys and F keys ignored", "a", {kTab, F(1), kUp}, "a"},
      {"characters of code page 437", "", {0x00E0, 0x0081}, "\xE0\x81"},
  };
  for (const Case& c : cases) {
    for (std::uint16_t key : c.typed) frontend.Keys({key});
    EXPECT_EQ(Edit(c.initial, {kEnter}), c.result) << c.name;
    EXPECT_FALSE(escaped) << c.name;
    // An empty queue shows that the final Enter ended the edit. Had an earlier key ended it, the
    // rest would be left over and leak into the next case.
    EXPECT_EQ(frontend.pending(), 0u) << c.name;
  }
}

TEST_F(EditLineTest, TypingPastTheMaximumRingsTheBell) {
  EXPECT_EQ(Edit("", {'a', 'b', 'c', 'd', keys::kEnter}, 3), "abc");
  EXPECT_EQ(screen.bells(), 1);
  // The bell count runs on over the three calls. Here the text is already at its maximum of 3, so
  // an insertion is refused even at the start, and the count goes from 1 to 2.
  EXPECT_EQ(Edit("abc", {keys::kHome, 'x', keys::kEnter}, 3), "abc");
  EXPECT_EQ(screen.bells(), 2);
  EXPECT_EQ(Edit("abc", {keys::kHome, keys::kIns, 'x', keys::kEnter}, 3), "xbc");
  EXPECT_EQ(screen.bells(), 2) << "overwriting needs no room";
}

TEST_F(EditLineTest, EscapeReturnsTheInitialTextCutToTheMaximum) {
  // The text has become "ab" when Escape arrives, yet the initial "abc" comes back.
  EXPECT_EQ(Edit("abc", {'d', keys::kBackspace, keys::kBackspace, keys::kEscape}), "abc");
  EXPECT_TRUE(escaped);
  // The cut to the maximum applies to the initial text itself: both Escape here and a plain Enter
  // below return "abcd".
  EXPECT_EQ(Edit("abcdef", {'x', keys::kEscape}, 4), "abcd");
  EXPECT_TRUE(escaped);
  EXPECT_EQ(Edit("abcdef", {keys::kEnter}, 4), "abcd");
  EXPECT_FALSE(escaped);
  EXPECT_EQ(Edit(std::string(200, 'p'), {keys::kEscape}), std::string(128, 'p'));
}

TEST_F(EditLineTest, DrawsThePromptAndTheFieldInTheirColours) {
  // Dots everywhere, so that the 66 blanks behind the text can only come from the field being
  // cleared to its full width.
  screen.Fill(Cell{'.', 0x07});
  EXPECT_EQ(Edit("a\x01z", {keys::kEnter}), "a\x01z");
  // The byte 01h is shown as the letter 40h above it, A, and is told apart from a typed A by
  // kControl in column 13. The text returned keeps the 01h.
  EXPECT_EQ(Row(25), "Parameters:aAz" + std::string(66, ' '));
  EXPECT_EQ(At(1, 25).attr, kPrompt);
  EXPECT_EQ(At(11, 25).attr, kPrompt);
  EXPECT_EQ(At(12, 25).attr, kField);
  EXPECT_EQ(At(13, 25).attr, kControl);
  EXPECT_EQ(At(14, 25).attr, kField);
  EXPECT_EQ(At(80, 25).attr, kField);
  EXPECT_EQ(console.CursorColumn(), 15);
  EXPECT_EQ(console.CursorRow(), 25);
}

TEST_F(EditLineTest, ALongTextScrollsInTheField) {
  std::string text;
  // Character i is the digit i % 10, so a field scrolled by a wrong amount shows the wrong digits.
  for (int i = 0; i < 100; ++i) text.push_back(static_cast<char>('0' + i % 10));
  struct Seen {
    std::string field;
    int cursor_column;
  };
  std::vector<Seen> seen;
  // Called while the editor waits for a key, so each record is the picture before that key acts:
  // first as opened, then after Home, after End and after Left. Enter's effect is not recorded,
  // hence four records for four keys.
  frontend.on_wait = [&seen](const Screen& s, int) {
    seen.push_back({RowText(s, 24).substr(11), s.cursor_column() + 1});
  };
  EXPECT_EQ(Edit(text, {keys::kHome, keys::kEnd, keys::kLeft, keys::kEnter}), text);
  ASSERT_EQ(seen.size(), 4u);
  // Behind the text, the cursor stands in column 80 and the field shows characters 32 to 99.
  EXPECT_EQ(seen[0].field, text.substr(32) + " ");
  EXPECT_EQ(seen[0].cursor_column, 80);
  // From the start there are more characters than places, so all 69 columns hold text and no blank
  // is left at the end.
  EXPECT_EQ(seen[1].field, text.substr(0, 69));
  EXPECT_EQ(seen[1].cursor_column, 12);
  EXPECT_EQ(seen[2].field, text.substr(32) + " ");
  EXPECT_EQ(seen[3].field, text.substr(32) + " ") << "moving inside the field does not scroll";
  EXPECT_EQ(seen[3].cursor_column, 79);
}

TEST_F(EditLineTest, FieldWidthZeroOrTooWideGivesMaximumPlusOne) {
  // A maximum of 10 needs at most 11 places, ten characters and one for the cursor behind them. 11
  // is that limit itself, and 0 and 200 both give the same field: columns 3 to 13, with column 14
  // untouched.
  for (std::uint8_t width : {0, 11, 200}) {
    screen.Fill(Cell{'.', 0x07});
    console.edit_field_width = width;
    frontend.Keys({keys::kEnter});
    std::string text = "abc";
    console.EditLine("P:", ConsoleRow{5}, ConsoleColumn{1}, 10, kPrompt, kField, kControl, escaped,
                     text);
    EXPECT_EQ(Row(5).substr(0, 15), "P:abc        ..") << int{width};
    EXPECT_EQ(At(13, 5).attr, kField) << int{width};
    EXPECT_EQ(At(14, 5).attr, 0x07) << int{width};
  }
}

TEST_F(EditLineTest, ANarrowFieldScrollsAndAFullOneShowsTheLastPlace) {
  screen.Fill(Cell{'.', 0x07});
  console.edit_field_width = 4;
  // The maximum of 5 refuses the f, which accounts for the one bell. Five characters and the place
  // behind them need six columns, so the four shown are c, d, e and the blank, with the cursor in
  // column 13.
  frontend.Keys({'a', 'b', 'c', 'd', 'e', 'f', keys::kEnter});
  std::string text;
  console.EditLine("", ConsoleRow{3}, ConsoleColumn{10}, 5, kPrompt, kField, kControl, escaped,
                   text);
  EXPECT_EQ(text, "abcde");
  EXPECT_EQ(Row(3).substr(8, 6), ".cde .") << "the field shows the place behind the text";
  EXPECT_EQ(console.CursorColumn(), 13);
  EXPECT_EQ(screen.bells(), 1);
}

TEST_F(EditLineTest, AFieldPastTheScreenEdgeIsCutThere) {
  console.edit_field_width = 0;  // 129 columns for 128 characters
  frontend.Keys({keys::kEnter});
  std::string text(100, 'w');
  console.EditLine(">", ConsoleRow{3}, ConsoleColumn{1}, 128, kPrompt, kField, kControl, escaped,
                   text);
  // The field starts in column 2 and has 79 columns on the screen. It scrolls by that visible part
  // and not by its nominal 129, so the end of the text and the cursor stay in view: 78 characters,
  // then the blank in column 80.
  EXPECT_EQ(Row(3), ">" + std::string(78, 'w') + " ");
  EXPECT_EQ(console.CursorColumn(), 80);
  // What does not fit is cut at the edge and must not run on into the next row.
  EXPECT_EQ(Row(4), std::string(80, ' '));
}

}  // namespace
}  // namespace corvane
