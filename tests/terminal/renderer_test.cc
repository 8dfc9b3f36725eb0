// The diff renderer: byte counts of small updates, scroll replay, SGR selection, and a replay
// of successive frames through libvterm that must give back every cell, colour and the cursor.
#include "terminal/renderer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/screen.h"
#include "vterm_replay.h"

namespace corvane {
namespace {

using testing::VtermReplay;

constexpr std::uint8_t kText = 0x1E;    // yellow on blue
constexpr std::uint8_t kStatus = 0x70;  // black on white

// PC colour -> CGA red, green, blue packed as 0xRRGGBB.
constexpr std::array<std::uint32_t, 16> kCga = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
// PC colour 0-7 -> ANSI colour index.
constexpr std::array<int, 8> kAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

// The seeds of the randomized replay: a few by default, 1..N with CORVANE_REPLAY_SEEDS=N.
std::vector<unsigned> ReplaySeeds() {
  const char* count = std::getenv("CORVANE_REPLAY_SEEDS");
  if (count == nullptr) return {1234, 1, 2};
  std::vector<unsigned> seeds;
  for (unsigned seed = 1; seed <= static_cast<unsigned>(std::atoi(count)); ++seed)
    seeds.push_back(seed);
  return seeds;
}

std::string Printable(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == 0x1b) {
      out += "\\e";
    } else if (c < 0x20) {
      out += "^" + std::string(1, static_cast<char>(c + 0x40));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// How many CSI sequences with the final byte final the bytes hold.
int CsiCount(const std::string& bytes, char final_byte) {
  int count = 0;
  for (std::size_t i = 0; i + 2 < bytes.size(); ++i) {
    if (bytes[i] != '\x1b' || bytes[i + 1] != '[') continue;
    std::size_t end = i + 2;
    while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '?') || bytes[end] == ' '))
      ++end;
    if (end < bytes.size() && bytes[end] == final_byte) ++count;
  }
  return count;
}

// Caps of a terminal like xterm: the erase, insert and delete sequences and
// background-colour erase.
TerminalCaps FullCaps(ColourDepth colours) {
  TerminalCaps caps{colours, true, false};
  caps.erase_line = caps.insert_delete = caps.bce = caps.save_restore = caps.scroll_lines = true;
  return caps;
}

// Moves the cells of row from column on by shift (> 0 right, < 0 left), filling with fill.
void ShiftCells(Screen& screen, int row, int column, int shift, Cell fill) {
  const int columns = screen.columns();
  std::vector<Cell> cells(static_cast<std::size_t>(columns));
  for (int c = 0; c < columns; ++c) cells[static_cast<std::size_t>(c)] = screen.cell(row, c);
  for (int c = column; c < columns; ++c) {
    const int from = c - shift;
    screen.SetCell(row, c,
                   from >= column && from < columns ? cells[static_cast<std::size_t>(from)] : fill);
  }
}

void WriteText(Screen& screen, int row, int column, const std::string& text, std::uint8_t attr) {
  for (std::size_t i = 0; i < text.size(); ++i)
    screen.SetCell(row, column + static_cast<int>(i),
                   Cell{static_cast<std::uint8_t>(text[i]), attr});
}

// An editor-like screen: 24 rows of program text and a status line.
void FillEditorScreen(Screen& screen) {
  constexpr const char* kLines[] = {
      "10 REM compute the table of squares",
      "20 FOR I = 1 TO 20",
      "30   PRINT I, I * I",
      "40 NEXT I",
      "50 IF A$ = \"\" THEN GOTO 100",
      "60 GOSUB 1000: REM read the next record",
      "70 DATA 3, 5, 7, 11, 13",
      "",
      "80 PRINT \"Total:\"; T",
      "90 END",
      "100 REM input loop",
      "110 INPUT \"Name\"; N$",
  };
  screen.Fill(Cell{' ', kText});
  for (int row = 0; row < 24; ++row) WriteText(screen, row, row % 3, kLines[(row * 5) % 12], kText);
  for (int column = 0; column < 80; ++column) screen.SetCell(24, column, Cell{' ', kStatus});
  WriteText(screen, 24, 1, "Line 1  Col 1  Insert", kStatus);
  screen.SetCursor(3, 10);
}

std::uint32_t Rgb(const VTermColor& colour) {
  return static_cast<std::uint32_t>(colour.rgb.red) << 16 |
         static_cast<std::uint32_t>(colour.rgb.green) << 8 | colour.rgb.blue;
}

