// End-to-end: undo and redo, save and go on, go to a line and the find history, in the real
// binary with the bytes a terminal sends for the keys.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/pty_session.h"
#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

constexpr std::string_view kUndo = "\x15", kRedo = "\x1e";  // ^U, ^^ (Ctrl-6)
constexpr std::string_view kQuit = "\x0b\x11";              // ^K ^Q
constexpr std::string_view kUp = "\x1b[A";

// Lines "10 PRINT a" to "<10 n> PRINT a".
std::string Numbered(int lines) {
  std::string text;
  for (int n = 1; n <= lines; ++n) text += std::to_string(10 * n) + " PRINT a\r\n";
  return text;
}

class EditingComfortsTest : public ::testing::Test {
 protected:
  ::testing::AssertionResult Start(PtySession& session) {
    PtySession::Options options;
    options.args = {CORVANE_BINARY, "prog.bas"};
    options.cwd = dir_.path();
    return session.Start(options);
  }
  static ::testing::AssertionResult StatusLine(PtySession& session, int line) {
    const std::string want = "Line " + std::to_string(line) + " ";
    return session.WaitFor(
        [want](const PtySession& s) { return s.RowText(0).substr(6, want.size()) == want; },
        "the status line at line " + std::to_string(line));
  }
  TempDir dir_;
};

TEST_F(EditingComfortsTest, UndoAndRedo) {
  dir_.Write("prog.bas", Numbered(50));
  PtySession session;
  ASSERT_TRUE(Start(session));
  ASSERT_TRUE(session.WaitFor("10 PRINT a"));
  session.Send(
      "\x18\x18"
      "abc");  // ^X ^X: line 3
  ASSERT_TRUE(session.WaitFor("abc30 PRINT a"));
  session.Send(kUndo);
  ASSERT_TRUE(session.WaitForGone("abc30"));
  EXPECT_EQ(session.RowText(3).substr(0, 12), "30 PRINT a  ");
  session.Send(kRedo);
  ASSERT_TRUE(session.WaitFor("abc30 PRINT a"));
  session.Send("\x19");  // ^Y
  ASSERT_TRUE(session.WaitForGone("abc30"));
  session.Send(kUndo);
  ASSERT_TRUE(session.WaitFor("abc30 PRINT a"));
  ASSERT_TRUE(StatusLine(session, 3));
  EXPECT_EQ(session.CursorPos().row, 3);
  // Every a of the 50 lines replaced without questions, then one undo.
  session.Send(
      "\x11\x01"
      "a\r"
      "b\r"
      "GN\r");
  ASSERT_TRUE(session.WaitFor("10 PRINT b"));
  session.Send(kUndo);
  ASSERT_TRUE(session.WaitFor("10 PRINT a"));
  session.Send(kUndo);  // the typing
  ASSERT_TRUE(session.WaitForGone("abc30"));
  // Back at the text as it was loaded: ^K^Q asks nothing.
  session.Send(kQuit);
  ASSERT_EQ(session.WaitExit(), ExitStatus::Code(0));
  EXPECT_EQ(dir_.Read("prog.bas"), Numbered(50));
  EXPECT_FALSE(dir_.Exists("prog.bak"));
}

TEST_F(EditingComfortsTest, SaveAndGoOn) {
  dir_.Write("prog.bas", Numbered(30));
  PtySession session;
  ASSERT_TRUE(Start(session));
  ASSERT_TRUE(session.WaitFor("10 PRINT a"));
  session.Send(
      "\x18\x18\x18\x18"
      "X");  // line 5
  ASSERT_TRUE(session.WaitFor("X50 PRINT a"));
  // ^K ^S, then a key typed where the cursor stood: the save came before it.
  session.Send(
      "\x0b\x13"
      "Y");
  ASSERT_TRUE(session.WaitFor("XY50 PRINT a"));
  ASSERT_TRUE(StatusLine(session, 5));
  EXPECT_EQ(session.RowText(0).substr(16, 6), "Col 3 ");
  std::string changed = Numbered(30);
  changed.insert(changed.find("50 PRINT"), "X");
  EXPECT_EQ(dir_.Read("prog.bas"), changed + "\x1A");
  EXPECT_EQ(dir_.Read("prog.bak"), Numbered(30));
  session.Send(kUndo);  // back to the saved text
  ASSERT_TRUE(session.WaitForGone("XY50"));
  session.Send(kQuit);
  ASSERT_EQ(session.WaitExit(), ExitStatus::Code(0));
  EXPECT_EQ(dir_.Read("prog.bas"), changed + "\x1A");
}

TEST_F(EditingComfortsTest, GotoLineAndBack) {
  dir_.Write("prog.bas", Numbered(200));
  PtySession session;
  ASSERT_TRUE(Start(session));
  ASSERT_TRUE(session.WaitFor("10 PRINT a"));
  session.Send("\x11\x0e");  // ^Q ^N
  ASSERT_TRUE(session.WaitFor("Line number: "));
  session.Send("120\r");
  ASSERT_TRUE(StatusLine(session, 120));
  EXPECT_TRUE(session.ScreenContains("1200 PRINT a"));
  session.Send("\x11\x10");  // ^Q ^P
  ASSERT_TRUE(StatusLine(session, 1));
  session.Send(kQuit);
  ASSERT_EQ(session.WaitExit(), ExitStatus::Code(0));
}

TEST_F(EditingComfortsTest, FindHistory) {
  dir_.Write("prog.bas", "10 ONE TWO SIX\r\n");
  PtySession session;
  ASSERT_TRUE(Start(session));
  ASSERT_TRUE(session.WaitFor("10 ONE"));
  for (const char* word : {"ONE", "TWO", "SIX"}) {
    session.Send("\x11\x06");  // ^Q ^F
    ASSERT_TRUE(session.WaitFor("Find: "));
    session.Send(std::string(word) + "\r\r");
    ASSERT_TRUE(session.WaitForGone("Options: "));
  }
  session.Send("\x11\x06");
  ASSERT_TRUE(session.WaitFor("Find: SIX"));
  session.Send(kUp);
  session.Send(kUp);
  ASSERT_TRUE(session.WaitFor("Find: TWO"));
  session.Send(kUndo);  // interrupts the prompt
  ASSERT_TRUE(session.WaitFor("*** INTERRUPTED"));
  session.Send("\x1b");
  ASSERT_TRUE(session.WaitForGone("*** INTERRUPTED"));
  session.Send(kQuit);
  ASSERT_EQ(session.WaitExit(), ExitStatus::Code(0));
}

}  // namespace
}  // namespace corvane::testing
