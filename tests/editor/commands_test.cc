// Cursor movement and editing commands, as key scripts on a text with the cursor marked.
#include "editor/commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/control.h"
#include "editor/dispatch.h"
#include "support/editor_harness.h"
#include "support/engine_fixture.h"

namespace corvane {
namespace {

using testing::EditorTest;
using testing::EditResult;

struct Case {
  const char* name;
  const char* text;  // '|' marks the cursor
  const char* keys;
  const char* result;
  int line;
  int column;
  std::uint16_t mode = 9;  // insert and tab mode
};

constexpr std::uint16_t kOverwrite = mode::kTabMode;
constexpr std::uint16_t kIndent = 9 | mode::kAutoIndent;
constexpr std::uint16_t kNoTab = mode::kInsertMode;

class CommandsTest : public EditorTest {
 protected:
  void Check(const Case& c) {
    const EditResult got = Edit(c.text, c.keys, c.mode);
    EXPECT_EQ(got.text, c.result) << c.name;
    EXPECT_EQ(got.line, c.line) << c.name;
    EXPECT_EQ(got.column, c.column) << c.name;
  }
};

TEST_F(CommandsTest, CharacterAndLineMovement) {
  const Case cases[] = {
      {"CharLeft at column 1", "|abc", "^Sx", "xabc", 1, 2},
      {"CharRight steps over a TAB", "A|\tB", "<Right>x", "A\txB", 1, 10},
      {"CharLeft lands on the TAB's column", "A\t|B", "<Left>x", "Ax\tB", 1, 3},
      {"LineUp on the first line", "a|b\r\nc", "<Up>x", "axb\r\nc", 1, 3},
      {"LineDown on the last line", "a\r\nb|c", "<Down>x", "a\r\nbxc", 2, 3},
      {"LineDown keeps a far column", "0123456789|\r\nab", "<Down>", "0123456789\r\nab", 2, 11},
      {"LineEnd on a blank line", "a\r\n|\r\nb", "<End>", "a\r\n\r\nb", 2, 1},
      {"LineEnd behind a TAB's expansion", "|ab\t\r\n", "<End>x", "ab\tx\r\n", 1, 10},
      {"LineStart", "abc|d", "<Home>x", "xabcd", 1, 2},
      {"LineEnd drops trailing blanks when the line is left", "|ab   \r\nc", "<Down>", "ab\r\nc", 2,
       1},
  };
  for (const Case& c : cases) Check(c);
}

TEST_F(CommandsTest, CharRightStopsAtColumn249) {
  const EditResult got = Edit("|a", std::string(260, '\x04').c_str());
  EXPECT_EQ(got.column, 249);
  EXPECT_EQ(got.text, "a");
  EXPECT_FALSE(got.modified);
}

TEST_F(CommandsTest, WordMovement) {
  const Case cases[] = {
      {"WordRight over A=B+D(1)", "|A=B+D(1)", "^Fa^Fb^Fc^Fd", "A=aB+bD(c1)d", 1, 13},
      {"a dot separates words", "|ab.cd", "^Fx", "ab.xcd", 1, 5},
      {"a double quote is no delimiter", "|a\"b c", "^Fx", "a\"b xc", 1, 6},
      {"inside the last word: the content end", "a|bc\r\n\r\n  def", "^Fx", "abcx\r\n\r\n  def", 1,
       5},
      {"from the content end: past blank lines", "abc|\r\n\r\n  def", "^Fx", "abc\r\n\r\n  xdef", 3,
       4},
      {"on the last line beyond its content", "abc  |", "^Fx", "abc  x", 1, 7},
      {"WordLeft to the word's start", "abc de|f", "^Ax", "abc xdef", 1, 6},
      {"WordLeft at column 1 of the first line", "|abc", "^Ax", "xabc", 1, 2},
      {"WordLeft at column 1 goes to the line above's end", "ab  \r\n|c", "^Ax", "abx\r\nc", 1, 4},
      {"Ctrl-Right is WordRight", "|ab cd", "<C-Right>x", "ab xcd", 1, 5},
  };
  for (const Case& c : cases) Check(c);
}

TEST_F(CommandsTest, NewLineInsertLineAndTab) {
  const Case cases[] = {
      {"NewLine in overwrite mode on the last line", "ab|c", "^Mx", "xbc", 1, 2, kOverwrite},
      {"NewLine in overwrite mode moves down", "a|b\r\ncd", "<Enter>x", "ab\r\nxd", 2, 2,
       kOverwrite},
      {"NewLine splits the line", "ab|cd", "<Enter>", "ab\r\ncd", 2, 1},
      {"auto-indent after four blanks", "    x = 1|", "<Enter>y", "    x = 1\r\n    y", 2, 6,
       kIndent},
      {"no auto-indent after a TAB", "\tx|", "<Enter>y", "\tx\r\ny", 2, 2, kIndent},
      {"InsertLine in the middle of a word", "abc|def", "^N", "abc\r\ndef", 1, 4},
      {"Tab in tab mode types a TAB", "a|b", "^I", "a\tb", 1, 9},
      {"Tab below IF A THEN", "IF A THEN\r\n|X", "^I", "IF A THEN\r\n   X", 2, 4, kNoTab},
      {"Tab without tab mode on the first line", "|X", "^I", "X", 1, 1, kNoTab},
      {"Tab without tab mode in overwrite mode", "IF A\r\n|X", "^I", "IF A\r\nX", 2, 4, 0},
  };
  for (const Case& c : cases) Check(c);
}

// A Tab that finds no room for the typed line while it looks at the line above (drawing off)
// shows "ERROR: Out of space" on the status row, not at the cursor over the text; the text is
// kept and editing goes on with the screen drawn again.
TEST_F(CommandsTest, OutOfSpaceDuringTabIsShownOnTheStatusRow) {
  const std::string above = "a" + std::string(38, ' ') + "b\r\n";
  std::string rest;
  while (above.size() + rest.size() < 59868 - 1 - 5) rest += std::string(78, 'x') + "\r\n";
  rest.resize(59868 - 1 - 5 - above.size());
  std::vector<std::string> shown;  // the screen rows while the message waits
  frontend.on_wait = [&](const Screen& screen, int wait_ms) {
    if (wait_ms >= 0 || !shown.empty()) return;
    for (int row = 0; row < screen.rows(); ++row)
      if (testing::RowText(screen, row).find("Out of space") != std::string::npos)
        for (int r = 0; r < screen.rows(); ++r) shown.push_back(testing::RowText(screen, r));
  };
  // Twenty typed characters do not fit when Tab stores the line; ^Q^L then gives them up.
  const EditResult got = Edit(above + "|" + rest, "abcdefghijklmnopqrst<Home>^I<Esc>^Q^L", kNoTab);
  EXPECT_EQ(got.text, above + rest);
  ASSERT_FALSE(shown.empty()) << "no message";
  EXPECT_EQ(shown[0].substr(0, 32), "ERROR: Out of space. Press <ESC>");
  for (std::size_t row = 1; row < shown.size(); ++row)
    EXPECT_EQ(shown[row].find("ERROR"), std::string::npos) << "row " << row << ": " << shown[row];
  EXPECT_EQ(Row(2).substr(0, 5), "xxxxx") << "the cursor's line is drawn again";
}

// A pasted text is typed as it stands: its indentation is not stacked by auto-indent, a TAB stays
// a TAB without tab mode, line ends break the line in overwrite mode too, and no byte of it runs
// a command (the control bytes are dropped, a Y answers no question).
TEST_F(CommandsTest, PasteIsTypedAsItStands) {
  const Case cases[] = {
      {"indented lines keep their own indentation", "|",
       "<Paste>  10 IF A THEN\r\n    20 PRINT\r\n  30 END</Paste>",
       "  10 IF A THEN\r\n    20 PRINT\r\n  30 END", 3, 9, kIndent},
      {"LF and CR alone are line ends too", "|", "<Paste>a\nb\rc</Paste>", "a\r\nb\r\nc", 3, 2},
      {"a TAB stays a TAB without tab mode", "|x", "<Paste>\ty</Paste>", "\tyx", 1, 10, kNoTab},
      {"line ends break the line in overwrite mode", "ab|cd", "<Paste>1\r\n2</Paste>", "ab1\r\n2",
       2, 2, kOverwrite},
      {"control bytes run no command", "a|b", "<Paste>\x19x\x0b\x04\x11y</Paste>", "axyb", 1, 4},
      {"a paste after a prefix key is typed", "a|b", "^K<Paste>d</Paste>", "adb", 1, 3},
      {"auto-indent is on again after the paste", "    x|", "<Paste>\r\n</Paste><Up><End><Enter>y",
       "    x\r\n    y\r\n", 2, 6, kIndent},
  };
  for (const Case& c : cases) Check(c);
}

// The line broken by NewLine ends at the break on the screen too: in the window, and on the
// last text row, where the new line scrolls the window up.
TEST_F(CommandsTest, NewLineShowsTheBrokenLineAsItNowEnds) {
  std::string above;
  for (int line = 1; line <= 22; ++line) above += "L" + std::to_string(line) + "\r\n";
  const struct {
    const char* where;
    std::string text;
    int broken_row, new_row;  // 0-based screen rows
  } kCases[] = {
      {"in the window", "abc|10 REM\r\nnext", 1, 2},
      {"on the row above the last", above + "abc|10 REM\r\nnext", 22, 23},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.where);
    Edit(c.text, "<Enter>");
    EXPECT_EQ(Row(c.broken_row).substr(0, 10), "abc       ");
    EXPECT_EQ(Row(c.new_row).substr(0, 10), "10 REM    ");
  }
}

TEST_F(CommandsTest, NewLineBeyondTheEndMakesAnEmptyLine) {
  const EditResult got = Edit("ab|", "<Right><Right><Enter>");
  EXPECT_EQ(got.text, "ab\r\n");
  EXPECT_EQ(got.line, 2);
  EXPECT_EQ(got.column, 1);
}

TEST_F(CommandsTest, Deleting) {
  const Case cases[] = {
      {"DeleteChar at the end never joins", "ab|\r\ncd", "<Del><Del>", "ab\r\ncd", 1, 3},
      {"DeleteChar on a TAB removes its expansion", "a|\tb", "^G", "ab", 1, 2},
      {"DeleteWord at the end joins at the cursor column", "ab|\r\ncd", "<Right><Right>^T",
       "ab  cd", 1, 5},
      {"DeleteWord on blanks", "|   x", "^T", "x", 1, 1},
      {"DeleteWord on a word", "|abc,def", "^T", ",def", 1, 1},
      {"DeleteWord on a comma", "abc|,def", "^T", "abcdef", 1, 4},
      {"DeleteCharLeft over a TAB", "a\t|b", "<BS>", "ab", 1, 2},
      {"DeleteCharLeft at column 1 of the first line", "|ab", "<BS>", "ab", 1, 1},
      {"DeleteCharLeft at column 1 joins to the line above", "ab  \r\n|cd", "<BS>", "abcd", 1, 3},
      {"DEL byte is DeleteCharLeft", "ab|c", "\x7f", "ac", 1, 2},
      {"DeleteToLineEnd", "ab|cd\r\nef", "^QY", "ab\r\nef", 1, 3},
      {"DeleteLine in the middle", "ab\r\nc|d\r\nef", "^Y", "ab\r\nef", 2, 1},
      {"DeleteLine on the only line", "a|bc", "^Y", "", 1, 1},
      {"DeleteLine on the last line", "ab\r\nc|d", "^Y", "ab\r\n", 2, 1},
      {"DeleteLine on a line ended by a bare CR", "x\r\na|b\rcd\ref\r\ngh", "^Y",
       "x\r\ncd\ref\r\ngh", 2, 1},
      {"DeleteLine on the last line, ended by a bare CR", "x\r\na|b\rcd", "^Y", "x\r\ncd", 2, 1},
      {"RestoreLine undoes the line's edits", "a|b", "xyz^QL", "ab", 1, 5},
  };
  for (const Case& c : cases) Check(c);
}

// In a file from an old Mac the lines end in a bare CR: ^Y removes the line shown and its CR,
// and the next one shows in its place, the lines below staying where they are.
TEST_F(CommandsTest, DeleteLineOfAMacLineShowsTheNextOne) {
  Edit("|ab\rcd\ref\r\ngh", "^Y");
  EXPECT_EQ(Row(1).substr(0, 4), "cd  ");
  EXPECT_EQ(Row(2).substr(0, 4), "gh  ");
}

TEST_F(CommandsTest, JoinAfterALiteralLineFeedRemovesThatLineEnd) {
  // ^P^J puts an LF into the line: stored, it ends the line early, with no CR before it. The
  // join at the end of the line removes that lone LF (it once took the two bytes before it,
  // wherever that was).
  const EditResult got = Edit("|ab\r\ncd", "^P^J<End>^T");
  EXPECT_EQ(got.text, "ab\r\ncd");
}

TEST_F(CommandsTest, ModifiedFollowsTheTable) {
  struct Flag {
    const char* keys;
    bool modified;
  } flags[] = {{"<Right><Left><Down><End>^F^A", false},
               {"<BS>", true},
               {"^QL", true},
               {"^Y", true},
               {"^N", true},
               {"<Ins>", false},
               {"^QI^OT", false},
               {"<Enter>", true}};
  for (const Flag& f : flags) EXPECT_EQ(Edit("|ab\r\ncd", f.keys).modified, f.modified) << f.keys;
  EXPECT_FALSE(Edit("|ab", "<Enter>", kOverwrite).modified) << "NewLine in overwrite mode";
}

TEST_F(CommandsTest, JoiningPastColumn248BreaksTheLine) {
  const std::string first(200, 'a'), second(60, 'b');
  const EditResult got = Edit(first + "\r\n|" + second, "<BS><Esc>");
  // 260 columns: broken after 242, the rest on a new line.
  EXPECT_EQ(got.text, first + std::string(42, 'b') + "\r\n" + std::string(18, 'b'));
}

TEST_F(CommandsTest, GotoPreviousPositionTwiceReturns) {
  const EditResult got = Edit("|ab\r\ncd\r\nef", "<Down><Down><End>^QP^QPx");
  EXPECT_EQ(got.text, "ab\r\ncd\r\nefx");
  EXPECT_EQ(got.line, 3);
}

TEST_F(CommandsTest, PageAndTextMovement) {
  std::string text;
  for (int i = 1; i <= 100; ++i) text += "line " + std::to_string(i) + "\r\n";
  EXPECT_EQ(Edit(text, "<PgDn>").line, 24);
  EXPECT_EQ(Edit(text, "<PgDn><PgDn><PgUp>").line, 24);
  EXPECT_EQ(Edit(text, "<C-PgDn>").line, 101);
  EXPECT_EQ(Edit(text, "<C-PgDn><C-PgUp>").line, 1);
  EXPECT_EQ(Edit(text, "<C-End>").line, 23);
  EXPECT_EQ(Edit(text, "<PgDn><C-Home>").line, 24);
  EXPECT_EQ(Edit("a\r\nb\r\nc", "<PgDn>").line, 3) << "fewer lines than a page: the last";
  EXPECT_EQ(Edit(text, "^Z^Z^Z").line, 4) << "ScrollDown takes the cursor along from the top";
  EXPECT_EQ(Edit(text, "^W").line, 1) << "ScrollUp at the first line does nothing";
}

// The indent to the next word of the line above visits that line unseen, with words ended only by
// blanks. Abandoned there (the text is full when the line's lone LF gains its CR), it leaves the
// word delimiters, the screen output and the cursor row as they were.
class IndentToWordTest : public testing::EngineTest {};

TEST_F(IndentToWordTest, AnAbandonedIndentLeavesTheStateAsItWas) {
  Start("");
  const std::size_t capacity = control.TextCapacity;
  const std::string filler = Lines((capacity / 80 - 2) * 80);
  const std::string above = "ab\n", own_start(5, ' ');
  const std::string own = own_start + std::string(capacity - filler.size() - above.size() - 5, 'c');
  ASSERT_LT(own.size(), 200u);
  Start(filler + above + own,
        {.cursor_offset = static_cast<std::uint16_t>(filler.size() + above.size() + 5),
         .mode_flags = kNoTab});
  ASSERT_EQ(e().line.CursorIndex, 5);
  const int row = e().window.CursorWindowRow;
  const std::string before = Text();
  frontend.Keys({testing::keys::kEscape});
  EXPECT_THROW(Tab(e()), AbandonCommand);
  EXPECT_EQ(Trimmed(0), "ERROR: Out of space. Press <ESC>");
  EXPECT_EQ(Text(), before);
  EXPECT_EQ(e().keys.delimiters, DelimiterSet());
  EXPECT_TRUE(e().display.ScreenOutput);
  EXPECT_EQ(e().window.CursorWindowRow, row);
}

}  // namespace
}  // namespace corvane