// Every cell of the replayed terminal against the screen: glyph, colours (or the monochrome
// renditions), and the cursor.
void ExpectSame(const VtermReplay& vt, const Screen& screen, ColourDepth colours, bool mono,
                const std::string& when) {
  int wrong = 0;
  for (int row = 0; row < screen.rows() && wrong < 5; ++row) {
    for (int column = 0; column < screen.columns() && wrong < 5; ++column) {
      const Cell expected = screen.cell(row, column);
      const VTermScreenCell got = vt.Cell(row, column);
      const std::string where = when + " at " + std::to_string(row) + "," + std::to_string(column) +
                                " byte " + std::to_string(expected.ch) + " attr " +
                                std::to_string(expected.attr);
      const char32_t glyph = got.chars[0] == 0 ? U' ' : got.chars[0];
      bool ok = glyph == Cp437ToUnicode(expected.ch);
      EXPECT_EQ(static_cast<std::uint32_t>(glyph),
                static_cast<std::uint32_t>(Cp437ToUnicode(expected.ch)))
          << where;
      const Pen pen = PenForAttribute(expected.attr, mono);
      // A blank shows its background only: its foreground, bold and blink are not checked.
      const bool blank = glyph == U' ';
      if (mono) {
        EXPECT_TRUE(blank || VTERM_COLOR_IS_DEFAULT_FG(&got.fg)) << where;
        EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&got.bg)) << where;
        if (!blank) {
          EXPECT_EQ(got.attrs.bold != 0, pen.bold) << where;
        }
        EXPECT_EQ(got.attrs.underline != 0, pen.underline) << where;
        EXPECT_EQ(got.attrs.reverse != 0, pen.reverse) << where;
        ok = ok && (blank || (got.attrs.bold != 0) == pen.bold) &&
             (got.attrs.reverse != 0) == pen.reverse;
      } else if (colours != ColourDepth::kDirect) {
        const int fg = kAnsi[expected.attr & 7] + ((expected.attr & 8) != 0 ? 8 : 0);
        const int bg = kAnsi[(expected.attr >> 4) & 7];
        const bool fg_ok = blank || (VTERM_COLOR_IS_INDEXED(&got.fg) && got.fg.indexed.idx == fg);
        const bool bg_ok = VTERM_COLOR_IS_INDEXED(&got.bg) && got.bg.indexed.idx == bg;
        EXPECT_TRUE(fg_ok) << where;
        EXPECT_TRUE(bg_ok) << where;
        ok = ok && fg_ok && bg_ok;
      } else {
        const std::uint32_t fg = kCga[expected.attr & 15], bg = kCga[(expected.attr >> 4) & 7];
        const bool fg_ok = blank || (VTERM_COLOR_IS_RGB(&got.fg) && Rgb(got.fg) == fg);
        const bool bg_ok = VTERM_COLOR_IS_RGB(&got.bg) && Rgb(got.bg) == bg;
        EXPECT_TRUE(fg_ok) << where;
        EXPECT_TRUE(bg_ok) << where;
        ok = ok && fg_ok && bg_ok;
      }
      if (!blank) {
        EXPECT_EQ(got.attrs.blink != 0, pen.blink) << where;
      }
      if (!ok) ++wrong;
    }
  }
  if (screen.cursor_visible()) {
    EXPECT_EQ(vt.cursor_row(), screen.cursor_row()) << when;
    EXPECT_EQ(vt.cursor_column(), screen.cursor_column()) << when;
  }
  EXPECT_EQ(vt.cursor_visible(), screen.cursor_visible()) << when;
}

TEST(Renderer, UnchangedScreenWritesNothing) {
  Screen screen;
  FillEditorScreen(screen);
  Renderer renderer({ColourDepth::kDirect, true, false});
  renderer.Frame(screen);
  EXPECT_EQ(renderer.Frame(screen), "");
}

// Small updates, measured in every colour depth.
TEST(Renderer, OneCellChangesAreShort) {
  for (ColourDepth colours : {ColourDepth::k16, ColourDepth::k256, ColourDepth::kDirect}) {
    SCOPED_TRACE(static_cast<int>(colours));
    Screen screen;
    FillEditorScreen(screen);
    Renderer renderer({colours, true, false});
    renderer.Frame(screen);

    // Typing at the cursor: the glyph in the text's colours, the cursor moves on with it.
    screen.SetCell(3, 10, Cell{'x', kText});
    screen.SetCursor(3, 11);
    std::string typed = renderer.Frame(screen);
    EXPECT_LE(typed.size(), 11u) << Printable(typed);
    // The same in another attribute: one SGR and the glyph.
    screen.SetCell(3, 11, Cell{'y', 0x1F});
    screen.SetCursor(3, 12);
    std::string coloured = renderer.Frame(screen);
    EXPECT_LE(coloured.size(), colours == ColourDepth::k16 ? 8u : 24u) << Printable(coloured);
    // A cell away from the cursor: there, the glyph, back.
    screen.SetCell(10, 40, Cell{'z', 0x1F});
    std::string away = renderer.Frame(screen);
    EXPECT_LE(away.size(), 16u) << Printable(away);
    // A cursor move alone.
    screen.SetCursor(3, 20);
    EXPECT_EQ(renderer.Frame(screen), "\x1b[8C");
    RecordProperty("one_cell_bytes_" + std::to_string(static_cast<int>(colours)),
                   std::to_string(typed.size()) + "/" + std::to_string(coloured.size()) + "/" +
                       std::to_string(away.size()));
  }
}

