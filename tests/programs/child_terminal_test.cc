// The child's terminal: what output does to the PC screen, and the bytes keys become.
#include "programs/child_terminal.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/screen.h"
#include "support/scripted_frontend.h"

namespace corvane {
namespace {

using testing::RowText;

class ChildTerminalTest : public ::testing::Test {
 protected:
  void Write(ChildTerminal& terminal, std::string_view bytes) {
    terminal.Output(bytes.data(), bytes.size());
    terminal.Flush();
  }
  std::string Row(int row) const { return RowText(screen, row); }
  Screen screen;
};

TEST_F(ChildTerminalTest, StartsWithTheScreenAndWritesAtItsCursor) {
  screen.SetCell(0, 0, Cell{'A', 0x1F});
  screen.SetCell(24, 79, Cell{0x01, 0x4E});  // a glyph below 20h, in the last cell
  screen.SetCell(3, 2, Cell{0xB3, 0x9A});    // a box-drawing glyph, blinking
  screen.SetCursor(5, 7);
  ChildTerminal terminal(screen, 0x07);
  Write(terminal, "");
  EXPECT_EQ(screen.cell(0, 0), (Cell{'A', 0x1F}));
  EXPECT_EQ(screen.cell(24, 79), (Cell{0x01, 0x4E}));
  EXPECT_EQ(screen.cell(3, 2), (Cell{0xB3, 0x9A}));
  Write(terminal, "hi\xc3\xa9");  // e acute in UTF-8: 82h in code page 437
  EXPECT_EQ(Row(5).substr(7, 3), "hi\x82");
  EXPECT_EQ(screen.cell(5, 7).attr, 0x07);
  EXPECT_EQ(screen.cursor_row(), 5);
  EXPECT_EQ(screen.cursor_column(), 10);
}

TEST_F(ChildTerminalTest, ColoursClearingAndCursorMoves) {
  screen.Fill(Cell{'x', 0x1F});
  ChildTerminal terminal(screen, 0x0F);
  struct Case {
    const char* output;
    std::uint8_t attr;
  } cases[] = {
      {"\x1b[31m", 0x04},                           // red: PC 4
      {"\x1b[34;43m", 0x61},                        // blue on yellow (brown background)
      {"\x1b[1;32m", 0x0A},                         // bold green: bright green
      {"\x1b[94m", 0x09},                           // bright blue
      {"\x1b[101;30m", 0x40},                       // a bright background has no intensity bit
      {"\x1b[7;31;47m", 0x47},                      // reverse
      {"\x1b[5;37;44m", 0x97},                      // blink: bit 7
      {"\x1b[38;5;203m", 0x0C},                     // 256 colours: light red
      {"\x1b[38;2;0;170;170;48;2;170;0;0m", 0x43},  // 24-bit: cyan on red
      {"\x1b[0m", 0x0F},                            // the default colour
  };
  int column = 0;
  for (const Case& c : cases) {
    Write(terminal,
          std::string("\x1b[1;") + std::to_string(column + 1) + "H\x1b[0m" + c.output + "Q");
    EXPECT_EQ(screen.cell(0, column), (Cell{'Q', c.attr})) << c.output;
    ++column;
  }
  Write(terminal, "\x1b[44m\x1b[2J\x1b[12;40Hmid");
  EXPECT_EQ(screen.cell(0, 0), (Cell{' ', 0x1F}));  // cleared in the pen's background
  EXPECT_EQ(screen.cell(24, 79), (Cell{' ', 0x1F}));
  EXPECT_EQ(Row(11).substr(39, 3), "mid");
  EXPECT_EQ(screen.cursor_row(), 11);
  EXPECT_EQ(screen.cursor_column(), 42);
  Write(terminal, "\x1b[2A\x1b[5D!");
  EXPECT_EQ(screen.cell(9, 37).ch, '!');
}

TEST_F(ChildTerminalTest, OutputAtTheBottomScrollsTheScreen) {
  for (int row = 0; row < Screen::kDefaultRows; ++row)
    screen.SetCell(row, 0, Cell{static_cast<std::uint8_t>('a' + row), 0x07});
  screen.SetCursor(24, 0);
  screen.ClearDamage();
  ChildTerminal terminal(screen, 0x07);
  Write(terminal, "\r\nnew");
  EXPECT_EQ(screen.cell(0, 0).ch, 'b');
  EXPECT_EQ(screen.cell(23, 0).ch, 'y');
  EXPECT_EQ(Row(24).substr(0, 3), "new");
  ASSERT_EQ(screen.scrolls().size(), 1u);
  EXPECT_EQ(screen.scrolls()[0].lines, 1);
}

// Output in one large piece shows as the same output in pieces of a line: a piece of many
// plain lines goes into the emulator shortened, which must not change what the screen shows.
TEST_F(ChildTerminalTest, ALargePieceShowsAsItsLinesOneByOne) {
  auto lines = [](int count, const std::string& end, const std::string& extra = "") {
    std::string text;
    for (int i = 0; i < count; ++i) text += "line " + std::to_string(i) + extra + end;
    return text;
  };
  const std::string wide(100, 'w');
  struct Case {
    const char* name;
    std::string before;  // sent first, in its own piece
    std::string piece;
    int start_row = 24;  // the cursor's row at the start
  } cases[] = {
      {"CR LF lines", "", lines(500, "\r\n") + "tail"},
      {"LF only", "", lines(500, "\n")},
      {"mixed ends", "", lines(100, "\n") + lines(300, "\r\n") + lines(3, "\n")},
      {"wrapping lines", "", lines(300, "\r\n", wide)},
      {"tabs and backspaces", "", lines(300, "\r\n", "\tx\b\by")},
      {"UTF-8", "", lines(300, "\r\n", " \xc3\xa9\xe2\x94\x80")},
      {"a bell among them", "", lines(100, "\r\n") + "\a" + lines(200, "\r\n")},
      {"from the top row", "", lines(300, "\r\n"), 0},
      {"from the middle", "", lines(60, "\n"), 12},
      {"moved to the top", "\x1b[H", lines(300, "\r\n")},
      {"a scroll region", "\x1b[5;10r\x1b[7H", lines(300, "\r\n")},
      {"colours", "\x1b[1;33;44m", lines(300, "\r\n")},
      {"an escape inside", "", lines(100, "\r\n") + "\x1b[31m" + lines(200, "\r\n")},
      {"too few lines", "", lines(40, "\r\n")},
  };
  for (const Case& c : cases) {
    Screen whole, by_line;
    for (Screen* s : {&whole, &by_line}) {
      for (int row = 0; row < s->rows(); ++row) s->SetCell(row, 60, Cell{'#', 0x1E});
      s->SetCursor(c.start_row, 0);
    }
    ChildTerminal one(whole, 0x07), many(by_line, 0x07);
    Write(one, c.before);
    Write(many, c.before);
    Write(one, c.piece);
    for (std::size_t at = 0; at < c.piece.size();) {
      const std::size_t end = std::min(c.piece.find('\n', at), c.piece.size() - 1) + 1;
      Write(many, std::string_view(c.piece).substr(at, end - at));
      at = end;
    }
    for (int row = 0; row < whole.rows(); ++row)
      for (int column = 0; column < whole.columns(); ++column)
        ASSERT_EQ(whole.cell(row, column), by_line.cell(row, column))
            << c.name << ": row " << row << " column " << column;
    EXPECT_EQ(whole.cursor_row(), by_line.cursor_row()) << c.name;
    EXPECT_EQ(whole.cursor_column(), by_line.cursor_column()) << c.name;
    EXPECT_EQ(whole.bells(), by_line.bells()) << c.name;
  }
}

TEST_F(ChildTerminalTest, ModesTheChildSetsStayInTheEmulator) {
  screen.SetCursorShape(6, 7);
  ChildTerminal terminal(screen, 0x07);
  // Alternate screen, hidden cursor, mouse reporting, a scroll region.
  Write(terminal, "\x1b[?1049h\x1b[?25l\x1b[?1000h\x1b[5;10r\x1b[Halt");
  EXPECT_EQ(Row(0).substr(0, 3), "alt");
  EXPECT_FALSE(screen.cursor_visible());
  terminal.RestoreCursorShape();
  EXPECT_TRUE(screen.cursor_visible());
  EXPECT_EQ(screen.cursor_start(), 6);
}

// A service the child raised wrote on the screen and moved the cursor: what it wrote stays
// when the child writes on, the child's pen is kept, and the child writes at the new cursor.
TEST_F(ChildTerminalTest, WhatAServiceWroteStaysWithTheChildsOutput) {
  ChildTerminal terminal(screen, 0x07);
  Write(terminal, "\x1b[33mbefore");
  screen.SetCell(10, 10, Cell{0xC9, 0x4F});  // a frame corner
  screen.SetCursor(20, 5);
  terminal.Resync();
  Write(terminal, "after\x1b[2;1Hmore");
  EXPECT_EQ(screen.cell(10, 10), (Cell{0xC9, 0x4F}));
  EXPECT_EQ(Row(20).substr(5, 5), "after");
  EXPECT_EQ(screen.cell(20, 5).attr, 0x06);  // the child's yellow on black
  EXPECT_EQ(Row(0).substr(0, 6), "before");
}

TEST_F(ChildTerminalTest, KeysBecomeTheBytesATerminalSends) {
  ChildTerminal terminal(screen, 0x07);
  struct Case {
    std::uint16_t key;
    const char* bytes;
  } cases[] = {
      {'a', "a"},
      {0x1C0D, "\r"},
      {0x0E08, "\x7f"},
      {0x2E03, "\x03"},
      {0x011B, "\x1b"},
      {0x0F09, "\t"},
      {0x0F00, "\x1b[Z"},
      {0x4800, "\x1b[A"},
      {0x4BE0, "\x1b[D"},
      {0x7300, "\x1b[1;5D"},
      {0x4700, "\x1b[H"},
      {0x5300, "\x1b[3~"},
      {0x3B00, "\x1bOP"},
      {0x4400, "\x1b[21~"},
      {0x8600, "\x1b[24~"},
      {0x2D00, "\x1bx"},
      {0x7800,
       "\x1b"
       "1"},
      {0x0082, "\xc3\xa9"},
      {0x0300, std::string_view("\0", 1).data()},
  };
  for (const Case& c : cases) {
    terminal.Key(c.key);
    const std::string expected = c.key == 0x0300 ? std::string(1, '\0') : std::string(c.bytes);
    EXPECT_EQ(terminal.TakeInput(), expected) << std::hex << c.key;
  }
  // Application cursor keys, once the child asks for them.
  Write(terminal, "\x1b[?1h");
  terminal.Key(0x4800);
  EXPECT_EQ(terminal.TakeInput(), "\x1bOA");
}

TEST(NearestPcColourTest, PicksTheClosestOfSixteenOrEightForBackgrounds) {
  EXPECT_EQ(NearestPcColour(0xAA, 0x55, 0x00, false), 6);  // brown
  EXPECT_EQ(NearestPcColour(0xF0, 0xF0, 0x60, false), 14);
  EXPECT_EQ(NearestPcColour(0xF0, 0xF0, 0x60, true), 7);
  EXPECT_EQ(NearestPcColour(0x10, 0x10, 0x10, false), 0);
}

}  // namespace
}  // namespace corvane
