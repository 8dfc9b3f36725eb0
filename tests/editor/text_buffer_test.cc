// The text buffer: loading and storing lines, growing and shrinking the text with the tracked
// and error positions, cursor positions, column edits, typing, line breaks and joins.
#include "editor/text_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "editor/text_view.h"
#include "support/engine_fixture.h"

namespace corvane {
namespace {

using namespace std::string_literals;
using testing::EngineTest;
using testing::kMessageAttr;
namespace keys = testing::keys;

class TextBufferTest : public EngineTest {};

TEST_F(TextBufferTest, LoadLineFillsTheLineBuffer) {
  struct Case {
    std::string text;
    std::string line;  // LineBuffer, fillers as '~'
    // Counts text bytes, not columns, and includes the CR when there is one. For "A\tB" that is A,
    // the TAB, B and the CR the run appends, so 4, although B stands at column 8. An empty text
    // still gives 1, for that CR.
    int loaded_length;
  } cases[] = {
      {"A\tB", "A\t~~~~~~B", 4},
      {"\tX", "\t~~~~~~~X", 3},
      {"1234567\tX", "1234567\tX", 10},
      {"12345678\tX", "12345678\t~~~~~~~X", 11},
      {"ab\ncd", "ab", 2},            // a lone LF ends the line; it has no CR to count
      {"ab\rzz\ncd", "ab", 3},        // bytes behind a bare CR are not shown
      {"a\x0C\xFF", "a\x0C\xFF", 4},  // control bytes and FFh are one column each
      {"", "", 1},
  };
  for (const Case& c : cases) {
    Start(c.text);
    EXPECT_EQ(Line(), c.line) << c.text;
    EXPECT_EQ(e().line.LoadedLength, c.loaded_length) << c.text;
    EXPECT_TRUE(e().line.LineHeld) << c.text;
    // Content takes columns 0 to 247. The cells behind it hold the same values whatever line is
    // loaded: a blank at 248 and a CR LF pair at 250 and 251.
    EXPECT_EQ(e().line.LineBuffer[248], ' ');
    EXPECT_EQ(e().line.LineBuffer[250], 0x0D);
    EXPECT_EQ(e().line.LineBuffer[251], 0x0A);
  }
}

// A line is written back from LineBuffer, so a load and a store alone can change its bytes. The CR
// at the end of each expected text is the one the run appends, not a mended line end.
TEST_F(TextBufferTest, StoringMendsLineEndsAndDropsNulBytes) {
  struct Case {
    std::string text, stored;
  } cases[] = {
      {"ab\ncd", "ab\r\ncd\r"},            // a lone LF gains its CR
      {"ab\rzz\ncd", "ab\rzz\ncd\r"},      // what stands behind a bare CR stays
      {"a\0b\r\ncd"s, "ab\r\ncd\r"},       // a NUL is taken for a filler and dropped
      {"ab   \r\ncd", "ab\r\ncd\r"},       // trailing blanks go
      {"a\tb\t\r\ncd", "a\tb\t\r\ncd\r"},  // a trailing TAB is not blank
  };
  for (const Case& c : cases) {
    Start(c.text);
    MoveToLine(1);
    EXPECT_EQ(Text(), c.stored) << c.text;
    // Mending a line on the way back does not count as an edit, so passing through a text leaves
    // it unmodified even where bytes were added or dropped.
    EXPECT_FALSE(Modified()) << c.text;
  }
}

// The longest line that needs no break: its last character falls on index 247, the last content
// column. One column more and the load breaks the line, as the next test shows.
TEST_F(TextBufferTest, LineOf248ColumnsLoadsWhole) {
  Start(std::string(248, 'x') + "\r\nend");
  EXPECT_EQ(LastNonBlank(e().line), 247);
  EXPECT_EQ(Text(), std::string(248, 'x') + "\r\nend\r");
  EXPECT_EQ(Trimmed(0).find("too long"), std::string::npos);
}

// A line of 249 columns or more is cut while it loads, 242 columns staying in front. 249
// characters become 242 and 7. In the TAB case the TAB stands at index 240 and its fillers run to
// 247, so column 242 falls inside it; the cut moves behind the TAB, which leaves 241 bytes but 248
// columns in LineBuffer.
TEST_F(TextBufferTest, LongerLinesAreBrokenAtColumn242) {
  struct Case {
    const char* name;
    std::string line, line_end;
    std::string first, second;
    std::string loaded;  // LineBuffer afterwards
  } cases[] = {
      {"249 columns", std::string(249, 'x'), "\r\n", std::string(242, 'x'), std::string(7, 'x'),
       std::string(242, 'x')},
      {"a TAB reaching column 248 stays whole on the first line",
       std::string(240, 'a') + "\t" + std::string(8, 'b'), "\r\n", std::string(240, 'a') + "\t",
       std::string(8, 'b'), std::string(240, 'a') + "\t~~~~~~~"},
      {"ended by a lone LF", std::string(249, 'y'), "\n", std::string(242, 'y'),
       std::string(7, 'y'), std::string(242, 'y')},
  };
  for (const Case& c : cases) {
    // The keys must be queued before Start, since the load inside Start shows the message and
    // waits. An empty queue afterwards proves that the 'x' was swallowed by the wait and not typed
    // into the text.
    frontend.Keys({'x', keys::kEscape});  // only Esc ends the message
    Start(c.line + c.line_end + "next");
    // The inserted break is CR LF whatever the line's own end is; that end stays behind the second
    // part, so a lone LF is still alone there.
    EXPECT_EQ(Text(), c.first + "\r\n" + c.second + c.line_end + "next\r") << c.name;
    EXPECT_EQ(Line(), c.loaded) << c.name;
    EXPECT_EQ(frontend.pending(), 0u) << c.name;
  }
}

TEST_F(TextBufferTest, TooLongMessageWaitsForEscape) {
  std::string shown;
  frontend.on_wait = [&](const Screen& screen, int) {
    // Keeps the top row from the first wait that shows anything, since later waits could find it
    // changed.
    if (shown.empty()) shown = testing::RowText(screen, 0);
  };
  frontend.Keys({keys::kEscape});
  // With settle off, the checks below see the state the load itself left, with the redraw still
  // pending.
  Start(std::string(249, 'x'), {.settle = false});
  EXPECT_EQ(shown.substr(0, 40), "Line too long - CR inserted. Press <ESC>");
  EXPECT_EQ(At(0, 0).attr, kMessageAttr);
  EXPECT_TRUE(e().line.LineHeld);
  EXPECT_EQ(e().window.FirstPendingRow, 1) << "the whole window is redrawn";
}

TEST_F(TextBufferTest, StoringTrailingBlanksMovesPositionsBehindTheLine) {
  Start("ab   \r\nxyz\r\n");
  // The text is "ab", three blanks, CR LF, so the second line starts at 7 and y is at 8. Dropping
  // the blanks takes out 3 bytes, which brings y to 5 and the line start to 4.
  const TextPos y = LineStart(1) + 1;
  e().pos.PlaceMarkers[2] = y;
  e().pos.BlockEnd = y;
  e().pos.PlaceMarkers[0] = 2;
  // The line's block marks are worked out when it is loaded, so a change to BlockEnd has to be
  // followed by a reload before the line is stored.
  ReloadLine();
  MoveToLine(1);
  EXPECT_EQ(Text(), "ab\r\nxyz\r\n\r");
  EXPECT_EQ(e().pos.PlaceMarkers[2], y - 3);
  EXPECT_EQ(e().pos.BlockEnd, y - 3);
  // The three bytes are taken out at position 0, the line start, and not where the blanks stood.
  // Position 2 lies within the removed range 0 to 2 and falls back to its start.
  EXPECT_EQ(e().pos.PlaceMarkers[0], 0u) << "inside the bytes removed at the line start";
  EXPECT_EQ(e().pos.CurrentLine, 4u);
  EXPECT_FALSE(Modified());
}

TEST_F(TextBufferTest, EditedLineMovesPositionsInsideItByTheSizeChange) {
  Start("abcdef\r\nnext");
  e().pos.PlaceMarkers[1] = 2;  // between b and c
  e().line.CursorIndex = 5;
  TypeText("XY");
  EXPECT_EQ(Text(), "abcdef\r\nnext\r") << "typing does not move the text";
  // The text is resized by the difference in length, 2 here, at the line start. A place marker in
  // the line therefore shifts by 2 even though the typing happened behind it. Block ends in the
  // held line behave differently: they are taken from the line's column marks.
  StoreLine(e());
  EXPECT_EQ(Text(), "abcdeXYf\r\nnext\r");
  EXPECT_EQ(e().pos.PlaceMarkers[1], 4u) << "moved by the growth made at the line start";
  EXPECT_TRUE(Modified());
}

// A position at P itself never moves. Behind P, growth adds the count; shrinking subtracts it but
// stops at P. With P at 20 and a count of 10, position 24 goes to 34 on growth and to 20 on
// shrinking, while 32 goes to 42 and 22.
TEST_F(TextBufferTest, ChangeTextMovesEveryTrackedPosition) {
  Start(std::string(100, 'a'));
  constexpr TextPos kP = 20;
  struct Case {
    TextPos before, after_grow, after_shrink;  // growth and shrink by 10 at P
  } cases[] = {
      {kP, kP, kP},
      {kP + 4, kP + 14, kP},
      {kP + 12, kP + 22, kP + 2},
      {kP - 1, kP - 1, kP - 1},
  };
  for (const Case& c : cases) {
    auto set_all = [&](TextPos value) {
      for (TextPos* position : TrackedMembers(e())) *position = value;
      for (TextPos& marker : e().pos.PlaceMarkers) marker = value;
    };
    auto expect_all = [&](TextPos value, const char* what) {
      for (TextPos* position : TrackedMembers(e()))
        EXPECT_EQ(*position, value) << what << " from " << c.before;
      for (TextPos marker : e().pos.PlaceMarkers) EXPECT_EQ(marker, value) << what << c.before;
    };
    set_all(c.before);
    ChangeText(e(), kP, 10, true);
    expect_all(c.after_grow, "grow");
    // The growth has moved the positions, so they are set again before the shrink. Growing and
    // shrinking by the same 10 bytes also brings the text back to its size for the next case.
    set_all(c.before);
    ChangeText(e(), kP, 10, false);
    expect_all(c.after_shrink, "shrink");
  }
  // 100 characters and the run's CR. The LF sentinel stands at text_end and is not counted as
  // text.
  EXPECT_EQ(e().store.text_end, 101u);
  EXPECT_EQ(e().store.text[e().store.text_end], 0x0A) << "the sentinel moves with the text";
}

// An entry takes six bytes: the first is 1 when the entry is valid, the position starts at the
// second, and the error number is the fourth. The positions checked below are thus at indexes 1,
// 7, 13 and 19.
TEST_F(TextBufferTest, ChangeTextMovesTheHostsErrorPositions) {
  Start(std::string(100, 'a'));
  // Entries at 5, 24 and 40, then an entry that is not valid and must stay as it is.
  std::uint8_t list[] = {1, 5, 0, 7, 0, 0, 1, 24, 0, 8, 0, 0, 1, 40, 0, 9, 0, 0, 0, 60, 0, 0, 0, 0};
  std::uint8_t* const own_list = e().control.ErrorList;
  e().control.ErrorList = list;
  ChangeText(e(), 20, 10, true);
  EXPECT_EQ(list[1], 5);
  EXPECT_EQ(list[7], 34);
  EXPECT_EQ(list[13], 50);
  EXPECT_EQ(list[19], 60);
  ChangeText(e(), 20, 10, false);
  EXPECT_EQ(list[7], 24);
  // Error positions follow a simpler rule than tracked ones. Position 5 lies in the removed bytes
  // 2 to 11, yet it does not stop at 2: subtracting 10 would pass the start of the text, so it
  // becomes 0.
  ChangeText(e(), 2, 10, false);
  EXPECT_EQ(list[1], 0) << "stops at the start of the text";
  EXPECT_EQ(list[7], 14) << "moves by the count, even from inside the removed bytes";
  EXPECT_EQ(list[13], 30);
  EXPECT_EQ(list[9], 8) << "error numbers stay";
  // The list is a local array, so the engine must get its own pointer back before the test returns
  // and the array is gone.
  e().control.ErrorList = own_list;
}

TEST_F(TextBufferTest, LittleSpaceLeftWarns) {
  struct Case {
    // Bytes left after the growth, against a limit of 500: 499 warns and 500 does not. With 0 left
    // the growth still succeeds and only warns.
    TextPos remaining;
    bool warned;
  } cases[] = {{300, true}, {499, true}, {500, false}, {0, true}};
  for (const Case& c : cases) {
    // In the run the text holds its appended CR; a line break grows it by 2.
    Start(Lines(59868 - 1 - 2 - c.remaining));
    InsertLineBreak(e(), 5);
    EXPECT_EQ(e().line.MessageShown, c.warned) << c.remaining;
    const std::string expected = "WARNING: " + std::to_string(c.remaining) + " byte(s) left";
    EXPECT_EQ(Trimmed(0) == expected, c.warned) << Trimmed(0);
    if (c.warned) {
      EXPECT_EQ(At(0, 0).attr, kMessageAttr);
    }
  }
}

TEST_F(TextBufferTest, OutOfSpaceAbandonsWithTheTextAsItWas) {
  Start(Lines(59868 - 2));  // with the run's CR: 1 byte to spare
  const std::string before = Text();
  frontend.Keys({'y', keys::kEscape});
  // The break needs 2 bytes and 1 is free. The space is checked before bytes move, so the
  // exception leaves the text unchanged. The 'y' queued above is swallowed; Esc ends the message.
  EXPECT_THROW(InsertLineBreak(e(), 5), AbandonCommand);
  EXPECT_EQ(Text(), before);
  EXPECT_EQ(Trimmed(0), "ERROR: Out of space. Press <ESC>");
  EXPECT_EQ(At(0, 0).attr, kMessageAttr);
  EXPECT_EQ(frontend.pending(), 0u);
  // The limit is inclusive: text_end may become equal to 59868.
  ChangeText(e(), 5, 1, true);  // the last byte still fits
  EXPECT_EQ(e().store.text_end, 59868u);
}

TEST_F(TextBufferTest, LineSearches) {
  Start("ab\r\ncd\r\n\r\nef");  // lines at 0, 4, 8, 10
  struct Case {
    TextPos from;
    bool next_ok;
    TextPos next;
    bool previous_ok;
    // From inside a line this is the start of that same line: from 6, the CR of "cd", the answer
    // is 4 and not 0. Only from a line start does the search reach the line above.
    TextPos previous;
    TextPos line_start;
  } cases[] = {
      {0, true, 4, false, 0, 0},   {4, true, 8, true, 0, 4}, {8, true, 10, true, 4, 8},
      {10, false, 0, true, 8, 10}, {6, true, 8, true, 4, 4},  // from inside a line
  };
  for (const Case& c : cases) {
    // 99 is no line start in this text, so it shows whether a failed search wrote to its result.
    // From 10 there is no next line: "ef" ends with the run's CR, and the sentinel LF behind it
    // does not count as a line end.
    TextPos next = 99, previous = 99;
    EXPECT_EQ(NextLineStart(e().store, c.from, next), c.next_ok) << c.from;
    if (c.next_ok) {
      EXPECT_EQ(next, c.next) << c.from;
    }
    EXPECT_EQ(PreviousLineStart(e().store, e().file.line_ends, c.from, previous), c.previous_ok)
        << c.from;
    EXPECT_EQ(previous, c.previous_ok ? c.previous : 99u) << c.from << " (unchanged on failure)";
    EXPECT_EQ(LineStartOf(e().store, c.from), c.line_start) << c.from;
  }
  Start("\nab\r\ncd");
  TextPos previous = 99;
  EXPECT_FALSE(PreviousLineStart(e().store, e().file.line_ends, 1, previous))
      << "a leading lone LF blocks the way up";
}

TEST_F(TextBufferTest, CursorTextPositionStopsAtTheLineEnd) {
  Start("hello\r\nnext");
  e().line.CursorIndex = 15;
  // Index 15 is far behind "hello", so the answer is the position of its CR, 5.
  EXPECT_EQ(CursorTextPosition(e().pos, e().line), 5u);
  e().line.CursorIndex = 3;
  EXPECT_EQ(CursorTextPosition(e().pos, e().line), 3u);
  Start("A\tB");
  e().line.CursorIndex = 8;
  // B stands at column 8 behind six fillers, but only A and the TAB come before it in the text.
  EXPECT_EQ(CursorTextPosition(e().pos, e().line), 2u) << "fillers are not text";
}

TEST_F(TextBufferTest, GotoTextPosition) {
  Start("ab\r\nA\tB\r\ncd");  // lines at 0, 4, 9
  struct Case {
    TextPos p;
    TextPos line;
    int index;
  } cases[] = {
      {1, 0, 1}, {5, 4, 1},  {6, 4, 2},  {7, 4, 9},      // B: on the filler, the loop moves on
      {9, 9, 0}, {11, 9, 2}, {12, 9, 2}, {60000, 9, 2},  // beyond the end: behind the content
  };
  // In the second line B is position 6 and stands at column 8, yet the cursor gets index 2, the
  // first filler behind the TAB. Position 7, the CR, gives 9, the column behind B. The cases run
  // on from one another, so the move also has to work upwards, downwards and within the current
  // line.
  for (const Case& c : cases) {
    GotoTextPosition(e(), c.p);
    EXPECT_EQ(e().pos.CurrentLine, c.line) << c.p;
    EXPECT_EQ(e().line.CursorIndex, c.index) << c.p;
    EXPECT_TRUE(e().line.LineHeld) << c.p;
  }
}

// LineBuffer "abcdef" with the block from b up to d: LineBlockBegin 1, LineBlockEnd 3.
TEST_F(TextBufferTest, ColumnEditsMoveTheLineMarks) {
  // Deleting a column moves a mark only when it stands behind that column; inserting also moves a
  // mark that stands on it. So a blank inserted at the end mark, column 3, falls inside the block
  // and the end becomes 4, while a deletion there leaves it at 3.
  struct Case {
    const char* name;
    void (*edit)(Engine&);
    int begin, end;
    std::string stored;
  } cases[] = {
      {"delete at the block end keeps the last character in",
       [](Engine& e) { DeleteColumn(e.line, 3); }, 1, 3, "abcef"},
      {"delete inside", [](Engine& e) { DeleteColumn(e.line, 2); }, 1, 2, "abdef"},
      {"delete at the begin", [](Engine& e) { DeleteColumn(e.line, 1); }, 1, 2, "acdef"},
      {"insert at the begin", [](Engine& e) { InsertColumn(e.line, 1); }, 2, 4, "a bcdef"},
      {"insert at the end", [](Engine& e) { InsertColumn(e.line, 3); }, 1, 4, "abc def"},
      {"insert behind", [](Engine& e) { InsertColumn(e.line, 4); }, 1, 3, "abcd ef"},
      {"clamp", [](Engine& e) { ClampLineMarks(e.line, 2); }, 1, 2, "abcdef"},
  };
  for (const Case& c : cases) {
    Start("abcdef\r\nnext");
    e().pos.BlockBegin = 1;
    e().pos.BlockEnd = 3;
    ReloadLine();
    ASSERT_EQ(e().line.LineBlockBegin, 1);
    ASSERT_EQ(e().line.LineBlockEnd, 3);
    c.edit(e());
    EXPECT_EQ(e().line.LineBlockBegin, c.begin) << c.name;
    EXPECT_EQ(e().line.LineBlockEnd, c.end) << c.name;
    // Storing turns the column marks back into text positions. The line starts at 0 and has no
    // TAB, so column and position are the same number and the two expectations below can reuse
    // begin and end.
    StoreLineTo(e(), static_cast<int>(c.stored.size()));
    EXPECT_EQ(Text().substr(0, c.stored.size()), c.stored) << c.name;
    EXPECT_EQ(e().pos.BlockBegin, static_cast<TextPos>(c.begin)) << c.name;
    EXPECT_EQ(e().pos.BlockEnd, static_cast<TextPos>(c.end)) << c.name;
  }
}

// A mark outside the held line has no column, so kBeforeLine or kAfterLine stands for it. The line
// "cd" covers 4 to 6: an end at its CR still has a column, 2, while 7, its LF, already counts as
// behind.
TEST_F(TextBufferTest, LineMarksOfABlockAroundOrBehindTheLine) {
  struct Case {
    TextPos begin, end;
    int line_begin, line_end;
  } cases[] = {
      {0, 12, kBeforeLine, kAfterLine},  // around the line "cd" at 4
      {0, 6, kBeforeLine, 2},            // ends at the CR
      {7, 9, kAfterLine, kAfterLine},    // the LF and beyond count as behind
      {0, 2, kBeforeLine, kBeforeLine},
  };
  for (const Case& c : cases) {
    Start("ab\r\ncd\r\nef\r\n");
    e().pos.BlockBegin = c.begin;
    e().pos.BlockEnd = c.end;
    ReloadLine();
    MoveToLine(1);
    EXPECT_EQ(e().line.LineBlockBegin, c.line_begin) << c.begin << "-" << c.end;
    EXPECT_EQ(e().line.LineBlockEnd, c.line_end) << c.begin << "-" << c.end;
    // kBeforeLine and kAfterLine cannot be turned back into positions, so the store must leave
    // BlockBegin and BlockEnd alone for them.
    StoreLine(e());
    EXPECT_EQ(e().pos.BlockBegin, c.begin) << "storing keeps marks outside the line";
    EXPECT_EQ(e().pos.BlockEnd, c.end);
  }
}

TEST_F(TextBufferTest, TypingKeepsTabsAtTheirStops) {
  Start("a\tb");
  // The TAB moves from column 1 to 2 and gives up one filler, which keeps b at column 8. Six more
  // characters put the TAB at column 8, where it needs seven fillers and b goes to 16.
  TypeText("x");  // insert mode, cursor at 0
  EXPECT_EQ(Line(), "xa\t~~~~~b");
  TypeText("123456");
  EXPECT_EQ(Line(), "x123456a\t~~~~~~~b") << "the TAB moves on to the next stop";
  EXPECT_EQ(e().line.CursorIndex, 7);
  e().control.ModeFlags &= static_cast<std::uint16_t>(~mode::kInsertMode);
  e().line.CursorIndex = 8;
  TypeText("Z");  // overwrites the TAB
  EXPECT_EQ(Line(), "x123456aZb") << "the fillers of an overwritten TAB go";
  StoreLine(e());
  EXPECT_EQ(Text(), "x123456aZb\r");
}

TEST_F(TextBufferTest, TypingBlockMarksFollowTheRetab) {
  Start("a\tbc\r\n");
  e().pos.BlockBegin = 2;  // b
  e().pos.BlockEnd = 3;    // c
  ReloadLine();
  ASSERT_EQ(e().line.LineBlockBegin, 8);
  TypeText("xy");
  // The two new characters are absorbed by the TAB's fillers, so the columns stay as they were
  // while b's text position grows from 2 to 4.
  EXPECT_EQ(e().line.LineBlockBegin, 8) << "b stays at the tab stop";
  EXPECT_EQ(e().line.LineBlockEnd, 9);
  StoreLine(e());
  EXPECT_EQ(Text().substr(0, 6), "xya\tbc");
  EXPECT_EQ(e().pos.BlockBegin, 4u);
  EXPECT_EQ(e().pos.BlockEnd, 5u);

  e().pos.BlockBegin = 3;  // the TAB itself
  ReloadLine();
  e().line.CursorIndex = 0;
  TypeText("z");
  EXPECT_EQ(e().line.LineBlockBegin, 4) << "a mark on the TAB stays on it, not behind its fillers";
  StoreLine(e());
  EXPECT_EQ(e().pos.BlockBegin, 4u);
}

// LineBuffer has no room beyond column 247, so an insertion into a full line loses its last
// character. At index 248 the key is refused instead: neither the line nor the cursor changes.
TEST_F(TextBufferTest, InsertPushesOutIndex247AndIndex248RingsTheBell) {
  Start(std::string(247, 'a') + "Z");
  TypeText("x");
  EXPECT_EQ(Line(), "x" + std::string(247, 'a')) << "Z was pushed out";
  e().line.CursorIndex = 248;
  const std::string before = Line();
  machine.screen.ClearDamage();
  TypeText("q");
  EXPECT_EQ(machine.screen.bells(), 1);
  EXPECT_EQ(Line(), before);
  EXPECT_EQ(e().line.CursorIndex, 248);
}

TEST_F(TextBufferTest, SplitLineBreaksAtTheCursor) {
  Start("abcdef\r\nnext");
  e().line.CursorIndex = 3;
  machine.screen.ClearDamage();
  SplitLine(e(), 2, 0);
  EXPECT_EQ(Text(), "abc\r\ndef\r\nnext\r");
  // The held line was stored in two parts, so it has to be loaded again before further edits. The
  // current line is still the first part, which is why the second split below works on "abc".
  EXPECT_FALSE(e().line.LineHeld);
  ASSERT_EQ(machine.screen.scrolls().size(), 1u);
  const ScrollRecord& scroll = machine.screen.scrolls()[0];
  EXPECT_EQ(scroll.lines, -1);
  EXPECT_EQ(scroll.top, 2);
  EXPECT_EQ(scroll.bottom, 24);
  EXPECT_EQ(Trimmed(3), "next") << "the rows below moved down";
  e().line.CursorIndex = 40;
  ReloadLine();
  SplitLine(e(), 2, 0);
  EXPECT_EQ(Text(), "abc\r\n\r\ndef\r\nnext\r") << "past the end: an empty line behind";
}

TEST_F(TextBufferTest, JoinNextLine) {
  Start("ab   \r\ncd\r\nef\r\ngh");
  // The second argument is the column at which the next line is attached. The three blanks before
  // it are kept, although a plain store would drop them as trailing blanks.
  JoinNextLine(e(), 5);  // keeps the blanks up to index 5
  EXPECT_EQ(Text(), "ab   cd\r\nef\r\ngh\r");
  EXPECT_TRUE(e().line.LineHeld);
  EXPECT_EQ(Trimmed(1), "ab   cd");
  EXPECT_EQ(Trimmed(2), "ef");
  EXPECT_EQ(Trimmed(3), "gh");
  EXPECT_EQ(Trimmed(4), "");

  MoveToLine(2);
  e().line.CursorIndex = 2;
  TypeText("  ");
  // With no line below, the join comes down to a store and a reload, and the two blanks just typed
  // are dropped as trailing ones.
  JoinNextLine(e(), 2);  // the last line: only stored
  EXPECT_EQ(Text(), "ab   cd\r\nef\r\ngh\r");
  EXPECT_TRUE(e().line.LineHeld);
  EXPECT_EQ(Line(), "gh");
}

// ---- Without a screen ----

// Records the text buffer's reports, each with the state the display would draw from.
class RecordingView final : public TextView {
 public:
  std::vector<std::string> reports;