// The editor scrolls its 24-row text window by one line and writes the new bottom line.
TEST(Renderer, RecordedScrollUsesScrollRegion) {
  struct Case {
    ColourDepth colours;
    int terminal_columns;
    std::size_t max_bytes;
  };
  // colour depth, terminal width, byte bound
  constexpr std::array<Case, 4> kCases = {{
      {ColourDepth::k16, 80, 110},
      {ColourDepth::kDirect, 80, 110},
      {ColourDepth::k16, 132, 125},
      {ColourDepth::kDirect, 132, 140},
  }};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.colours)) + " x" +
                 std::to_string(c.terminal_columns));
    Screen screen;
    FillEditorScreen(screen);
    Renderer renderer({c.colours, true, false});
    renderer.set_terminal_columns(c.terminal_columns);
    VtermReplay vt(25, c.terminal_columns);
    vt.Feed(renderer.Frame(screen));

    screen.ScrollUp(1, kText, 0, 0, 23, 79);
    WriteText(screen, 23, 0, "the new last line of the window", kText);
    const std::string bytes = renderer.Frame(screen);
    EXPECT_NE(bytes.find("\x1b[1;24r"), std::string::npos) << Printable(bytes);
    EXPECT_LE(bytes.size(), c.max_bytes) << Printable(bytes);
    vt.Feed(bytes);
    ExpectSame(vt, screen, c.colours, false, "after the scroll");
    // The region stays set: the next scroll of the window does not set it again.
    screen.ScrollUp(1, kText, 0, 0, 23, 79);
    WriteText(screen, 23, 0, "and one more", kText);
    const std::string again = renderer.Frame(screen);
    EXPECT_EQ(CsiCount(again, 'r'), 0) << Printable(again);
    EXPECT_LT(again.size(), bytes.size()) << Printable(again);
    vt.Feed(again);
    ExpectSame(vt, screen, c.colours, false, "after the second scroll");
    // Ending the region leaves the cursor where the renderer says.
    EXPECT_EQ(renderer.EndRegion(), "\x1b[r");
    EXPECT_EQ(renderer.EndRegion(), "");
    vt.Feed("\x1b[r");
    screen.SetCell(24, 0, Cell{'!', kStatus});
    vt.Feed(renderer.Frame(screen));
    ExpectSame(vt, screen, c.colours, false, "after the region's end");
    // Beyond column 80 the terminal keeps its own colours.
    if (c.terminal_columns > 80) {
      for (int row = 0; row < 25; ++row) {
        const VTermScreenCell far = vt.Cell(row, 100);
        EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&far.bg)) << "row " << row;
      }
    }
    RecordProperty("scroll_bytes_" + std::to_string(static_cast<int>(c.colours)) + "_" +
                       std::to_string(c.terminal_columns),
                   std::to_string(bytes.size()));
  }
}

// A window scrolled with a fill of another colour than the line then drawn in the row it
// brought in (the editor scrolls in the status colour it selected last): the row is erased in
// the colour its blanks will show, so only its text is written.
TEST(Renderer, AScrolledInRowIsErasedInTheColourItWillShow) {
  Screen screen;
  FillEditorScreen(screen);
  Renderer renderer(FullCaps(ColourDepth::k16));
  VtermReplay vt(25, 80);
  vt.Feed(renderer.Frame(screen));
  const std::string line = "470 IF X > 10 THEN PRINT \"LARGE\"";
  for (const bool up : {false, true}) {
    SCOPED_TRACE(up);
    const int row = up ? 23 : 0;
    if (up)
      screen.ScrollUp(1, kStatus, 0, 0, 23, 79);
    else
      screen.ScrollDown(1, kStatus, 0, 0, 23, 79);
    for (int column = 0; column < 80; ++column) screen.SetCell(row, column, Cell{' ', kText});
    WriteText(screen, row, 0, line, kText);
    const std::string bytes = renderer.Frame(screen);
    vt.Feed(bytes);
    ExpectSame(vt, screen, ColourDepth::k16, false, "scrolled");
    EXPECT_EQ(bytes.find("\x1b[K"), std::string::npos) << Printable(bytes);
    EXPECT_LE(bytes.size(), line.size() + 20) << Printable(bytes);
  }
}

TEST(Renderer, PartialWidthScrollRepaintsWithoutRegion) {
  Screen screen;
  FillEditorScreen(screen);
  Renderer renderer({ColourDepth::kDirect, true, false});
  VtermReplay vt(25, 80);
  vt.Feed(renderer.Frame(screen));
  screen.ScrollDown(2, 0x07, 2, 5, 12, 30);
  const std::string bytes = renderer.Frame(screen);
  EXPECT_EQ(bytes.find('r'), std::string::npos) << Printable(bytes);
  vt.Feed(bytes);
  ExpectSame(vt, screen, ColourDepth::kDirect, false, "partial window");
}

