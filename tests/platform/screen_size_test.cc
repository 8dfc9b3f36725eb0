// The screen's size: resizing keeps what the two sizes share, the terminal's size is taken
// within the limits, and the marks that point at rows follow them.
#include <gtest/gtest.h>

#include <string>

#include "platform/screen.h"
#include "support/scripted_frontend.h"

namespace corvane {
namespace {

using testing::RowText;

void Write(Screen& screen, int row, const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i)
    screen.SetCell(row, static_cast<int>(i), Cell{static_cast<std::uint8_t>(text[i]), 0x1F});
}

TEST(ScreenSizeTest, ResizeKeepsTheSharedCellsAndBlanksTheNewOnes) {
  Screen screen;
  Write(screen, 0, "top row");
  Write(screen, 24, "bottom row");
  screen.SetCursor(3, 70);
  screen.ClearDamage();
  const std::uint64_t size = screen.size_generation();

  screen.Resize(120, 40);
  EXPECT_EQ(screen.columns(), 120);
  EXPECT_EQ(screen.rows(), 40);
  EXPECT_NE(screen.size_generation(), size);
  EXPECT_TRUE(screen.full_repaint());
  EXPECT_EQ(RowText(screen, 0).substr(0, 8), "top row ");
  EXPECT_EQ(RowText(screen, 24).substr(0, 10), "bottom row");
  EXPECT_EQ(screen.cell(0, 119), Cell{});
  EXPECT_EQ(screen.cell(39, 0), Cell{});
  EXPECT_EQ(screen.RowCells(1) - screen.RowCells(0), 120);

  // Narrower: the cursor stays inside; the rows keep their first cells.
  screen.Resize(60, 40);
  EXPECT_EQ(screen.cursor_column(), 59);
  EXPECT_EQ(screen.cursor_row(), 3);
  EXPECT_EQ(RowText(screen, 24), "bottom row" + std::string(50, ' '));
  // Sizes are cut to what a screen can have.
  screen.Resize(1000, 0);
  EXPECT_EQ(screen.columns(), Screen::kMaxColumns);
  EXPECT_EQ(screen.rows(), 1);
}

// Fewer rows than the cursor's: the top rows go, as on a terminal, so the cursor's row stays
// with the rows above it.
TEST(ScreenSizeTest, FewerRowsThanTheCursorsLoseTheTopRows) {
  Screen screen;
  Write(screen, 22, "executing");
  Write(screen, 24, "the cursor's row");
  screen.SetCursor(24, 3);
  screen.set_ending_row(22);
  screen.Resize(80, 20);
  EXPECT_EQ(screen.cursor_row(), 19);
  EXPECT_EQ(screen.cursor_column(), 3);
  EXPECT_EQ(RowText(screen, 19).substr(0, 16), "the cursor's row");
  EXPECT_EQ(RowText(screen, 17).substr(0, 9), "executing");
  EXPECT_EQ(screen.ending_row(), 17);
}

TEST(ScreenSizeTest, TheTerminalsSizeIsTakenWithinTheLimits) {
  struct Case {
    ScreenLimits limits;
    int terminal_columns, terminal_rows;
    int columns, rows;
    bool too_small;
  };
  constexpr ScreenLimits kDos = {80, 80, 24, 50};
  // limits, terminal, the screen's size, the terminal too small for it
  const Case kCases[] = {
      {Screen::kWholeTerminal, 80, 24, 80, 24, false},
      {Screen::kWholeTerminal, 200, 60, 200, 60, false},
      {Screen::kWholeTerminal, 300, 300, 255, 255, false},
      {Screen::kWholeTerminal, 79, 30, 80, 30, true},
      {Screen::kWholeTerminal, 100, 23, 100, 24, true},
      {kDos, 120, 50, 80, 50, false},
      {kDos, 200, 60, 80, 50, false},
      {kDos, 80, 24, 80, 24, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.terminal_columns) + " x " + std::to_string(c.terminal_rows));
    Screen screen;
    EXPECT_FALSE(screen.has_terminal());
    screen.set_limits(c.limits);
    EXPECT_EQ(screen.columns(), 80) << "no terminal: the size stays";
    screen.FitTerminal(c.terminal_columns, c.terminal_rows);
    EXPECT_EQ(screen.columns(), c.columns);
    EXPECT_EQ(screen.rows(), c.rows);
    EXPECT_EQ(screen.terminal_too_small(), c.too_small);
  }
  // New limits fit the screen to the terminal again.
  Screen screen;
  screen.FitTerminal(132, 43);
  screen.set_limits({80, 80, 25, 25});
  EXPECT_EQ(screen.columns(), 80);
  EXPECT_EQ(screen.rows(), 25);
  screen.set_limits(Screen::kWholeTerminal);
  EXPECT_EQ(screen.columns(), 132);
  EXPECT_EQ(screen.rows(), 43);
}

TEST(ScreenSizeTest, TheEndingMarkMovesWithAScrollOfTheWholeScreen) {
  Screen screen;
  screen.set_ending_row(24);
  screen.ScrollUp(1, 0x07, 0, 0, 24, 79);
  EXPECT_EQ(screen.ending_row(), 23);
  screen.ScrollUp(1, 0x07, 1, 0, 24, 79);  // a window: the mark stays
  EXPECT_EQ(screen.ending_row(), 23);
  screen.ScrollUp(30, 0x07, 0, 0, 24, 79);
  EXPECT_EQ(screen.ending_row(), 0);
}

}  // namespace
}  // namespace corvane
