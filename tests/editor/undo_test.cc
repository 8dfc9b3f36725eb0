// Undo and redo, as key scripts on a text with the cursor marked: what a step is, what an undo
// puts back, Modified at the saved state, the history's room; the added keys beside the
// installation block's tables.
#include "editor/undo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/dispatch.h"
#include "editor/engine.h"
#include "support/editor_harness.h"
#include "support/exit_keys.h"

namespace corvane {
namespace {

using testing::EditorTest;
using testing::EditResult;

// Lines "10 PRINT 1" to "<10 n> PRINT n", each ended by CR LF.
std::string Numbered(int lines) {
  std::string text;
  for (int n = 1; n <= lines; ++n)
    text += std::to_string(10 * n) + " PRINT " + std::to_string(n) + "\r\n";
  return text;
}

struct Case {
  const char* name;
  const char* text;  // '|' marks the cursor
  const char* keys;
  const char* result;
  int line;
  int column;
  bool modified;
  std::uint16_t mode = 9;
};

class UndoTest : public EditorTest {
 protected:
  void Check(const Case& c) {
    const EditResult got = Edit(c.text, c.keys, c.mode);
    EXPECT_EQ(got.text, c.result) << c.name;
    EXPECT_EQ(got.line, c.line) << c.name;
    EXPECT_EQ(got.column, c.column) << c.name;
    EXPECT_EQ(got.modified, c.modified) << c.name;
  }
  // Row 0 at the wait for the key after the n-th key (1-based) of the script.
  void WatchStatusAfterKey(int n) {
    frontend.on_wait = [this, n, waits = 0](const Screen&, int wait_ms) mutable {
      if (wait_ms < 0 && ++waits == n + 1) status = Row(0);
    };
  }
  // A pause of a second and a half before the n-th key (1-based) of the script.
  void PauseBeforeKey(int n) {
    frontend.on_wait = [this, n, waits = 0](const Screen&, int wait_ms) mutable {
      if (wait_ms < 0 && ++waits == n) clock.Advance(1500);
    };
  }
  std::string status;
};

TEST_F(UndoTest, EachCommandIsOneStep) {
  const std::string text = "10 A\r\n20 B\r\n30 |C\r\n40 D";
  const std::string plain = "10 A\r\n20 B\r\n30 C\r\n40 D";
  const Case cases[] = {
      {"typing, then undo", "10 A\r\n20 B\r\n|30 C", "abc^U", "10 A\r\n20 B\r\n30 C", 3, 1, false},
      {"typing, undo, redo", "10 A\r\n20 B\r\n|30 C", "abc^U\x1E", "10 A\r\n20 B\r\nabc30 C", 3, 4,
       true},
      {"^Y, undo: the line and the cursor back", text.c_str(), "^Y^U", plain.c_str(), 3, 4, false},
      {"^Y twice, undo once", text.c_str(), "^Y^Y^U", "10 A\r\n20 B\r\n40 D", 3, 1, true},
      {"^T", "|PRINT A", "^T^U", "PRINT A", 1, 1, false},
      {"^Q^Y", "PR|INT A", "^Q^Y^U", "PRINT A", 1, 3, false},
      {"^Q^L after typing: the typing and the restore are steps", "|ab", "xy^Q^L^U", "xyab", 1, 3,
       true},
      {"Enter breaks the line in one step", "ab|cd", "<Enter>^U", "abcd", 1, 3, false},
      {"typing stops at a command", "|ab", "xy<Left>z^U", "xyab", 1, 2, true},
      {"Backspace over a line end", "ab\r\n|cd", "<BS>^U", "ab\r\ncd", 2, 1, false},
      {"undo past the start of the history", "|ab", "x^U^U", "ab", 1, 1, false},
      {"redo without an undo", "|ab", "x\x1E", "xab", 1, 2, true},
      {"a new change ends the redo", "|ab", "x^Uy\x1E", "yab", 1, 2, true},
      {"undo all, redo all", "|ab", "x<Left>y^U^U\x1E\x1E", "yxab", 1, 2, true},
      {"a paste is one step", "|ab", "<Paste>one\rtwo</Paste>^U", "ab", 1, 1, false},
  };
  for (const Case& c : cases) Check(c);
}

TEST_F(UndoTest, AutoIndentUndoesWithItsNewLine) {
  const std::uint16_t indent = 9 | mode::kAutoIndent;
  Check({"new line with indent", "    x = 1|", "<Enter>^U", "    x = 1", 1, 10, false, indent});
  Check({"new line with indent, redo", "    x = 1|", "<Enter>^U\x1E", "    x = 1\r\n", 2, 5, true,
         indent});
}

TEST_F(UndoTest, TypingPauseStartsANewStep) {
  PauseBeforeKey(4);
  Check({"abc, a pause, def: one undo takes def", "|", "abcdef^U", "abc", 1, 4, true});
  PauseBeforeKey(3);
  Check({"ab, a pause, c", "|", "abc^U", "ab", 1, 3, true});
  PauseBeforeKey(4);
  Check({"a pause before the undo changes nothing", "|", "abc^U", "", 1, 1, false});
}

TEST_F(UndoTest, BlockCommandsPutBackTheMarks) {
  // ^K^B at "B", ^K^K at "C", then move the block to the line start, undo.
  const char* text = "|A B C D";
  const Case cases[] = {
      {"move", text, "^F^K^B^F^K^K^Q^S^K^V^U", text + 1, 1, 1, false},
      {"copy", text, "^F^K^B^F^K^K^Q^S^K^C^U", text + 1, 1, 1, false},
      {"delete", text, "^F^K^B^F^K^K^K^Y^U", text + 1, 1, 5, false},
      // After the undo the block is B: copied to the line start it is there again.
      {"copy after an undo of a move", text, "^F^K^B^F^K^K^Q^S^K^V^U^K^C", "B A B C D", 1, 1, true},
  };
  for (const Case& c : cases) Check(c);
  Check({"delete after an undo of a delete: the same block", text, "^F^K^B^F^K^K^K^Y^U^K^Y",
         "A C D", 1, 5, true});
}

TEST_F(UndoTest, PlaceMarkersComeBack) {
  // Marker 0 on "D" of the third line; the line above deleted and the deletion undone.
  Check({"marker", "10 A\r\n20 B\r\n30 |D", "^K0^E^Y^U^Q^S^Q0x", "10 A\r\n20 B\r\n30 xD", 3, 5,
         true});
}

TEST_F(UndoTest, ReadBlockIsOneStep) {
  dir.Write("part.bas", "READ IN\r\n\x1A");
  Check({"read", "|10 END", "^K^Rpart<Enter>^U", "10 END", 1, 1, false});
}

TEST_F(UndoTest, ReplaceAllIsOneStep) {
  std::string text = "|";
  std::string plain;
  for (int i = 0; i < 50; ++i) plain += "PRINT a\r\n";
  text += plain;
  const EditResult got = Edit(text, "^Q^Aa<Enter>bb<Enter>GN<Enter>^U");
  EXPECT_EQ(got.text, plain);
  EXPECT_EQ(got.line, 1);
  EXPECT_FALSE(got.modified);
  // Redone, all 50 are back.
  const EditResult again = Edit(text, "^Q^Aa<Enter>bb<Enter>GN<Enter>^U\x1E");
  std::string replaced;
  for (int i = 0; i < 50; ++i) replaced += "PRINT bb\r\n";
  EXPECT_EQ(again.text, replaced);
  EXPECT_TRUE(again.modified);
}

TEST_F(UndoTest, AnAbandonedReplaceKeepsWhatItDid) {
  // ^U at the third question: the two replacements made are one step. The answers come while
  // the question blinks.
  frontend.type_in_timed_waits = true;
  const EditResult got = Edit("|a a a a", "^Q^Aa<Enter>b<Enter>G<Enter>yy^U<Esc>x^U");
  EXPECT_EQ(got.text, "b b a a");
  const EditResult undone = Edit("|a a a a", "^Q^Aa<Enter>b<Enter>G<Enter>yy^U<Esc>^U");
  EXPECT_EQ(undone.text, "a a a a");
}

TEST_F(UndoTest, ControlUInAPromptStillInterrupts) {
  WatchStatusAfterKey(4);
  const EditResult got = Edit("|ab", "x^Q^F^U<Esc>^U");
  EXPECT_EQ(status.substr(0, 28), "*** INTERRUPTED. Press <ESC>");
  EXPECT_EQ(got.text, "ab");  // the ^U in the edit loop undid the x
}

TEST_F(UndoTest, Messages) {
  WatchStatusAfterKey(1);
  Edit("|ab", "^U");
  EXPECT_EQ(status.substr(0, 15), "Nothing to undo");
  WatchStatusAfterKey(1);
  Edit("|ab", "\x1E");
  EXPECT_EQ(status.substr(0, 15), "Nothing to redo");
}

// A line's trailing blanks go when it is stored, without Modified: the history takes that as
// a change of its own, so the places a later step records are exact and the redo survives it.
TEST_F(UndoTest, ChangesNobodyAskedForStayOutOfTheWay) {
  const Case cases[] = {
      {"typing below a line that lost its blanks", "|ab   \r\ncd", "<Down>x^U", "ab\r\ncd", 2, 1,
       false},
      {"and nothing further to undo", "|ab   \r\ncd", "<Down>x^U^U", "ab\r\ncd", 2, 1, false},
      {"redo after such a change", "|ab\r\ncd   \r\nef", "x^U<Down><Down>\x1E",
       "xab\r\ncd   \r\nef", 1, 2, true},
      {"a change after undo and such a change", "|ab\r\ncd   \r\nef", "x^U<Down><Down>y^U",
       "ab\r\ncd\r\nef", 3, 1, false},
  };
  for (const Case& c : cases) Check(c);
}

TEST_F(UndoTest, LinuxText) {
  const Case cases[] = {
      {"typing, undo", "ab\n|cd\n", "xy^U", "ab\ncd\n", 2, 1, false},
      {"typing, undo, redo", "ab\n|cd\n", "xy^U\x1E", "ab\nxycd\n", 2, 3, true},
      {"a line break, undo", "ab|cd\nef\n", "<Enter>^U", "abcd\nef\n", 1, 3, false},
      {"a visited line keeps its blanks", "|ab  \ncd\n", "<Down>x^U", "ab  \ncd\n", 2, 1, false},
  };
  for (const Case& c : cases) {
    const EditResult got = Edit(c.text, c.keys, c.mode, LineEnds::kLinux);
    EXPECT_EQ(got.text, c.result) << c.name;
    EXPECT_EQ(got.line, c.line) << c.name;
    EXPECT_EQ(got.column, c.column) << c.name;
    EXPECT_EQ(got.modified, c.modified) << c.name;
  }
}

TEST_F(UndoTest, TheOldestStepsGoWhenTheRoomIsFull) {
  // Each replace-all changes the first and the last line of a 30,000-byte text, so its step
  // holds all of it: 40 of them do not fit.
  std::string text = "a\r\n";
  while (text.size() < 30000) text += "REM xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\r\n";
  text += "a\r\n";
  std::string keys;
  for (int i = 0; i < 40; ++i)
    keys += i % 2 == 0 ? "^Q^Aa<Enter>b<Enter>GN<Enter>" : "^Q^Ab<Enter>a<Enter>GN<Enter>";
  std::string undos;
  for (int i = 0; i < 40; ++i) undos += "^U";
  int kept = 0;
  std::size_t bytes = 0;
  frontend.on_wait = [&, waits = 0](const Screen&, int wait_ms) mutable {
    if (wait_ms >= 0) return;
    if (++waits == 1 + 40 * 9) {  // every replace's keys taken
      const UndoUsage usage = UndoHistoryUsage(EngineOf(control));
      kept = usage.steps;
      bytes = usage.bytes;
    }
    const std::string row = Row(0);
    if (row.starts_with("No older changes kept")) status = row;
  };
  const EditResult got = Edit(text, keys + undos);
  EXPECT_GT(kept, 10);
  EXPECT_LT(kept, 40);
  EXPECT_LE(bytes, kUndoStepRoom);
  EXPECT_EQ(status.substr(0, 21), "No older changes kept");
  // The oldest step kept is undone: the text is as an even number of replaces left it (they
  // come in pairs that cancel), or an odd one.
  std::string b_text = text;
  for (char& ch : b_text)
    if (ch == 'a') ch = 'b';
  EXPECT_EQ(got.text, kept % 2 == 0 ? text : b_text);
  EXPECT_TRUE(got.modified);  // the saved state was dropped
}

TEST_F(UndoTest, GotoLine) {
  const std::string text = "|" + Numbered(200);
  const std::string plain = Numbered(200);
  struct LineCase {
    const char* name;
    const char* keys;
    int line;
  } cases[] = {
      {"line 120", "^Q^N120<Enter>", 120},
      {"past the end: the last line", "^Q^N999<Enter>", 201},
      {"line 0 is the first", "^Q^N3<Enter>^Q^N0<Enter>", 1},
      {"no number: no move", "^Q^N3<Enter>^Q^N<C-Left><Enter>", 3},
      {"letters: no move", "^Q^N3<Enter>^Q^Nab<Enter>", 3},
      {"the previous answer is offered", "^Q^N7<Enter>^Q^Sx^Q^N<Enter>", 7},
      {"^Q^P comes back", "^Q^N2<Enter>^Q^N120<Enter>^Q^P", 2},
      {"^U interrupts", "^Q^N12^U<Esc>", 1},
  };
  for (const LineCase& c : cases) {
    const EditResult got = Edit(text, c.keys);
    EXPECT_EQ(got.line, c.line) << c.name;
  }
  EXPECT_EQ(Edit(text, "^Q^N120<Enter>").column, 1);
  EXPECT_EQ(Edit(text, "^Q^N120<Enter>").text, plain);
}

TEST_F(UndoTest, FindHistory) {
  struct HistoryCase {
    const char* name;
    std::string keys;  // then ^Q^F and the steps, with the prompt row watched at the end
    const char* shown;
  };
  // Each search is left with Esc: one that finds nothing waits for it.
  const std::string three =
      "^Q^Fone<Enter><Enter><Esc>^Q^Ftwo<Enter><Enter><Esc>^Q^Fsix<Enter><Enter><Esc>";
  std::string seventeen;
  for (int i = 1; i <= 17; ++i) seventeen += "^Q^Fw" + std::to_string(i) + "<Enter><Enter><Esc>";
  std::string up16;
  for (int i = 0; i < 16; ++i) up16 += "<Up>";
  const HistoryCase cases[] = {
      {"the field starts with the last string", three + "^Q^F", "Find: six"},
      {"Up twice: the second-last", three + "^Q^F<Up><Up>", "Find: two"},
      {"Up past the oldest stays", three + "^Q^F<Up><Up><Up><Up>", "Find: one"},
      {"Down comes back to what was typed", three + "^Q^Fxy<Up><Down>", "Find: xy"},
      {"^E and ^X step too", three + "^Q^F^E^E^E^X", "Find: two"},
      {"a string found again is not kept twice", three + "^Q^Fone<Enter><Enter><Esc>^Q^F<Up><Up>",
       "Find: six"},
      {"sixteen strings kept", seventeen + "^Q^F" + up16 + "<Up>", "Find: w2"},
      {"typing after Up adds to the string", three + "^Q^F<Up><Up>x", "Find: twox"},
  };
  for (const HistoryCase& c : cases) {
    const std::vector<std::uint16_t> keys = testing::ParseKeys(c.keys);
    status.clear();
    frontend.on_wait = [&, waits = 0, count = keys.size()](const Screen&, int wait_ms) mutable {
      if (wait_ms < 0 && ++waits == static_cast<int>(count) + 1) status = Row(0);
    };
    Edit("|one two six", c.keys + "<Esc>^U<Esc>");
    EXPECT_EQ(status.substr(0, std::string(c.shown).size() + 1), std::string(c.shown) + " ")
        << c.name;
  }
  // The replace prompt keeps its own.
  status.clear();
  const std::string replaces = "^Q^Ao<Enter>0<Enter>GN<Enter>^Q^Ax<Enter>1<Enter>GN<Enter>";
  const std::size_t count = testing::ParseKeys(replaces + "^Q^Ao<Enter><Up><Up>").size();
  frontend.on_wait = [&, waits = std::size_t{0}](const Screen&, int wait_ms) mutable {
    if (wait_ms < 0 && ++waits == count + 1) status = Row(0);
  };
  Edit("|one", replaces + "^Q^Ao<Enter><Up><Up>^U<Esc>");
  EXPECT_EQ(status.substr(0, 16), "Replace with: 0 ");
}

// The added keys are keys the installation block's tables leave unbound, and the block's tables
// do not reach them.
TEST(AddedCommandsTest, TheirKeysAreUnboundInTheBlock) {
  const std::uint8_t* tables[] = {testing::kExitKeyTable, SecondaryKeyTable(), PrimaryKeyTable()};
  for (const AddedCommand& command : kAddedCommandTable) {
    for (const std::uint8_t* table : tables) {
      int index = 0;
      EXPECT_EQ(MatchTable(table, command.keys.bytes, command.keys.length, index),
                MatchResult::kNone)
          << command.name;
    }
    int index = 0;
    EXPECT_EQ(MatchTable(AddedKeyTable(), command.keys.bytes, command.keys.length, index),
              MatchResult::kFull);
    EXPECT_EQ(HandlerOf(kCommandCount + index), command.handler) << command.name;
  }
}

}  // namespace
}  // namespace corvane
