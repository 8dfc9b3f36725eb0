// The display: video set-up, drawing rows, scrolling, the status line, lazy redraw, messages,
// prompts, the console writer and key input.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "editor/key_input.h"
#include "editor/prompts.h"
#include "editor/status_line.h"
#include "editor/text_buffer.h"
#include "editor/video.h"
#include "editor/window.h"
#include "support/engine_fixture.h"

namespace corvane {
namespace {

using testing::EngineTest;
using testing::kBlockAttr;
using testing::kMessageAttr;
using testing::kStatusAttr;
using testing::kTextAttr;
using testing::StartOptions;
namespace keys = testing::keys;

// The three modes that have a field of their own on the status line: Insert, Indent and Tab.
constexpr std::uint16_t kAllModes = mode::kInsertMode | mode::kAutoIndent | mode::kTabMode;

// "L07" for 7: the lines of NumberedLines.
std::string LineLabel(int n) { return (n < 10 ? "L0" : "L") + std::to_string(n); }
// Lines "L00" to "L59", five bytes each.
std::string NumberedLines() {
  // With five bytes a line, line n starts at offset 5 * n; the scrolling tests rely on this for
  // cursor offsets and WindowTopLine.
  std::string text;
  for (int n = 0; n < 60; ++n) text += LineLabel(n) + "\r\n";
  return text;
}

class DisplayTest : public EngineTest {
 protected:
  // Tests with a narrower window pass its width, so that cells to its right stay out of the
  // comparison.
  std::string Status(int columns = 80) const { return Row(0).substr(0, columns); }
  // An 80-column status row with the texts at their columns.
  static std::string StatusLine(std::initializer_list<std::pair<int, std::string>> fields) {
    // Each text replaces as many blanks as it is long, which keeps the row at 80 columns as long
    // as the fields end inside it.
    std::string row(80, ' ');
    for (const auto& [column, text] : fields) row.replace(column, text.size(), text);
    return row;
  }
};

// ---- Video set-up ----

TEST_F(DisplayTest, VideoSetUpChoosesPaletteAndModeByMode) {
  // Modes 4 and 13h are not taken over but replaced by mode 3, and FFh leaves the current mode 7
  // in place. Modes 0 and 1 have 40 columns, hence the right edge 39.
  struct Case {
    std::uint8_t wanted, current;
    std::uint8_t mode_set;
    std::uint8_t first_attr;  // 0x11 mono, 0x22 grey, 0x33 colour
    int right;
  } cases[] = {
      {7, 3, 7, 0x11, 79},    {2, 3, 2, 0x22, 79},    {0, 3, 0, 0x22, 39},
      {1, 3, 1, 0x33, 39},    {3, 7, 3, 0x33, 79},    {4, 3, 3, 0x33, 79},
      {0x13, 3, 3, 0x33, 79}, {0xFF, 7, 7, 0x11, 79},  // keep the current mode
  };
  Start("");
  for (const Case& c : cases) {
    machine.screen.set_video_mode(c.current);
    e().video.VideoMode = c.wanted;
    // Each palette is filled with a value of its own, so the first entry of the active palette
    // tells which one was copied.
    std::fill(std::begin(e().video.MonoPalette), std::end(e().video.MonoPalette), 0x11);
    std::fill(std::begin(e().video.GreyPalette), std::end(e().video.GreyPalette), 0x22);
    std::fill(std::begin(e().video.ColourPalette), std::end(e().video.ColourPalette), 0x33);
    SetUpVideo(e());
    EXPECT_EQ(machine.screen.video_mode(), c.mode_set) << int{c.wanted};
    EXPECT_EQ(e().display.palette[0], c.first_attr) << int{c.wanted};
    EXPECT_EQ(e().display.console_window.right, c.right) << int{c.wanted};
    EXPECT_EQ(e().display.console_window.bottom, 23);
    EXPECT_EQ(e().display.colour_entry, kTextColour);
  }
}

TEST_F(DisplayTest, RunSetUpAndEnd) {
  // The window is given from 1 and the console window counts from 0, so left 11 becomes 10 and top
  // 3 becomes 2. WindowColumns is 50 - 11 = 39, one less than the width.
  Start("abc", {.window = {11, 3, 50, 20}});
  EXPECT_EQ(e().display.WindowColumns, 39);
  EXPECT_EQ(e().display.WindowRows, 17);
  EXPECT_EQ(e().display.console_window.left, 10);
  EXPECT_EQ(e().display.console_window.top, 2);
  EXPECT_EQ(Row(3).substr(10, 5), "abc  ") << "text row 1 is below the status row";
  EXPECT_EQ(machine.screen.cursor_row(), 3);
  EXPECT_EQ(machine.screen.cursor_column(), 10);
  // The run may end while drawing is switched off. EndRunDisplay has to switch it on again and
  // widen the console window to the full screen.
  e().display.ScreenOutput = false;
  EndRunDisplay(e());
  EXPECT_TRUE(e().display.ScreenOutput);
  EXPECT_EQ(e().display.console_window.left, 0);
  EXPECT_EQ(e().display.console_window.right, 79);
  EXPECT_EQ(machine.screen.cursor_row(), 23);
  EXPECT_EQ(machine.screen.cursor_column(), 0);
}

// ---- Drawing rows ----

TEST_F(DisplayTest, ControlBytesAndFFh) {
  // The literal is split because the c would be read as another digit of the hex escape. The TAB
  // at column 1 fills up to column 8, so B stands at 8, the L for 0Ch at 9 and the 01h for FFh at
  // 10.
  Start(
      "first\r\nA\tB\x0C\xFF"
      "c\r\n");
  // A row is drawn in two ways, from the text or, for the cursor's line, from LineBuffer. Both
  // must give the same cells, so the same checks run before and after the cursor moves onto the
  // row.
  for (const bool cursor_row : {false, true}) {
    if (cursor_row) MoveToLine(1);
    const char* name = cursor_row ? "from LineBuffer" : "from the text";
    EXPECT_EQ(Row(2).substr(0, 14),
              "A       BL\x01"
              "c  ")
        << name;
    EXPECT_EQ(At(2, 8).attr, kTextAttr) << name;
    EXPECT_EQ(At(2, 9).attr, kStatusAttr) << name << ": 0Ch as L in the status colour";
    EXPECT_EQ(At(2, 10).attr, kTextAttr) << name;
    EXPECT_EQ(At(2, 79).attr, kTextAttr) << name;
  }
}

TEST_F(DisplayTest, BlockColours) {
  struct Case {
    const char* name;
    // Offsets in the text below: "two" is 5 to 7, its CR 8, its LF 9, and "three" begins at 10.
    // The end is exclusive, so 8 leaves the CR out and 10 takes it in, which colours the row to
    // its right edge.
    TextPos begin, end;
    int from, to;  // the columns of the "two" row in the block
  } cases[] = {
      {"ends behind the line end: the rest of the row", 5, 10, 0, 80},
      {"ends at the CR", 5, 8, 0, 3},
      {"begins in the line", 6, 10, 1, 80},
  };
  for (const Case& c : cases) {
    for (const bool cursor_row : {false, true}) {
      Start("one\r\ntwo\r\nthree\r\n", {.mode_flags = 9 | mode::kBlockShown});
      e().pos.BlockBegin = c.begin;
      e().pos.BlockEnd = c.end;
      // The block is set behind the editor's back after Start has drawn the screen, so the line is
      // reloaded and the window marked for redrawing before anything is checked.
      ReloadLine();
      RedrawWindow(e());
      if (cursor_row) MoveToLine(1);
      Settle();
      for (int column = 0; column < 80; ++column) {
        const bool in = column >= c.from && column < c.to;
        // ASSERT stops at the first wrong column instead of reporting up to 80 of them.
        ASSERT_EQ(At(2, column).attr, in ? kBlockAttr : kTextAttr)
            << c.name << (cursor_row ? " (cursor row)" : "") << " column " << column;
      }
      EXPECT_EQ(At(1, 0).attr, kTextAttr);
      EXPECT_EQ(At(3, 0).attr, kTextAttr) << "the block ends before the t of three";
    }
  }
  // The same flags without kBlockShown, with a block that covers both lines.
  Start("one\r\ntwo\r\n", {.mode_flags = 9});
  e().pos.BlockBegin = 0;
  e().pos.BlockEnd = 10;
  ReloadLine();
  RedrawWindow(e());
  Settle();
  EXPECT_EQ(At(1, 0).attr, kTextAttr) << "no highlight while the block is hidden";
}

TEST_F(DisplayTest, HorizontalScrollShowsTheColumnsFromScrollColumn) {
  Start("first\r\n\tX\r\nab\r\n0123456789");
  e().window.ScrollColumn = 3;
  DrawCursorLine(e(), true);
  Settle();
  // The TAB covers columns 0 to 7. With three columns scrolled away five blanks remain, and X
  // moves from column 8 to 5.
  EXPECT_EQ(Trimmed(2), "     X") << "the TAB straddling the edge shows its part";
  EXPECT_EQ(Trimmed(3), "") << "a line ending while skipping is blank";
  EXPECT_EQ(Trimmed(4), "3456789");
  EXPECT_EQ(Trimmed(1), "st") << "the cursor row scrolls alike";
}

// ---- Scrolling ----

TEST_F(DisplayTest, TypingAtTheRightEdgeScrollsTheLine) {
  Start("");
  TypeText(std::string(79, 'a'));
  EXPECT_EQ(e().line.CursorIndex, 79);
  // The cursor may stand no further right than window column 78: index 79 needs a scroll of 1, and
  // the next character, at index 80, a scroll of 2.
  EXPECT_EQ(e().window.ScrollColumn, 1) << "index - 78";
  EXPECT_EQ(e().window.CursorWindowColumn, 78);
  TypeText("b");
  EXPECT_EQ(e().window.ScrollColumn, 2);
  EXPECT_EQ(e().window.CursorWindowColumn, 78);
  Settle();
  // Scrolled by 2, screen columns 75 and 76 show the last two a's at 77 and 78, and the b at index
  // 79 lands in column 77. The status line counts from 1, so index 80 is Col 81.
  EXPECT_EQ(Row(1).substr(75, 5), "aab  ");
  EXPECT_EQ(Status().substr(16, 7), "Col 81 ");

  e().line.CursorIndex = 1;
  KeepColumnVisible(e(), e().line.CursorIndex);
  // Index 1 lies left of the scroll column 2, so the window goes back just far enough to show it
  // in column 0.
  EXPECT_EQ(e().window.ScrollColumn, 1);
  EXPECT_EQ(e().window.CursorWindowColumn, 0);
  e().line.CursorIndex = 70;
  KeepColumnVisible(e(), e().line.CursorIndex);
  EXPECT_EQ(e().window.ScrollColumn, 1) << "within the window nothing scrolls";
  EXPECT_EQ(e().window.CursorWindowColumn, 69);
}

TEST_F(DisplayTest, LineDownFromRow23ScrollsOneRow) {
  // The flag decides who draws the uncovered row: with line_down_running it is drawn at once,
  // otherwise it stays pending for the lazy redraw. The window position and the scroll are the
  // same in both cases.
  for (const bool line_down : {true, false}) {
    Start(NumberedLines(), {.cursor_offset = 22 * 5});
    ASSERT_EQ(e().window.CursorWindowRow, 23);
    e().window.line_down_running = line_down;
    MoveToLine(23);
    EXPECT_EQ(e().window.CursorWindowRow, 23) << line_down;
    // A byte offset and not a line number: the second line starts at 5.
    EXPECT_EQ(e().pos.WindowTopLine, 5u) << line_down;
    ASSERT_EQ(machine.screen.scrolls().size(), 1u) << line_down;
    const ScrollRecord& scroll = machine.screen.scrolls()[0];
    EXPECT_EQ(scroll.lines, 1);
    EXPECT_EQ(scroll.top, 1);
    EXPECT_EQ(scroll.bottom, 24);
    EXPECT_EQ(scroll.right, 79);
    if (line_down) {
      EXPECT_EQ(Trimmed(24), "L24") << "the new bottom row is drawn at once";
      // One past the last text row 24, which means that no row is waiting.
      EXPECT_EQ(e().window.FirstPendingRow, 25);
    } else {
      EXPECT_EQ(e().window.FirstPendingRow, 24) << "only the uncovered row waits";
    }
    Settle();
    EXPECT_EQ(Trimmed(1), "L01");
    EXPECT_EQ(Trimmed(23), "L23");
    EXPECT_EQ(Trimmed(24), "L24");
  }
}

TEST_F(DisplayTest, JumpFarBelowRedrawsWithTheLineOnRow23) {
  Start(NumberedLines());
  MoveToLine(33);  // 10 lines below the window's last row
  // The line is placed on row 23, so the top line becomes 33 - 22 = 11. Nothing on the screen is
  // reused: there is no scroll and every row from 1 is pending.
  EXPECT_EQ(e().window.CursorWindowRow, 23);
  EXPECT_EQ(e().window.FirstPendingRow, 1);
  EXPECT_TRUE(machine.screen.scrolls().empty());
  Settle();
  EXPECT_EQ(Trimmed(1), "L11");
  EXPECT_EQ(Trimmed(23), "L33");
  EXPECT_EQ(Trimmed(24), "L34");
}

TEST_F(DisplayTest, MovingAboveTheTopScrollsDown) {
  struct Case {
    int target;  // the window shows L08 to L31
    int scrolled_rows;
    // One line up scrolls and draws only row 1. Two lines up still scrolls but leaves all rows
    // pending, and three lines up redraws without a scroll.
    bool full_redraw;
  } cases[] = {{7, 1, false}, {6, 2, true}, {5, 0, true}};
  for (const Case& c : cases) {
    Start(NumberedLines(), {.cursor_offset = 30 * 5});
    ASSERT_EQ(Trimmed(1), "L08");
    // Forgets what Start did to the screen, so that the list holds only scrolls made by the move.
    machine.screen.ClearDamage();
    MoveToLine(c.target);
    EXPECT_EQ(e().window.CursorWindowRow, 1);
    if (c.scrolled_rows > 0) {
      ASSERT_EQ(machine.screen.scrolls().size(), 1u) << c.target;
      // A negative count moves the rows down.
      EXPECT_EQ(machine.screen.scrolls()[0].lines, -c.scrolled_rows);
      EXPECT_EQ(machine.screen.scrolls()[0].top, 1);
      EXPECT_EQ(machine.screen.scrolls()[0].bottom, 24);
    } else {
      EXPECT_TRUE(machine.screen.scrolls().empty());
    }
    EXPECT_EQ(e().window.FirstPendingRow, c.full_redraw ? 1 : 25)
        << c.target << ": only row 1 drawn";
    Settle();
    // Whichever way was taken, all 24 rows must show consecutive lines from the target once the
    // redraw has settled.
    for (int row = 1; row <= 24; ++row)
      EXPECT_EQ(Trimmed(row), LineLabel(c.target + row - 1)) << c.target << " row " << row;
  }
}

// ---- Lazy redraw ----

// The idle hook runs at every poll of the console; these tests use it to type a key after a
// number of polls, as a user would while the editor is busy.
struct KeyAfterPolls {
  Keyboard* keyboard = nullptr;
  int polls = 0;
};
// The hook receives only two numbers, so its state lives here. Each test points it at its own
// keyboard before installing the hook and removes the hook again.
KeyAfterPolls key_after_polls;
void TypeKWhenDue(std::uint16_t, std::uint16_t) {
  // The count passes 0 only once and then goes negative, so a single k is typed however often the
  // console is polled afterwards.
  if (key_after_polls.keyboard && --key_after_polls.polls == 0) key_after_polls.keyboard->Push('k');
}

TEST_F(DisplayTest, RedrawGivesWayToPendingKeys) {
  Start(NumberedLines());
  // The # marks cells that have not been drawn since, which is how the checks below tell waiting
  // rows from finished ones.
  machine.screen.Fill(Cell{'#', 0x07});
  RedrawWindow(e());
  key_after_polls = {&machine.keyboard, 6};  // typed while row 6 is about to be drawn
  e().control.IdleHook = TypeKWhenDue;
  RefreshWindow(e());
  EXPECT_EQ(e().window.FirstPendingRow, 6);
  EXPECT_EQ(Trimmed(5), "L04") << "the rows before it are drawn";
  EXPECT_EQ(Row(6)[0], '#') << "the rest waits";
  // The k has not been read yet, so this call must stop before drawing row 6.
  RefreshWindow(e());
  EXPECT_EQ(e().window.FirstPendingRow, 6) << "nothing more while the key waits";
  EXPECT_EQ(NextKey(e()), 'k');
  e().control.IdleHook = nullptr;
  RefreshWindow(e());
  EXPECT_EQ(e().window.FirstPendingRow, 25);
  EXPECT_EQ(Trimmed(24), "L23");
  EXPECT_EQ(Row(1)[0], '#') << "the cursor row is LineBuffer's to draw";
}

// ---- The status line ----

TEST_F(DisplayTest, StatusLineFields) {
  Start("ab\r\ncd\r\nef", {.mode_flags = kAllModes});
  // These columns are fixed: a field that is switched off leaves blanks and the fields to its
  // right do not move up.
  const std::string full = StatusLine({{6, "Line 1"},
                                       {16, "Col 1"},
                                       {24, "Insert"},
                                       {31, "Indent"},
                                       {38, "Tab"},
                                       {42, "C:PROG.BAS"}});
  EXPECT_EQ(Status(), full);
  for (int column = 0; column < 80; ++column) ASSERT_EQ(At(0, column).attr, kStatusAttr) << column;
  EXPECT_EQ(machine.screen.cursor_row(), 1) << "the cursor goes back to the text";

  MoveToLine(2);
  e().line.CursorIndex = 123;
  KeepColumnVisible(e(), e().line.CursorIndex);
  Settle();
  EXPECT_EQ(Status().substr(6, 17), "Line 3    Col 124");
  e().line.CursorIndex = 4;
  KeepColumnVisible(e(), e().line.CursorIndex);
  Settle();
  // Col 5 is two digits shorter than Col 124, so the field has to overwrite the whole old number.
  EXPECT_EQ(Status().substr(6, 17), "Line 3    Col 5  ") << "the old digits are blanked";
}

TEST_F(DisplayTest, StatusFieldsNeedTheirWidth) {
  struct Case {
    // The values come in pairs around each limit: Indent appears from 36, Tab from 40 and the file
    // name from 55. The ten characters of this name would end at column 51, but the field is still
    // withheld at 54.
    int window_columns;  // WindowColumns: the window is one wider
    bool indent, tab, file;
  } cases[] = {
      {35, false, false, false}, {36, true, false, false}, {39, true, false, false},
      {40, true, true, false},   {54, true, true, false},  {55, true, true, true},
  };
  for (const Case& c : cases) {
    // Clears what the previous, differently sized window left, as cells outside the current one
    // must be blank.
    machine.screen.Fill(Cell{});
    Start("x", {.mode_flags = kAllModes, .window = {1, 1, c.window_columns + 1, 25}});
    const std::string status = Status(c.window_columns + 1);
    EXPECT_EQ(status.substr(24, 6), "Insert") << c.window_columns;
    EXPECT_EQ(status.find("Indent") != std::string::npos, c.indent) << c.window_columns;
    EXPECT_EQ(status.find("Tab") != std::string::npos, c.tab) << c.window_columns;
    EXPECT_EQ(status.find("C:PROG.BAS") != std::string::npos, c.file) << c.window_columns;
    EXPECT_EQ(Row(0).substr(c.window_columns + 1), std::string(79 - c.window_columns, ' '))
        << "nothing outside the window";
  }
  // With no mode flags the three mode fields are blank, while line, column and file name stay.
  Start("x", {.mode_flags = 0});
  EXPECT_EQ(Status(), StatusLine({{6, "Line 1"}, {16, "Col 1"}, {42, "C:PROG.BAS"}}));
}

TEST_F(DisplayTest, StatusLineNumberGivesWayToTyping) {
  std::string text;
  for (int n = 0; n < 1000; ++n) text += "x\r\n";
  Start(text);
  // The move is made before the hook is installed, so that only the polls made by UpdateStatus use
  // up the count.
  MoveToLine(900);
  // Two polls before the count, the third after its first 256 lines.
  key_after_polls = {&machine.keyboard, 3};
  e().control.IdleHook = TypeKWhenDue;
  UpdateStatus(e());
  // An interrupted count must not show a partial result; the field keeps its old number until a
  // later call can finish.
  EXPECT_EQ(Status().substr(6, 10), "Line 1    ") << "the count gave way";
  EXPECT_EQ(NextKey(e()), 'k');
  e().control.IdleHook = nullptr;
  UpdateStatus(e());
  EXPECT_EQ(Status().substr(6, 10), "Line 901  ");
}

TEST_F(DisplayTest, PrefixKeys) {
  Start("");
  // The control key takes two columns, ^Q, and the digit one. Columns 3 to 5 stay blank before the
  // Line field at column 6.
  e().keys.key_sequence[0] = 0x11;  // ^Q
  e().keys.key_sequence[1] = '0';
  e().keys.key_count = 2;
  ShowPrefixKeys(ConsoleOf(e()), e().keys, e().window);
  EXPECT_EQ(Status().substr(0, 7), "^Q0   L");
  EXPECT_EQ(At(0, 0).attr, kTextAttr);
  // One more than the three columns of ^Q0. BlankPrefixKeys sets the width back to 0.
  EXPECT_EQ(e().window.prefix_width, 4);
  BlankPrefixKeys(ConsoleOf(e()), e().window);
  EXPECT_EQ(Status().substr(0, 7), "      L");
  EXPECT_EQ(At(0, 0).attr, kStatusAttr);
  EXPECT_EQ(e().window.prefix_width, 0);
  // Switched off only after the keys were blanked, so any ^Q0 that appeared now would come from
  // this call.
  e().display.ScreenOutput = false;
  ShowPrefixKeys(ConsoleOf(e()), e().keys, e().window);
  EXPECT_EQ(Status().substr(0, 7), "      L") << "nothing shows while the screen output is off";
}

// ---- Messages ----

TEST_F(DisplayTest, WaitForEscapeTakesOnlyEscFromTheKeyboard) {
  Start("");
  // An Esc in the queue must not answer the message, as the user would never see it. WaitForEscape
  // therefore reads the keyboard alone and drops q, Alt-] and Left before it accepts Esc.
  std::strcpy(e().control.KeyQueue, "\x1B");
  // Alt-] arrives as 00h 1Bh: its scan code must not pass for Esc.
  frontend.Keys({'q', 0x1B00, keys::kLeft, keys::kEscape, 'z'});
  OpenMessageLine(e(), true);
  ShowEditorMessage(e(), "*** Not found");
  WaitForEscape(e());
  EXPECT_EQ(Trimmed(0), "*** Not found. Press <ESC>");
  EXPECT_EQ(At(0, 0).attr, kMessageAttr);
  // Column 20 lies in the part that WaitForEscape adds behind the 13 characters of the message,
  // which has to keep the colour.
  EXPECT_EQ(At(0, 20).attr, kMessageAttr);
  EXPECT_EQ(NextKey(e()), 0x1B) << "the key queue is left alone";
  EXPECT_EQ(NextKey(e()), 'z');
}

TEST_F(DisplayTest, ConfirmYesNo) {
  struct Case {
    // Other keys are skipped without an echo, and a small letter is accepted but echoed as a
    // capital. The second byte of Alt-Y is 15h, the code of ^U, and must not interrupt here.
    std::vector<std::uint16_t> keys;
    bool yes;
    char echo;
  } cases[] = {
      {{'x', 'y'}, true, 'Y'},
      {{'N'}, false, 'N'},
      {{keys::kEnter, 'n'}, false, 'N'},
      {{0x1500, 'Y'}, true, 'Y'},  // Alt-Y is dropped as its two bytes
  };
  for (const Case& c : cases) {
    Start("");
    for (std::uint16_t key : c.keys) frontend.Keys({key});
    OpenMessageLine(e(), true);
    ShowEditorMessage(e(), "Replace");
    EXPECT_EQ(ConfirmYesNo(e()), c.yes);
    EXPECT_EQ(Trimmed(0), std::string("Replace (Y/N)? ") + c.echo);
    // The rejected keys were taken from the keyboard too, so none of them can reach the text as
    // typing.
    EXPECT_EQ(frontend.pending(), 0u);
  }
}

TEST_F(DisplayTest, CtrlUInterrupts) {
  Start("");
  // Bytes other than 15h return with no effect, 03h among them.
  CheckInterrupt(e(), 'a');
  CheckInterrupt(e(), 0x03);
  // Queued beforehand because ^U shows a message and waits for Esc before the exception is thrown.
  frontend.Keys({keys::kEscape});
  EXPECT_THROW(CheckInterrupt(e(), 0x15), AbandonCommand);
  EXPECT_EQ(Trimmed(0), "*** INTERRUPTED. Press <ESC>");
  EXPECT_EQ(At(0, 0).attr, kMessageAttr);
  // The message has overwritten the status line, so it counts as not drawn and will be written
  // again.
  EXPECT_FALSE(e().window.StatusDrawn);
}

TEST_F(DisplayTest, PromptTextAndNumbers) {
  Start("");
  OpenMessageLine(e(), false);
  // A letter is marked by its high bit: D9h is Y (59h) plus 80h and CEh is N (4Eh) plus 80h.
  // Marked letters appear without that bit in the text colour, the rest in the status colour.
  ShowPromptText(e(), "Replace \xD9/\xCE");  // Y and N marked
  EXPECT_EQ(Trimmed(0), "Replace Y/N");
  EXPECT_EQ(At(0, 0).attr, kStatusAttr);
  EXPECT_EQ(At(0, 8).attr, kTextAttr);
  EXPECT_EQ(At(0, 9).attr, kStatusAttr);
  EXPECT_EQ(At(0, 10).attr, kTextAttr);
  PlaceCursor(ConsoleOf(e()), 0, 20);
  PrintNumber(ConsoleOf(e()), 42, 5);
  PrintNumberField(ConsoleOf(e()), 42, 5);
  PrintNumber(ConsoleOf(e()), 1234567, 3);
  PrintNumberField(ConsoleOf(e()), 0, 0);
  // PrintNumber pads on the left and PrintNumberField on the right: "   42" and then "42   ". The
  // width is only a minimum, so 1234567 is printed whole in a width of 3, and 0 still gives one
  // digit.
  EXPECT_EQ(Row(0).substr(20, 19), "   4242   12345670 ");
}

// ---- Prompts ----

class PromptTest : public DisplayTest {
 protected:
  // Runs the prompt with "abc" as the previous string; returns the accepted string.
  std::string Prompt(const std::vector<std::uint16_t>& keys, std::string_view previous = "abc",
                     PromptString PromptState::*field = &PromptState::FindField) {
    Start("text");
    // The member pointer selects the prompt string, so one helper serves fields with different
    // maximum lengths.
    PromptString& f = e().prompts.*field;
    std::memcpy(f.chars, previous.data(), previous.size());
    f.length = static_cast<std::uint8_t>(previous.size());
    for (std::uint16_t key : keys) frontend.Keys({key});
    // The prompt needs an open message line with its label already written; ReadPromptString adds
    // the colon and the blank behind it.
    OpenMessageLine(e(), true);
    ConsoleText(ConsoleOf(e()), "Find");
    ReadPromptString(e(), f);
    // The string must carry both a length and an ending 0. These checks run only when Enter ends
    // the prompt, since ^U and the exit keys leave by an exception.
    EXPECT_EQ(f.chars[f.length], '\0');
    EXPECT_TRUE(e().display.ScreenOutput);
    return std::string(f.chars, f.length);
  }
};

TEST_F(PromptTest, Keys) {
  using keys::Ctrl;
  struct Case {
    const char* name;
    std::vector<std::uint16_t> keys;
    // Restoring copies from the previous string at the current length: x and then ^D gives "xb".
    // Typed characters overwrite that string and can lengthen it, so wxyz, two ^S and two ^D give
    // wxyz again. An unbound Esc leaves the first key still to come, so x replaces everything,
    // whereas Up keeps "abc" and ^D finds nothing more to restore.
    std::string result;
  } cases[] = {
      {"Enter keeps the previous string", {keys::kEnter}, "abc"},
      {"a character replaces it", {'x', keys::kEnter}, "x"},
      {"^D twice brings back two characters", {Ctrl('D'), Ctrl('D'), keys::kEnter}, "ab"},
      {"Right alike", {keys::kRight, keys::kEnter}, "a"},
      {"^F brings back all", {Ctrl('F'), keys::kEnter}, "abc"},
      {"^R alike", {Ctrl('R'), keys::kEnter}, "abc"},
      {"then typing appends", {Ctrl('F'), 'd', keys::kEnter}, "abcd"},
      {"after a character ^D restores behind it", {'x', Ctrl('D'), keys::kEnter}, "xb"},
      {"^S erases the last character", {Ctrl('S'), keys::kEnter}, "ab"},
      {"Backspace alike", {'x', 'y', keys::kBackspace, keys::kEnter}, "x"},
      {"^K^B alike", {Ctrl('K'), Ctrl('B'), keys::kEnter}, "ab"},
      {"^A erases all", {Ctrl('A'), 'q', keys::kEnter}, "q"},
      {"an unbound key changes nothing", {keys::kEscape, 'x', keys::kEnter}, "x"},
      {"other commands are ignored", {keys::kUp, Ctrl('D'), keys::kEnter}, "abc"},
      {"^P takes a control character", {Ctrl('P'), Ctrl('A'), keys::kEnter}, "\x01"},
      {"longer strings grow the previous length",
       {'w', 'x', 'y', 'z', Ctrl('S'), Ctrl('S'), Ctrl('D'), Ctrl('D'), keys::kEnter},
       "wxyz"},
  };
  for (const Case& c : cases) EXPECT_EQ(Prompt(c.keys), c.result) << c.name;
}

TEST_F(PromptTest, EchoesInTheTextColour) {
  // ^P stores the byte 0Ch as one character, but the echo ^L takes two columns, so z stands two
  // columns behind the c and not one.
  EXPECT_EQ(Prompt({keys::Ctrl('F'), keys::Ctrl('P'), keys::Ctrl('L'), 'z', keys::kEnter}),
            "abc\x0Cz");
  EXPECT_EQ(Trimmed(0), "Find: abc^Lz");
  EXPECT_EQ(At(0, 3).attr, kStatusAttr);
  EXPECT_EQ(At(0, 5).attr, kStatusAttr);
  EXPECT_EQ(At(0, 6).attr, kTextAttr);
  EXPECT_EQ(At(0, 9).attr, kTextAttr);

  EXPECT_EQ(Prompt({'x', keys::Ctrl('P'), keys::Ctrl('L'), keys::kBackspace, keys::kEnter}), "x");
  EXPECT_EQ(Trimmed(0), "Find: x") << "a control character is erased as its two columns";
}

TEST_F(PromptTest, StopsAtTheMaximumLength) {
  // The options field holds ten characters. The a and b are dropped, and Enter still accepts what
  // was typed before them.
  EXPECT_EQ(Prompt({'1', '2', '3', '4', '5', '6', '7', '8', '9', '0', 'a', 'b', keys::kEnter}, "",
                   &PromptState::OptionsField),
            "1234567890");
}

TEST_F(PromptTest, CtrlUAbandonsAndAnExitKeyEndsTheRun) {
  // The Esc answers the interrupt message. The exception passes through ReadPromptString, which
  // must leave the screen output on just as a normal end does.
  EXPECT_THROW(Prompt({'x', keys::Ctrl('U'), keys::kEscape}), AbandonCommand);
  EXPECT_TRUE(e().display.ScreenOutput);
  EXPECT_EQ(Trimmed(0), "*** INTERRUPTED. Press <ESC>");
  try {
    Prompt({'x', keys::F(2)});
    // Reached only if nothing was thrown; without it the test would pass silently. A try block is
    // used because the code carried by EndRun is checked as well.
    ADD_FAILURE() << "F2 should end the run";
  } catch (const EndRun& end) {
    EXPECT_EQ(end.code, 2);
  }
  EXPECT_TRUE(e().display.ScreenOutput) << "drawing works again for the end of the run";
  try {
    Prompt({'x', keys::Ctrl('K'), keys::Ctrl('Q')});
    ADD_FAILURE() << "^K^Q should end the run";
  } catch (const EndRun& end) {
    EXPECT_EQ(end.code, 0) << "the two-key exit sequence works inside a prompt too";
  }
}

// ---- The console writer ----

TEST_F(DisplayTest, ConsoleWriterWrapsAndScrollsInItsWindow) {
  Start("", {.window = {11, 1, 40, 25}});  // console window columns 10 to 39, rows 0 to 24
  // Two cells before the right edge of the last row: a and b fill the row, and c wraps to column
  // 10 and forces a scroll by one row.
  machine.screen.SetCursor(24, 38);
  SelectColour(e().display, kMessageColour);
  ConsoleText(ConsoleOf(e()), "abc");
  EXPECT_EQ(At(23, 38).ch, 'a');
  EXPECT_EQ(At(23, 39).ch, 'b') << "moved up by the scroll";
  EXPECT_EQ(At(24, 10).ch, 'c');
  EXPECT_EQ(At(24, 10).attr, kMessageAttr);
  ASSERT_EQ(machine.screen.scrolls().size(), 1u);
  EXPECT_EQ(machine.screen.scrolls()[0].left, 10);
  EXPECT_EQ(machine.screen.scrolls()[0].right, 39);
  // The uncovered row is filled in the selected colour and not in the text colour.
  EXPECT_EQ(machine.screen.scrolls()[0].fill_attr, kMessageAttr);
  // The cursor is in column 11 behind the c. The first backspace brings it to 10 and the other two
  // have no effect.
  ConsoleText(ConsoleOf(e()), "\b\b\b");
  EXPECT_EQ(machine.screen.cursor_column(), 10) << "backspace stops at the left column";
  ConsoleText(ConsoleOf(e()), "xy\r");
  EXPECT_EQ(machine.screen.cursor_column(), 10);
  // The x and y are in columns 10 and 11, so column 12 is where a bell written as a character
  // would show beside them.
  machine.screen.ClearDamage();
  RingBell(ConsoleOf(e()));
  EXPECT_EQ(machine.screen.bells(), 1);
  EXPECT_EQ(At(24, 12).ch, ' ') << "the bell writes nothing";
}

// ---- Keys ----

TEST_F(DisplayTest, KeyBytes) {
  struct Case {
    // The low byte is the character and the high byte the scan code. With a low byte of 0, or of
    // E0h with a scan code, the key yields 00h and then the scan code.
    std::uint16_t word;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {0x0000, {0x03}},  // Ctrl-Break: one 03h, nothing after it
      {0x1E61, {'a'}},        {keys::kLeft, {0x00, 0x4B}},
      {0x48E0, {0x00, 0x48}},  // a grey cursor key
      {0x00E0, {0xE0}},        // the character E0h
      {keys::kEnter, {0x0D}},
  };
  Start("");
  for (const Case& c : cases) {
    // The z behind each key shows that it yielded exactly the listed bytes: a surplus byte would
    // be read in its place.
    frontend.Keys({c.word, 'z'});
    for (std::uint8_t byte : c.bytes) EXPECT_EQ(NextKey(e()), byte) << std::hex << c.word;
    EXPECT_EQ(NextKey(e()), 'z') << std::hex << c.word;
  }
}

TEST_F(DisplayTest, KeyQueueComesFirst) {
  Start("");
  std::strcpy(e().control.KeyQueue, "ab");
  frontend.Type("c");
  // Queued characters count as pending keys. They are taken from the front and the rest moves up,
  // and the keyboard is read only once the queue is empty.
  EXPECT_TRUE(KeyPending(e()));
  EXPECT_EQ(NextKey(e()), 'a');
  EXPECT_STREQ(e().control.KeyQueue, "b");
  EXPECT_EQ(NextKey(e()), 'b');
  EXPECT_EQ(NextKey(e()), 'c');
  EXPECT_FALSE(KeyPending(e()));
}

struct HookCall {
  std::uint16_t first, locks;
};
// Shared by all tests because the hook is a plain function, so it is cleared after Start and
// before the hook is installed.
std::vector<HookCall> hook_calls;
void RecordIdle(std::uint16_t first, std::uint16_t locks) { hook_calls.push_back({first, locks}); }

TEST_F(DisplayTest, IdleHookSeesLockChanges) {
  Start("");
  hook_calls.clear();
  e().control.IdleHook = RecordIdle;
  // The 03h sets two bits that are not locks: they appear in the shift state 23h but not in the
  // lock value 20h.
  machine.keyboard.set_shift_state(Keyboard::kNumLock | 0x03);
  KeyPending(e());
  KeyPending(e());
  machine.keyboard.set_shift_state(Keyboard::kNumLock | Keyboard::kCapsLock);
  KeyPending(e());
  machine.keyboard.Push('k');
  EXPECT_EQ(NextKey(e()), 'k');
  ASSERT_EQ(hook_calls.size(), 4u) << "one poll finds the key";
  EXPECT_EQ(hook_calls[0].first, 1) << "the first poll counts as a change";
  EXPECT_EQ(hook_calls[0].locks, 0x20);
  EXPECT_EQ(hook_calls[1].first, 0x23) << "no change: the shift state";
  EXPECT_EQ(hook_calls[2].first, 1);
  EXPECT_EQ(hook_calls[2].locks, 0x60);
  // The poll that finds the k sees no new lock change since the last KeyPending, so it gets the
  // shift state 60h and not 1.
  EXPECT_EQ(hook_calls[3].first, 0x60);
  e().control.IdleHook = nullptr;
}

}  // namespace
}  // namespace corvane