// Typing and deleting in the middle of a line shift the rest of the row with ICH / DCH; a
// terminal without them gets the row's tail written again.
TEST(Renderer, MidLineChangesShiftTheRow) {
  for (const bool insert_delete : {true, false}) {
    SCOPED_TRACE(insert_delete);
    Screen screen;
    FillEditorScreen(screen);
    TerminalCaps caps = FullCaps(ColourDepth::k16);
    caps.insert_delete = insert_delete;
    Renderer renderer(caps);
    VtermReplay vt(25, 80);
    vt.Feed(renderer.Frame(screen));

    // Row 1 holds "20 FOR I = 1 TO 20" from column 1: a character typed before "FOR".
    ShiftCells(screen, 1, 4, 1, Cell{' ', kText});
    screen.SetCell(1, 4, Cell{'x', kText});
    screen.SetCursor(1, 5);
    const std::string typed = renderer.Frame(screen);
    vt.Feed(typed);
    ExpectSame(vt, screen, ColourDepth::k16, false, "typed");
    EXPECT_EQ(CsiCount(typed, '@'), insert_delete ? 1 : 0) << Printable(typed);
    if (insert_delete) {
      EXPECT_LE(typed.size(), 12u) << Printable(typed);
    }

    // Backspace takes it away again.
    ShiftCells(screen, 1, 4, -1, Cell{' ', kText});
    screen.SetCursor(1, 4);
    const std::string deleted = renderer.Frame(screen);
    vt.Feed(deleted);
    ExpectSame(vt, screen, ColourDepth::k16, false, "deleted");
    EXPECT_EQ(CsiCount(deleted, 'P'), insert_delete ? 1 : 0) << Printable(deleted);
    if (insert_delete) {
      EXPECT_LE(deleted.size(), 10u) << Printable(deleted);
    }

    // A TAB typed there after a frame that changed only the status line (so that the pen is
    // the status line's): the eight blanks are opened in the text's background, not painted.
    WriteText(screen, 24, 6, "7", kStatus);
    vt.Feed(renderer.Frame(screen));
    ShiftCells(screen, 1, 4, 8, Cell{' ', kText});
    screen.SetCursor(1, 12);
    const std::string tab = renderer.Frame(screen);
    vt.Feed(tab);
    ExpectSame(vt, screen, ColourDepth::k16, false, "tab");
    if (insert_delete) {
      EXPECT_EQ(tab.find("        "), std::string::npos) << Printable(tab);
      EXPECT_LE(tab.size(), 30u) << Printable(tab);
    }
  }
}

// Rows moved by whole lines with no scroll recorded (a page redrawn a few lines on): the window
// is scrolled, by CSI n S / T where the terminal has them, else by index at its margin, and only
// the rows brought in are painted. Rows that merely change are painted, not scrolled.
TEST(Renderer, RowsThatMovedAreScrolled) {
  for (const bool indexed : {true, false}) {
    for (const int lines : {5, -3}) {
      SCOPED_TRACE(std::to_string(indexed) + " " + std::to_string(lines));
      Screen screen;
      FillEditorScreen(screen);
      TerminalCaps caps = FullCaps(ColourDepth::k16);
      caps.scroll_lines = indexed;
      Renderer renderer(caps);
      VtermReplay vt(25, 80);
      vt.Feed(renderer.Frame(screen));
      std::vector<Cell> rows;
      for (int row = 0; row < 24; ++row)
        for (int column = 0; column < 80; ++column) rows.push_back(screen.cell(row, column));
      for (int row = 0; row < 24; ++row) {
        const int from = row + lines;
        for (int column = 0; column < 80; ++column)
          screen.SetCell(row, column,
                         from >= 0 && from < 24 ? rows[static_cast<std::size_t>(from * 80 + column)]
                                                : Cell{' ', kText});
        if (from < 0 || from >= 24) WriteText(screen, row, 0, "NEW " + std::to_string(row), kText);
      }
      WriteText(screen, 24, 6, "9", kStatus);
      const std::string moved = renderer.Frame(screen);
      vt.Feed(moved);
      ExpectSame(vt, screen, ColourDepth::k16, false, "moved");
      EXPECT_EQ(CsiCount(moved, lines > 0 ? 'S' : 'T'), indexed ? 1 : 0) << Printable(moved);
      EXPECT_LE(moved.size(), 120u) << Printable(moved);
    }
  }
  // Every row different: a repaint, no scroll.
  Screen screen;
  FillEditorScreen(screen);
  Renderer renderer(FullCaps(ColourDepth::k16));
  VtermReplay vt(25, 80);
  vt.Feed(renderer.Frame(screen));
  for (int row = 0; row < 24; ++row) WriteText(screen, row, 0, "ROW " + std::to_string(row), kText);
  const std::string changed = renderer.Frame(screen);
  vt.Feed(changed);
  ExpectSame(vt, screen, ColourDepth::k16, false, "changed");
  EXPECT_EQ(CsiCount(changed, 'S') + CsiCount(changed, 'T') + CsiCount(changed, 'r'), 0)
      << Printable(changed);
}

