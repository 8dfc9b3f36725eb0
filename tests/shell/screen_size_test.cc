// The program on terminals of other sizes than 80 x 25: the editor fills the screen, pages by
// its window, shows long lines whole on a wide one, the shell's messages take the last row, and
// a resize at any moment (editing, in a prompt, at a message) draws the screen as a fresh start
// at the new size shows the same place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/shell.h"
#include "support/machine_fixture.h"

namespace corvane {
namespace {

using testing::MachineTest;
using testing::RowText;
namespace keys = testing::keys;

// Lines "10 PRINT n" for n = 1 .. count, line 5 long.
std::string Program(int count, std::size_t long_line = 150) {
  std::string text;
  for (int n = 1; n <= count; ++n) {
    std::string line = std::to_string(n * 10) + " PRINT " + std::to_string(n);
    if (n == 5) line += " REM" + std::string(long_line - line.size() - 5, '-') + "|";
    text += line + "\r\n";
  }
  return text;
}

// Everything the screen shows: cells, attributes and the cursor.
struct Shown {
  int columns = 0, rows = 0;
  std::vector<Cell> cells;
  int cursor_row = 0, cursor_column = 0;
  bool operator==(const Shown&) const = default;
};

Shown Snapshot(const Screen& screen) {
  Shown shown{screen.columns(), screen.rows(), {}, screen.cursor_row(), screen.cursor_column()};
  for (int row = 0; row < screen.rows(); ++row)
    for (int column = 0; column < screen.columns(); ++column)
      shown.cells.push_back(screen.cell(row, column));
  return shown;
}

// The first row and column where two snapshots differ, for the failure message.
std::string FirstDifference(const Shown& a, const Shown& b) {
  if (a.columns != b.columns || a.rows != b.rows) return "the sizes differ";
  for (std::size_t i = 0; i < a.cells.size(); ++i)
    if (!(a.cells[i] == b.cells[i])) {
      const int row = static_cast<int>(i) / a.columns;
      std::string texts;
      for (const Shown* s : {&a, &b}) {
        texts += "\n";
        for (int column = 0; column < a.columns; ++column) {
          const Cell& cell = s->cells[static_cast<std::size_t>(row * a.columns + column)];
          texts += static_cast<char>(cell.ch);
          texts += "0123456789ABCDEF"[cell.attr >> 4];
        }
      }
      return "row " + std::to_string(row) + " column " +
             std::to_string(static_cast<int>(i) % a.columns) + texts;
    }
  return "the cursor: " + std::to_string(a.cursor_row) + "," + std::to_string(a.cursor_column) +
         " against " + std::to_string(b.cursor_row) + "," + std::to_string(b.cursor_column);
}

class ScreenSizeTest : public MachineTest {
 protected:
  void SetUp() override { setenv("HOME", dir.path().c_str(), 1); }
  int Run() { return RunShell(machine, {"prog"}); }
  std::string Row(int row) const { return RowText(machine.screen, row); }  // 0-based
  std::string Trimmed(int row) const {
    std::string text = Row(row);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
  // The screen at the wait for a key when pending keys are left in the script.
  void SnapshotAt(std::size_t pending, Shown& into) {
    frontend.on_wait = [this, pending, &into](const Screen& screen, int wait_ms) {
      if (wait_ms < 0 && frontend.pending() == pending) into = Snapshot(screen);
    };
  }
  Shown fresh_;
};

TEST_F(ScreenSizeTest, At80x24TheWindowTakesRows2To24AndTheTextIsSaved) {
  dir.Write("prog.bas", Program(60));
  machine.screen.FitTerminal(80, 24);
  std::vector<std::string> shown;
  frontend.on_wait = [&](const Screen& screen, int wait_ms) {
    if (wait_ms < 0 && frontend.pending() == 4) {
      for (int row = 0; row < screen.rows(); ++row) shown.push_back(RowText(screen, row));
    }
  };
  frontend.Type("X");
  frontend.Keys({keys::Ctrl('C')});  // a page: the window's 23 rows less one
  frontend.Type("Y");
  frontend.Keys({keys::Ctrl('C'), keys::Ctrl('K'), keys::Ctrl('D')});
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(shown.size(), 24u);
  EXPECT_EQ(shown[0].substr(6, 16), "Line 23   Col 2 ");
  EXPECT_EQ(shown[1].substr(0, 14), "230 PRINT 23  ");  // the window moved by 22 lines
  EXPECT_EQ(shown[23].substr(0, 14), "450 PRINT 45  ");
  std::string expected = Program(60);
  expected.insert(0, "X");
  expected.insert(expected.find("230 PRINT 23") + 1, "Y");  // the page keeps the column
  EXPECT_EQ(dir.Read("prog.bas"), expected + "\x1a");
  // The closing banner above the last row, the cursor on the last row.
  EXPECT_EQ(Trimmed(22), "Corvane Editor 1.056 - thank you for editing with us");
  EXPECT_EQ(machine.screen.cursor_row(), 23);
}

TEST_F(ScreenSizeTest, LargerTerminalsFillTheWindowAndPageByIt) {
  struct Case {
    int columns, rows;
    bool long_line_whole;
  };
  for (const Case& c : {Case{120, 40, false}, Case{200, 60, true}}) {
    SCOPED_TRACE(c.columns);
    dir.Write("prog.bas", Program(200));
    machine.screen.FitTerminal(c.columns, c.rows);
    std::vector<std::string> first, paged;
    frontend.on_wait = [&](const Screen& screen, int wait_ms) {
      if (wait_ms >= 0) return;
      std::vector<std::string>& into = frontend.pending() == 3 ? first : paged;
      if (frontend.pending() != 3 && frontend.pending() != 2) return;
      into.clear();
      for (int row = 0; row < screen.rows(); ++row) into.push_back(RowText(screen, row));
    };
    frontend.Keys({keys::Ctrl('C'), keys::Ctrl('K'), keys::Ctrl('Q')});
    EXPECT_EQ(Run(), 0);
    ASSERT_EQ(first.size(), static_cast<std::size_t>(c.rows));
    ASSERT_EQ(first[0].size(), static_cast<std::size_t>(c.columns));
    // Text rows to the last row; the status line keeps its layout from column 1.
    EXPECT_EQ(first[0].substr(0, 42), "      Line 1    Col 1   Insert        Tab ");
    const int text_rows = c.rows - 1;
    EXPECT_EQ(first[static_cast<std::size_t>(text_rows)].substr(0, 12),
              std::to_string(text_rows * 10) + " PRINT " + std::to_string(text_rows));
    const std::string long_line = first[5];
    EXPECT_EQ(long_line.find('|') != std::string::npos, c.long_line_whole) << long_line;
    // ^C moves the window by its height less one.
    ASSERT_EQ(paged.size(), static_cast<std::size_t>(c.rows));
    const int top = text_rows;  // the line the window starts with after the page
    EXPECT_EQ(paged[1].substr(0, 12),
              (std::to_string(top * 10) + " PRINT " + std::to_string(top)).substr(0, 12));
  }
}

// On a larger screen the help keeps its 80 x 25 layout at the top left: its lines rise to row
// 25, the rest of the screen stays as the editor left it.
TEST_F(ScreenSizeTest, TheHelpScreenSitsAtTheTopLeftIn80x25) {
  dir.Write("prog.bas", Program(60));
  machine.screen.FitTerminal(120, 40);
  std::vector<std::string> shown;
  frontend.on_wait = [&](const Screen& screen, int wait_ms) {
    if (wait_ms >= 0 || frontend.pending() != 3) return;
    for (int row = 0; row < screen.rows(); ++row) shown.push_back(RowText(screen, row));
  };
  frontend.Keys({keys::F(1), 'x', keys::Ctrl('K'), keys::Ctrl('Q')});
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(shown.size(), 40u);
  EXPECT_EQ(shown[24].substr(0, 80), "Press any key to return to editor" + std::string(47, ' '));
  EXPECT_EQ(shown[22].substr(0, 26), "<ALT>-X   - Exit and Save ");
  EXPECT_EQ(shown[30].substr(0, 12), "300 PRINT 30");
  EXPECT_EQ(shown[39].substr(0, 12), "390 PRINT 39");
}

// A resize redraws the screen as a start at the new size that has come to the same place shows
// it: while editing, with a prompt open, and at a message that waits for Esc.
TEST_F(ScreenSizeTest, AResizeAtAnyMomentDrawsWhatAFreshStartShows) {
  struct Case {
    const char* moment;
    std::vector<std::uint16_t> before;  // keys up to the moment
    std::vector<std::uint16_t> after;   // keys after it, the run's end included
    int from_columns = 80, from_rows = 25, to_columns = 100, to_rows = 40;
  };
  const std::vector<std::uint16_t> quit = {keys::Ctrl('K'), keys::Ctrl('Q'), 'n'};
  auto with_quit = [&](std::vector<std::uint16_t> keys) {
    keys.insert(keys.end(), quit.begin(), quit.end());
    return keys;
  };
  const Case kCases[] = {
      {"editing", {keys::kDown, keys::kDown, 'a', 'b', keys::kEnd}, with_quit({})},
      {"in the ^Q^A prompt",
       {keys::kDown, 'z', keys::Ctrl('Q'), keys::Ctrl('A'), 'P', 'R'},
       with_quit({keys::Ctrl('U'), keys::kEscape})},
      {"at a message waiting for Esc",
       {'z', keys::Ctrl('Q'), keys::Ctrl('F'), 'x', keys::Ctrl('U')},
       with_quit({keys::kEscape})},
      {"editing far down, to a smaller screen", std::vector<std::uint16_t>(35, keys::kDown),
       with_quit({'q'}), 120, 50, 80, 25},
      {"at the shell's save question", {keys::kDown, 'z', keys::Ctrl('K'), keys::Ctrl('Q')}, {'n'}},
  };
  for (const Case& c : kCases) {
    for (const bool resize_first : {true, false}) {
      SCOPED_TRACE(std::string(c.moment) + (resize_first ? ", a fresh start" : ""));
      dir.Write("prog.bas", Program(60));
      machine.screen.FitTerminal(c.from_columns, c.from_rows);
      if (resize_first) machine.screen.FitTerminal(c.to_columns, c.to_rows);
      for (std::uint16_t key : c.before) frontend.Keys({key});
      if (!resize_first) frontend.Resize(c.to_columns, c.to_rows);
      for (std::uint16_t key : c.after) frontend.Keys({key});
      ASSERT_EQ(frontend.pending(), c.before.size() + c.after.size() + (resize_first ? 0 : 1));
      Shown shown;
      SnapshotAt(c.after.size(), shown);
      Run();
      if (resize_first) {
        fresh_ = shown;
      } else {
        EXPECT_TRUE(shown == fresh_) << FirstDifference(shown, fresh_);
      }
    }
  }
}

}  // namespace
}  // namespace corvane
