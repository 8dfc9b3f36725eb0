// End-to-end: the screen follows the terminal. 80 x 24 and larger windows, a resize while
// editing and in a prompt, the notice of a terminal too small with its ways out, and the user's
// screen given back by the alternate screen with the closing banner below it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "e2e/pty_session.h"
#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

constexpr std::string_view kSaveAndExit = "\x0b\x04";  // ^K ^D
constexpr std::string_view kQuit = "\x0b\x11";         // ^K ^Q
constexpr std::string_view kBanner = "Corvane Editor 1.056 - thank you for editing with us";

// Lines "n0 PRINT n" for n = 1 .. count.
std::string Program(int count) {
  std::string text;
  for (int n = 1; n <= count; ++n)
    text += std::to_string(n * 10) + " PRINT " + std::to_string(n) + "\r\n";
  return text;
}

std::string Trim(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

class ScreenSizeEndToEnd : public ::testing::Test {
 protected:
  ::testing::AssertionResult Start(PtySession& session, int columns, int rows) {
    PtySession::Options options;
    options.args = {CORVANE_BINARY, "prog.bas"};
    options.cwd = dir_.path();
    options.columns = columns;
    options.rows = rows;
    return session.Start(options);
  }
  static ::testing::AssertionResult WaitForLastRow(PtySession& session, int line) {
    const std::string text = std::to_string(line * 10) + " PRINT " + std::to_string(line);
    return session.WaitFor(
        [text](const PtySession& s) { return Trim(s.RowText(s.rows() - 1)) == text; },
        "line " + std::to_string(line) + " on the last row");
  }
  static std::vector<std::string> Rows(const PtySession& session) {
    std::vector<std::string> rows;
    for (int row = 0; row < session.rows(); ++row) rows.push_back(Trim(session.RowText(row)));
    return rows;
  }
  TempDir dir_;
};

TEST_F(ScreenSizeEndToEnd, At80x24TheStatusLineAndTheFirst23LinesShowAndTypingSaves) {
  dir_.Write("prog.bas", Program(60));
  PtySession session;
  ASSERT_TRUE(Start(session, 80, 24));
  ASSERT_TRUE(WaitForLastRow(session, 23));
  EXPECT_EQ(session.RowText(0).substr(0, 22), "      Line 1    Col 1 ");
  EXPECT_EQ(Trim(session.RowText(1)), "10 PRINT 1");
  session.Send("\x03");  // ^C: a page of 22 lines
  ASSERT_TRUE(WaitForLastRow(session, 45));
  EXPECT_EQ(Trim(session.RowText(1)), "230 PRINT 23");
  session.Send("X");
  ASSERT_TRUE(session.WaitFor("X230 PRINT 23"));
  session.Send(kSaveAndExit);
  ASSERT_EQ(session.WaitExit(), ExitStatus::Code(0));
  std::string expected = Program(60);
  expected.insert(expected.find("230 PRINT 23"), "X");
  EXPECT_EQ(dir_.Read("prog.bas"), expected + "\x1A");
}

TEST_F(ScreenSizeEndToEnd, AWideTerminalShowsALongLineWholeAndPagesByItsHeight) {
  std::string text = Program(200);
  const std::string long_line = "10 REM " + std::string(142, '-') + "|";
  text.replace(0, text.find("\r\n"), long_line);
  dir_.Write("prog.bas", text);
  PtySession session;
  ASSERT_TRUE(Start(session, 200, 60));
  ASSERT_TRUE(WaitForLastRow(session, 59));
  EXPECT_EQ(Trim(session.RowText(1)), long_line);
  session.Send("\x03");  // a page of 58 lines
  ASSERT_TRUE(WaitForLastRow(session, 117));
  EXPECT_EQ(Trim(session.RowText(1)), "590 PRINT 59");
  session.Send(std::string(kQuit));
  ASSERT_EQ(session.WaitExit(), ExitStatus::Code(0));
}

// A resize from 80 x 25 to 100 x 40 while editing and with the ^Q^A prompt open: the screen is
// what a start at 100 x 40 shows after the same keys.
TEST_F(ScreenSizeEndToEnd, AResizeDrawsTheScreenAsAFreshStartAtTheNewSize) {
  dir_.Write("prog.bas", Program(60));
  for (const bool in_prompt : {false, true}) {
    SCOPED_TRACE(in_prompt ? "in the ^Q^A prompt" : "editing");
    const std::string keys = in_prompt ? "\x1b[B\x1b[Bab\x11\x01PR" : "\x1b[B\x1b[Bab";
    const std::string shown_last = in_prompt ? "Find: PR" : "30 PRINT 3";
    std::vector<std::string> fresh;
    {
      PtySession session;
      ASSERT_TRUE(Start(session, 100, 40));
      ASSERT_TRUE(WaitForLastRow(session, 39));
      session.Send(keys);
      ASSERT_TRUE(session.WaitFor(shown_last));
      ASSERT_TRUE(session.WaitFor("ab30 PRINT 3"));
      fresh = Rows(session);
    }
    PtySession session;
    ASSERT_TRUE(Start(session, 80, 25));
    ASSERT_TRUE(WaitForLastRow(session, 24));
    session.Send(keys);
    ASSERT_TRUE(session.WaitFor(shown_last));
    ASSERT_TRUE(session.WaitFor("ab30 PRINT 3"));
    session.Resize(40, 100);
    ASSERT_TRUE(WaitForLastRow(session, 39));
    EXPECT_EQ(Rows(session), fresh) << session.Dump();
    // The prompt still takes its keys, and the editor goes on at the new size.
    if (in_prompt) {
      session.Send("\x15");  // ^U, then Esc at "*** INTERRUPTED"
      ASSERT_TRUE(session.WaitFor("*** INTERRUPTED"));
      session.Send("\x1b");
      ASSERT_TRUE(session.WaitForGone("*** INTERRUPTED"));
    }
    session.Send(std::string(kQuit) + "n");
    ASSERT_EQ(session.WaitExit(), ExitStatus::Code(0));
  }
}

// Below 80 x 24 a notice shows; the ways out still work there, their question answered on it.
TEST_F(ScreenSizeEndToEnd, BelowTheSmallestSizeTheNoticeShowsAndTheWaysOutWork) {
  dir_.Write("prog.bas", Program(10));
  PtySession session;
  ASSERT_TRUE(Start(session, 80, 25));
  ASSERT_TRUE(session.WaitFor("100 PRINT 10"));
  session.Send("Z");
  ASSERT_TRUE(session.WaitFor("Z10 PRINT 1"));
  session.Resize(20, 60);
  ASSERT_TRUE(session.WaitFor("Corvane needs an 80 x 24 terminal (this one is 60 x 20)"));
  session.Send("abc\x0b\x11");  // the letters go nowhere; ^K^Q asks about the change
  ASSERT_TRUE(session.WaitFor("File modified. Save it? (Y/N)"));
  session.Send("y");
  ASSERT_EQ(session.WaitExit(), ExitStatus::Code(0));
  EXPECT_EQ(dir_.Read("prog.bas"), "Z" + Program(10) + "\x1A");
}

// A DOS program run by F9 reads the rows and 80 columns it is given from the BIOS data area, and
// its teletype output scrolls at the last row.
TEST_F(ScreenSizeEndToEnd, ADosProgramByF9SeesTheTerminalsRows) {
  std::filesystem::copy_file(std::string(DOS_PROGRAMS_DIR) + "/ROWS.COM", dir_ / "PB.COM");
  dir_.Write("prog.bas", Program(10));
  for (const auto& [columns, rows] : {std::pair{80, 24}, std::pair{120, 50}}) {
    SCOPED_TRACE(std::to_string(columns) + " x " + std::to_string(rows));
    PtySession session;
    ASSERT_TRUE(Start(session, columns, rows));
    ASSERT_TRUE(session.WaitFor("100 PRINT 10"));
    session.Send("\x1b[20~");  // F9
    ASSERT_TRUE(session.WaitFor("Press any key to return to editor"));
    EXPECT_EQ(Trim(session.RowText(rows - 2)), "ROWS=" + std::to_string(rows) + " COLS=80")
        << session.Dump();
    EXPECT_EQ(Trim(session.RowText(rows - 3)), "LINE 60");
    EXPECT_EQ(Trim(session.RowText(rows - 4)), "LINE 59");
    EXPECT_EQ(session.RowText(rows - 1).size(), static_cast<std::size_t>(columns));
    session.Send("x");
    ASSERT_TRUE(session.WaitFor("10 PRINT 1"));
    session.Send(std::string(kQuit));
    ASSERT_EQ(session.WaitExit(), ExitStatus::Code(0));
  }
}

// The shell's screen before the editor comes back as it was, the banner below it.
TEST_F(ScreenSizeEndToEnd, TheUsersScreenComesBackWithTheClosingBannerBelow) {
  dir_.Write("prog.bas", Program(10));
  PtySession session;
  PtySession::Options options;
  options.args = {"/bin/sh", "-c",
                  std::string("printf 'MARKER\\n'; exec '") + CORVANE_BINARY + "' prog.bas"};
  options.cwd = dir_.path();
  ASSERT_TRUE(session.Start(options));
  ASSERT_TRUE(session.WaitFor("100 PRINT 10"));
  EXPECT_TRUE(session.alternate_screen());
  session.Send(std::string(kQuit));
  ASSERT_EQ(session.WaitExit(), ExitStatus::Code(0));
  EXPECT_FALSE(session.alternate_screen());
  EXPECT_EQ(Trim(session.RowText(0)), "MARKER");
  EXPECT_EQ(Trim(session.RowText(1)), kBanner);
  EXPECT_EQ(session.CursorPos(), (CursorPosition{2, 0}));
}

}  // namespace
}  // namespace corvane::testing