// A window scrolled one column sideways (typing at its right edge): every row is shifted with
// a DCH of its own. Here half the rows, once shifted, equal rows 13 lines further down (the
// program repeats its lines): scrolling for them would leave the other rows to be painted whole.
TEST(Renderer, AWindowScrolledSidewaysShiftsEachRow) {
  Screen screen;
  FillEditorScreen(screen);
  auto line = [](int n) {
    return "LET A" + std::to_string(n) + " = B" + std::to_string(n) + " * " + std::to_string(n * 7);
  };
  for (int row = 0; row < 24; ++row) {
    for (int column = 0; column < 80; ++column) screen.SetCell(row, column, Cell{' ', kText});
    WriteText(screen, row, 0, row >= 13 ? line(row - 13).substr(1) : line(row), kText);
  }
  Renderer renderer(FullCaps(ColourDepth::k16));
  VtermReplay vt(25, 80);
  vt.Feed(renderer.Frame(screen));
  for (int row = 0; row < 24; ++row) ShiftCells(screen, row, 0, -1, Cell{' ', kText});
  WriteText(screen, 24, 6, "9", kStatus);
  const std::string sideways = renderer.Frame(screen);
  vt.Feed(sideways);
  ExpectSame(vt, screen, ColourDepth::k16, false, "sideways");
  EXPECT_EQ(CsiCount(sideways, 'S') + CsiCount(sideways, 'T'), 0) << Printable(sideways);
  EXPECT_GE(CsiCount(sideways, 'P'), 20) << Printable(sideways);
  EXPECT_LE(sideways.size(), 24u * 5 + 30) << Printable(sideways);
}

// Typing mid-line with the status line's column digit changing on each key: with ESC 7 / ESC 8
// the frame saves the cursor and pen after the typed glyph and restores both after the status
// digit; a status-only change keeps its pen for the next one. Without them, moves and SGRs.
TEST(Renderer, StatusUpdatesSaveAndRestoreTheCursor) {
  for (const bool save_restore : {true, false}) {
    SCOPED_TRACE(save_restore);
    Screen screen;
    FillEditorScreen(screen);
    TerminalCaps caps = FullCaps(ColourDepth::k16);
    caps.save_restore = save_restore;
    Renderer renderer(caps);
    VtermReplay vt(25, 80);
    vt.Feed(renderer.Frame(screen));
    std::size_t most = 0;
    for (int key = 0; key < 12; ++key) {
      ShiftCells(screen, 3, 10 + key, 1, Cell{' ', kText});
      screen.SetCell(3, 10 + key, Cell{'a', kText});
      screen.SetCursor(3, 11 + key);
      screen.SetCell(24, 13, Cell{static_cast<std::uint8_t>('0' + (key + 2) % 10), kStatus});
      const std::string typed = renderer.Frame(screen);
      vt.Feed(typed);
      ExpectSame(vt, screen, ColourDepth::k16, false, "key " + std::to_string(key));
      if (key > 0 || !save_restore) {
        EXPECT_EQ(typed.find("\x1b"
                             "7") != std::string::npos,
                  save_restore)
            << Printable(typed);
      }
      if (key > 0) most = std::max(most, typed.size());
    }
    // ICH, the glyph, ESC 7, CUP, SGR, the digit, ESC 8.
    if (save_restore) {
      EXPECT_LE(most, 24u);
    }
    // The status alone, as when keys change only what is off the screen.
    for (int key = 0; key < 4; ++key) {
      screen.SetCell(24, 13, Cell{static_cast<std::uint8_t>('0' + key), kStatus});
      const std::string status = renderer.Frame(screen);
      vt.Feed(status);
      ExpectSame(vt, screen, ColourDepth::k16, false, "status " + std::to_string(key));
      if (key > 0) {
        EXPECT_EQ(CsiCount(status, 'm'), 0) << Printable(status);
        EXPECT_LE(status.size(), save_restore ? 13u : 16u) << Printable(status);
      }
    }
  }
}

// A row's trailing blanks are erased with EL where the terminal erases in the background
// colour and is exactly as wide as the screen (else the erase would colour beyond it).
TEST(Renderer, TrailingBlanksAreErased) {
  struct Case {
    bool bce;
    int terminal_columns;
    std::uint8_t attr;
    bool erased;
  };
  // background-colour erase, terminal width, attribute of the row, EL expected
  constexpr Case kCases[] = {
      {true, 80, kText, true},   {false, 80, kText, false}, {true, 100, kText, false},
      {false, 100, 0x07, false}, {true, 80, 0x07, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.bce) + " " + std::to_string(c.terminal_columns) + " " +
                 std::to_string(c.attr));
    Screen screen;
    screen.Fill(Cell{'#', c.attr});
    TerminalCaps caps = FullCaps(ColourDepth::k16);
    caps.bce = c.bce;
    Renderer renderer(caps);
    renderer.set_terminal_columns(c.terminal_columns);
    VtermReplay vt(25, c.terminal_columns);
    vt.Feed(renderer.Frame(screen));
    for (int column = 10; column < 80; ++column) screen.SetCell(5, column, Cell{' ', c.attr});
    const std::string bytes = renderer.Frame(screen);
    vt.Feed(bytes);
    ExpectSame(vt, screen, ColourDepth::k16, false, "erased");
    EXPECT_EQ(CsiCount(bytes, 'K'), c.erased ? 1 : 0) << Printable(bytes);
    if (c.erased) {
      EXPECT_LE(bytes.size(), 16u) << Printable(bytes);
    }
    if (c.terminal_columns > 80) {
      const VTermScreenCell beyond = vt.Cell(5, 90);
      EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&beyond.bg));
    }
  }
}