  void OutOfSpace(Engine&) override { reports.push_back("OutOfSpace"); }
  void LineTooLong(Engine& e) override { Add("LineTooLong", e.pos.CurrentLine); }
  void SpaceLow(Engine&, TextPos remaining) override { Add("SpaceLow", remaining); }
  void LineFull(Engine&) override { reports.push_back("LineFull"); }
  void CursorColumnMoved(Engine& e) override { Add("CursorColumnMoved", e.line.CursorIndex); }
  void CursorLineMoved(Engine& e) override { Add("CursorLineMoved", e.pos.CurrentLine); }
  bool LineLoaded(Engine& e) override {
    Add("LineLoaded", e.pos.CurrentLine);
    return true;
  }
  void LineChanged(Engine&) override { reports.push_back("LineChanged"); }
  void LineChangedFromCursor(Engine& e) override {
    Add("LineChangedFromCursor", e.line.CursorIndex);
  }
  void TextChanged(Engine&) override { reports.push_back("TextChanged"); }
  void LineBroken(Engine&, int row, int column) override {
    reports.push_back("LineBroken " + std::to_string(row) + " " + std::to_string(column));
  }
  void LinesJoined(Engine&) override { reports.push_back("LinesJoined"); }

 private:
  // The tests compare these strings exactly, so the form "Name number" is part of what they
  // expect.
  void Add(const char* report, TextPos n) { reports.push_back(report + (" " + std::to_string(n))); }
};

// The text model alone: an engine over a text in a plain array, with no machine, screen or
// keyboard, reporting to a RecordingView. As in a run, the text ends with its CR and the LF
// sentinel stands behind it.
struct BareText {
  // The 2 extra bytes are for the CR and the sentinel. For "ab" with room 300 that makes 304
  // bytes: text_end starts at 3 and may reach 303, where the sentinel then takes the last byte.
  BareText(std::string_view text, TextPos room) : bytes(text.size() + room + 2) {
    engine.control.ModeFlags = mode::kInsertMode;
    std::copy(text.begin(), text.end(), bytes.begin());
    engine.store.text = bytes.data();
    engine.store.text_end = static_cast<TextPos>(text.size());
    engine.store.text[engine.store.text_end++] = 0x0D;
    engine.store.text[engine.store.text_end] = 0x0A;
    engine.store.largest_text_end = engine.store.text_end + room;
    engine.store.in_run = true;
    engine.view = &view;
    // Comes last, when the text, its end and the view are in place.
    ResetTextState(engine);
  }
  std::string Text() const {
    return std::string(reinterpret_cast<const char*>(engine.store.text), engine.store.text_end);
  }