// Attribute -> SGR from any state: monochrome (the MDA renditions) and colour.
TEST(Renderer, AttributeSgrTable) {
  struct Case {
    std::uint8_t attr;
    bool mono;
    ColourDepth colours;
    const char* sgr;
  };
  // attribute, monochrome, colour depth, SGR
  constexpr Case kCases[] = {
      {0x07, true, ColourDepth::kNone, "\x1b[m"},
      {0x17, true, ColourDepth::kNone, "\x1b[m"},
      {0x0F, true, ColourDepth::kNone, "\x1b[0;1m"},
      {0x01, true, ColourDepth::kNone, "\x1b[0;4m"},
      {0x09, true, ColourDepth::kNone, "\x1b[0;1;4m"},
      {0x81, true, ColourDepth::kNone, "\x1b[0;4;5m"},
      {0x11, true, ColourDepth::kNone, "\x1b[m"},
      {0x70, true, ColourDepth::kNone, "\x1b[0;7m"},
      {0x78, true, ColourDepth::kNone, "\x1b[0;1;7m"},
      {0xF0, true, ColourDepth::kNone, "\x1b[0;5;7m"},
      {0x87, true, ColourDepth::kNone, "\x1b[0;5m"},
      {0x8F, true, ColourDepth::kNone, "\x1b[0;1;5m"},
      {0x00, true, ColourDepth::kNone, "\x1b[0;8m"},
      {0x08, true, ColourDepth::kNone, "\x1b[0;8m"},
      {0x80, true, ColourDepth::kNone, "\x1b[0;8m"},
      {0x88, true, ColourDepth::kNone, "\x1b[0;8m"},
      {0x70, true, ColourDepth::kDirect, "\x1b[0;7m"},
      {0x1E, false, ColourDepth::kDirect, "\x1b[0;38;2;255;255;85;48;2;0;0;170m"},
      {0x1E, false, ColourDepth::k256, "\x1b[0;93;44m"},
      {0x06, false, ColourDepth::kDirect, "\x1b[0;38;2;170;85;0;48;2;0;0;0m"},
      {0x1E, false, ColourDepth::k16, "\x1b[0;93;44m"},
      {0x06, false, ColourDepth::k16, "\x1b[0;33;40m"},
      {0x4C, false, ColourDepth::k16, "\x1b[0;91;41m"},
      {0x30, false, ColourDepth::k16, "\x1b[0;30;46m"},
      {0x9F, false, ColourDepth::k16, "\x1b[0;5;97;44m"},
      {0xF8, false, ColourDepth::k16, "\x1b[0;5;90;47m"},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(Printable(AttributeSgr(c.attr, c.mono, c.colours)), Printable(c.sgr))
        << "attr " << std::hex << static_cast<int>(c.attr) << " mono " << c.mono;
}

// Successive frames of random edits, scrolls up and down of full and partial windows, cursor
// moves: after each frame libvterm must show exactly the screen.
TEST(Renderer, ReplayThroughVtermGivesBackEveryCell) {
  struct Case {
    ColourDepth colours;
    std::uint8_t video_mode;
    int terminal_columns;
    bool full_caps;               // EL, ICH / DCH and background-colour erase
    int columns = 80, rows = 25;  // the screen's size
    int terminal_rows = 25;
  };
  // colour depth, video mode, terminal width, the erase / insert / delete capabilities, the
  // screen's size, the terminal's height
  constexpr Case kCases[] = {
      {ColourDepth::kDirect, 3, 80, false},
      {ColourDepth::k256, 3, 100, false},
      {ColourDepth::k16, 3, 80, false},
      {ColourDepth::k16, 3, 90, false},
      {ColourDepth::kNone, 3, 80, false},
      {ColourDepth::kDirect, 7, 80, false},
      {ColourDepth::k16, 3, 80, true},
      {ColourDepth::k256, 3, 120, true},
      {ColourDepth::kDirect, 3, 80, true},
      {ColourDepth::kNone, 3, 80, true},
      {ColourDepth::k16, 7, 80, true},
      {ColourDepth::k16, 3, 80, true, 80, 24, 24},
      {ColourDepth::k256, 3, 120, true, 120, 40, 40},
      {ColourDepth::k16, 3, 200, false, 200, 60, 60},
      {ColourDepth::k256, 3, 200, true, 200, 60, 60},
      {ColourDepth::k16, 3, 255, true, 255, 100, 100},
      {ColourDepth::k16, 3, 120, true, 80, 50, 60},  // a DOS program's 80 columns
  };
  for (const unsigned seed : ReplaySeeds())
    for (const Case& c : kCases) {
      SCOPED_TRACE("seed " + std::to_string(seed));
      const bool mono = c.colours == ColourDepth::kNone || c.video_mode == 7;
      SCOPED_TRACE("colours " + std::to_string(static_cast<int>(c.colours)) + " mode " +
                   std::to_string(c.video_mode) + " terminal " +
                   std::to_string(c.terminal_columns) + " x " + std::to_string(c.terminal_rows) +
                   " caps " + std::to_string(c.full_caps) + " screen " + std::to_string(c.columns) +
                   " x " + std::to_string(c.rows));
      const int width = c.columns, height = c.rows, last_row = height - 1, last = width - 1;
      Screen screen;
      screen.Resize(width, height);
      screen.set_video_mode(c.video_mode);
      // All 256 glyphs, then all 256 attributes.
      for (int i = 0; i < width * height; ++i)
        screen.SetCell(
            i / width, i % width,
            Cell{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 7 + i / 256)});
      screen.SetCursor(height / 2, width / 2);
      Renderer renderer(c.full_caps ? FullCaps(c.colours) : TerminalCaps{c.colours, true, false});
      renderer.set_terminal_columns(c.terminal_columns);
      renderer.set_terminal_rows(c.terminal_rows);
      VtermReplay vt(c.terminal_rows, c.terminal_columns);
      vt.Feed(renderer.Frame(screen));
      ExpectSame(vt, screen, c.colours, mono, "first frame");

      int region_frames = 0, reverse_index_frames = 0, shift_frames = 0, erase_frames = 0,
          saved_frames = 0;
      std::mt19937 random(seed);
      auto pick = [&random](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
      };
      for (int frame = 0; frame < 120; ++frame) {
        // Text-like rows now and then: words on a blank background, the rest of the row blank.
        if (pick(0, 3) == 0) {
          const int row = pick(0, last_row);
          const auto attr = static_cast<std::uint8_t>(pick(0, 3) == 0 ? pick(0, 255) : 0x1E);
          const int length = pick(0, last);
          for (int column = 0; column < width; ++column)
            screen.SetCell(
                row, column,
                Cell{static_cast<std::uint8_t>(column < length ? 'a' + pick(0, 25) : ' '), attr});
        }
        // Cells inserted or deleted in a row, as typing and deleting do.
        for (int shifts = pick(0, 2); shifts > 0; --shifts) {
          const int row = pick(0, last_row), column = pick(0, last), shift = pick(1, 6);
          ShiftCells(screen, row, column, pick(0, 1) == 0 ? shift : -shift,
                     Cell{' ', static_cast<std::uint8_t>(pick(0, 1) == 0 ? 0x1E : pick(0, 255))});
          if (pick(0, 1) == 0)
            screen.SetCell(row, column, Cell{static_cast<std::uint8_t>('A' + pick(0, 25)), 0x1E});
        }
        // A window's rows moved by some lines with no scroll recorded, as a page move redraws them.
        if (pick(0, 5) == 0) {
          const int top = pick(0, last_row / 2), bottom = pick(top + 2, last_row),
                    lines = pick(1, bottom - top);
          const bool up = pick(0, 1) == 0;
          std::vector<Cell> rows;
          for (int row = top; row <= bottom; ++row)
            for (int column = 0; column < width; ++column) rows.push_back(screen.cell(row, column));
          for (int row = top; row <= bottom; ++row) {
            const int from = up ? row + lines : row - lines;
            for (int column = 0; column < width; ++column)
              screen.SetCell(row, column,
                             from >= top && from <= bottom
                                 ? rows[static_cast<std::size_t>((from - top) * width + column)]
                                 : Cell{static_cast<std::uint8_t>('a' + pick(0, 25)), 0x1E});
          }
        }
        const int edits = pick(0, 30);
        for (int e = 0; e < edits; ++e)
          screen.SetCell(pick(0, last_row), pick(0, last),
                         Cell{static_cast<std::uint8_t>(pick(0, 255)),
                              static_cast<std::uint8_t>(pick(0, 255))});
        const int scrolls = pick(0, 2);
        for (int s = 0; s < scrolls; ++s) {
          const int top = pick(0, last_row - 4), bottom = pick(top, last_row);
          const bool full_width = pick(0, 2) != 0;
          const int left = full_width ? 0 : pick(0, last - 9);
          const int right = full_width ? last : pick(left, last);
          const auto fill = static_cast<std::uint8_t>(pick(0, 255));
          if (pick(0, 1) == 0)
            screen.ScrollUp(pick(1, 3), fill, top, left, bottom, right);
          else
            screen.ScrollDown(pick(1, 3), fill, top, left, bottom, right);
        }
        if (pick(0, 3) == 0) screen.Teletype('A');
        if (pick(0, 2) == 0) screen.SetCursor(pick(0, last_row), pick(0, last));
        if (pick(0, 9) == 0) screen.SetCursorShape(pick(0, 1) == 0 ? 0x20 : 0x06, 0x07);
        if (pick(0, 9) == 0) screen.SetCursorShape(0x00, 0x07);
        const std::string bytes = renderer.Frame(screen);
        if (CsiCount(bytes, 'r') > 0) ++region_frames;
        if (bytes.find("\x1bM") != std::string::npos || CsiCount(bytes, 'T') > 0)
          ++reverse_index_frames;  // a scroll down, by reverse index or CSI T
        if (CsiCount(bytes, '@') + CsiCount(bytes, 'P') > 0) ++shift_frames;
        if (CsiCount(bytes, 'K') > 0) ++erase_frames;
        if (bytes.find("\x1b"
                       "7") != std::string::npos)
          ++saved_frames;
        vt.Feed(bytes);
        ExpectSame(vt, screen, c.colours, mono, "frame " + std::to_string(frame));
        if (::testing::Test::HasFailure()) return;
      }
      const std::string end = renderer.EndRegion();
      vt.Feed(end);
      screen.SetCell(0, 0, Cell{'#', 0x1E});
      vt.Feed(renderer.Frame(screen));
      ExpectSame(vt, screen, c.colours, mono, "after the region's end");
      // The frames of the first seed exercised the scroll replay both ways, the shifts, the
      // erases and the saved cursor.
      if (seed != 1234) continue;
      EXPECT_GE(region_frames, 5);
      EXPECT_GE(reverse_index_frames, 2);
      if (c.full_caps && c.terminal_columns == width) {
        EXPECT_GE(shift_frames, 5);
        EXPECT_GE(erase_frames, 10);
      }
      if (c.full_caps) {
        EXPECT_GE(saved_frames, 5);
      }
    }
}

// After the last column the terminal's cursor waits to wrap (at column 80 on a wider one):
// the renderer must not count from it.
TEST(Renderer, LastColumnLeavesTheCursorColumnUnknown) {
  for (int width : {80, 100}) {
    SCOPED_TRACE(width);
    Screen screen;
    FillEditorScreen(screen);
    Renderer renderer({ColourDepth::k16, true, false});
    renderer.set_terminal_columns(width);
    VtermReplay vt(25, width);
    vt.Feed(renderer.Frame(screen));
    screen.SetCell(3, 79, Cell{'#', kText});
    screen.SetCell(3, 70, Cell{'<', kText});
    screen.SetCursor(3, 75);
    vt.Feed(renderer.Frame(screen));
    ExpectSame(vt, screen, ColourDepth::k16, false, "last column");
  }
}

TEST(Renderer, CursorShapeVisibilityAndBells) {
  Screen screen;
  FillEditorScreen(screen);
  Renderer renderer({ColourDepth::kDirect, true, false});
  VtermReplay vt(25, 80);
  vt.Feed(renderer.Frame(screen));
  EXPECT_TRUE(vt.cursor_visible());
  EXPECT_EQ(vt.cursor_shape(), VTERM_PROP_CURSORSHAPE_UNDERLINE);  // 6-7 is thin

  screen.SetCursorShape(0, 7);
  std::string bytes = renderer.Frame(screen);
  EXPECT_EQ(bytes, "\x1b[1 q");
  vt.Feed(bytes);
  EXPECT_EQ(vt.cursor_shape(), VTERM_PROP_CURSORSHAPE_BLOCK);

  screen.SetCursorShape(0x20, 7);
  bytes = renderer.Frame(screen);
  EXPECT_EQ(bytes, "\x1b[?25l");
  vt.Feed(bytes);
  EXPECT_FALSE(vt.cursor_visible());

  screen.SetCursorShape(6, 7);
  screen.Teletype(0x07);
  screen.Teletype(0x07);
  bytes = renderer.Frame(screen);
  EXPECT_EQ(bytes, "\x1b[3 q\x1b[?25h\a\a");
  vt.Feed(bytes);
  EXPECT_TRUE(vt.cursor_visible());
  EXPECT_EQ(vt.bells(), 2);

  // Without the capability no shape sequence is written.
  Renderer plain({ColourDepth::kDirect, false, false});
  EXPECT_EQ(plain.Frame(screen).find(" q"), std::string::npos);
}