  // The engine keeps raw pointers to these bytes and to the view, so a BareText must not be copied
  // or moved, nor the vector resized.
  std::vector<std::uint8_t> bytes;
  RecordingView view;
  Engine engine;
};

TEST(TextModelTest, ReportsWhatTheDisplayMustShow) {
  const std::string long_line(250, 'x');
  struct Case {
    const char* name;
    std::string text;
    // Counted from the text with its CR. In the case with 300, a break takes 2 bytes and the
    // report says 298; with a room of 1 the same break is abandoned.
    TextPos room;  // the bytes the text may grow by
    std::function<void(Engine&)> edit;
    std::string result;
    std::vector<std::string> reports;
    bool abandoned = false;
  } cases[] = {
      {"typing in a line",
       "ab\r\ncd",
       1000,
       [](Engine& e) {
         EnsureLineLoaded(e);
         e.line.CursorIndex = 1;
         // Reports the redraw from the column typed at, 1, before the cursor moves on to 2. The
         // store that follows reports nothing.
         TypeChar(e, 'x');
         StoreLine(e);
       },
       "axb\r\ncd\r",
       {"LineLoaded 0", "LineChanged", "LineChangedFromCursor 1", "CursorColumnMoved 2"}},
      {"a full line rings instead",
       "ab",
       1000,
       [](Engine& e) {
         EnsureLineLoaded(e);
         e.line.CursorIndex = kLineContentMax;
         // Only LineFull comes from this key; the two reports before it belong to the load.
         TypeChar(e, 'x');
         StoreLine(e);
       },
       "ab\r",
       {"LineLoaded 0", "LineChanged", "LineFull"}},
      {"going to a position",
       "ab\r\ncd\r\nef",
       1000,
       [](Engine& e) { GotoTextPosition(e, 5); },
       "ab\r\ncd\r\nef\r",
       {"CursorLineMoved 4", "LineLoaded 4", "LineChanged", "CursorColumnMoved 1"}},
      {"a line break",
       "abcd\r\nef",
       1000,
       [](Engine& e) {
         EnsureLineLoaded(e);
         e.line.CursorIndex = 2;
         SplitLine(e, 2, 0);
       },
       "ab\r\ncd\r\nef\r",
       {"LineLoaded 0", "LineChanged", "LineBroken 2 0"}},
      {"a join",
       "ab\r\ncd\r\nef",
       1000,
       [](Engine& e) { JoinNextLine(e, 2); },
       "abcd\r\nef\r",
       {"LinesJoined", "LineLoaded 0", "LineChanged"}},
      {"a growth into the last 500 bytes",
       "ab",
       300,
       [](Engine& e) { InsertLineBreak(e, 1); },
       "a\r\nb\r",
       {"SpaceLow 298"}},
      {"a growth without room",
       "ab",
       1,
       [](Engine& e) { InsertLineBreak(e, 1); },
       "ab\r",
       {"OutOfSpace"},
       true},
      {"the rest of the text parked, brought back a line at a time and after a growth to the "
       "last byte",
       "ab\r\ncd\r\nef",
       1050,
       [](Engine& e) {
         // Keeps the text up to the end of the line holding position 0, so text_end drops from 11
         // to 4. UnparkTextTo later brings back the line holding position 5, which ends at 8.
         ParkTextRest(e, 0);
         ASSERT_TRUE(e.store.text_parked);
         EXPECT_EQ(e.store.text_end, 4u);
         EXPECT_EQ(LineStartOf(e.store, 5), 4u);  // parked positions keep their values
         EXPECT_EQ(LineStartOf(e.store, 9), 8u);
         UnparkTextTo(e, 5);
         EXPECT_EQ(e.store.text_end, 8u);
         ChangeText(e, 1, 1050, true);  // the room's last byte: the text is whole for it
         EXPECT_FALSE(e.store.text_parked);
         // The growth only makes the gap; its 1050 bytes, from position 1 on, are filled here so
         // that the result can be compared.
         std::memset(e.store.text + 1, '-', 1050);
       },
       "a" + std::string(1050, '-') + "b\r\ncd\r\nef\r",
       {"SpaceLow 0"}},
      {"a line too long to load",
       long_line + "\r\nz",
       1000,
       [](Engine& e) { EnsureLineLoaded(e); },
       std::string(242, 'x') + "\r\n" + std::string(8, 'x') + "\r\nz\r",
       {"LineTooLong 0", "LineLoaded 0", "TextChanged", "LineChanged"}},
  };
  for (const Case& c : cases) {
    // A new engine and view for each case, so no text or report carries over.
    BareText bare(c.text, c.room);
    bool abandoned = false;
    try {
      c.edit(bare.engine);
    } catch (const AbandonCommand&) {
      abandoned = true;
    }
    EXPECT_EQ(abandoned, c.abandoned) << c.name;
    EXPECT_EQ(bare.Text(), c.result) << c.name;
    EXPECT_EQ(bare.view.reports, c.reports) << c.name;
  }
}

}  // namespace
}  // namespace corvane