TEST(Renderer, FullRepaintClearsAndPaintsEverything) {
  Screen screen;
  FillEditorScreen(screen);
  Renderer renderer({ColourDepth::k16, false, false});
  VtermReplay vt(25, 80);
  vt.Feed(renderer.Frame(screen));
  // Something else wrote over the terminal.
  vt.Feed("\x1b[5;5Hgarbage\x1b[44m\x1b[20;1Hmore");

  screen.TouchAll();
  std::string bytes = renderer.Frame(screen);
  // Home, the pen to erase in, erase the display, before any glyph.
  const std::size_t clear = bytes.find("\x1b[2J");
  ASSERT_NE(clear, std::string::npos) << Printable(bytes.substr(0, 40));
  EXPECT_EQ(bytes.find_first_of("0123456789;[m?lH\x1b"), 0u);
  EXPECT_GT(clear, bytes.find("\x1b[H"));
  EXPECT_EQ(bytes.substr(0, clear).find_first_not_of("\x1b[?25lHm0123456789;"), std::string::npos)
      << Printable(bytes.substr(0, 40));
  vt.Feed(bytes);
  ExpectSame(vt, screen, ColourDepth::k16, false, "after TouchAll");

  vt.Feed("\x1b[7;7Hjunk");
  renderer.Invalidate();
  vt.Feed(renderer.Frame(screen));
  ExpectSame(vt, screen, ColourDepth::k16, false, "after Invalidate");

  // Switching to mode 7 draws the monochrome renditions.
  screen.set_video_mode(Screen::kMonoMode);
  vt.Feed(renderer.Frame(screen));
  ExpectSame(vt, screen, ColourDepth::k16, true, "in mode 7");
}

}  // namespace
}  // namespace corvane
