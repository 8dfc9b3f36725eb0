// End-to-end editing: a file opened, edited with the PC keys and with the control keys, saved
// with its backup; recovery after a hang-up; what a typed key costs on the wire.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "e2e/pty_session.h"
#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

constexpr std::string_view kSaveAndExit = "\x0b\x04";  // ^K ^D

class EditingTest : public ::testing::Test {
 protected:
  ::testing::AssertionResult Start(PtySession& session, const std::string& name,
                                   std::vector<std::pair<std::string, std::string>> env = {}) {
    PtySession::Options options;
    options.args = {CORVANE_BINARY, name};
    options.cwd = dir_.path();
    options.env = std::move(env);
    return session.Start(options);
  }
  TempDir dir_;
};

TEST_F(EditingTest, TypeSeeTheStatusLineAndSaveWithBackup) {
  dir_.Write("prog.bas", "10 END\r\n");
  PtySession session;
  ASSERT_TRUE(Start(session, "prog.bas"));
  ASSERT_TRUE(session.WaitFor("10 END"));
  session.Send("5 REM\r");
  ASSERT_TRUE(
      session.WaitFor([](const PtySession& s) { return s.RowText(2).starts_with("10 END"); },
                      "the old line moved down"));
  EXPECT_EQ(session.RowText(0).substr(0, 48), "      Line 2    Col 1   Insert        Tab C:PROG");
  // The terminal's own palette: the status colour 0Eh, the text colour 1Fh.
  EXPECT_EQ(session.Cell(0, 6).bg_index, 0) << "the status colour 0Eh";
  EXPECT_EQ(session.Cell(0, 6).fg_index, 11);
  EXPECT_EQ(session.Cell(1, 0).bg_index, 4) << "the text colour 1Fh";
  session.Send(kSaveAndExit);
  ASSERT_EQ(session.WaitExit(), ExitStatus::Code(0));
  EXPECT_EQ(dir_.Read("prog.bas"), std::string("5 REM\r\n10 END\r\n\x1A"));
  EXPECT_EQ(dir_.Read("prog.bak"), "10 END\r\n");
}

// CORVANE_COLORS=exact on a direct-colour terminal shows the CGA colours themselves.
TEST_F(EditingTest, ExactColoursWhenAskedFor) {
  dir_.Write("prog.bas", "10 END\r\n");
  PtySession session;
  ASSERT_TRUE(
      Start(session, "prog.bas", {{"COLORTERM", "truecolor"}, {"CORVANE_COLORS", "exact"}}));
  ASSERT_TRUE(session.WaitFor("10 END"));
  EXPECT_EQ(session.Cell(0, 6).bg, (Rgb{0, 0, 0})) << "the status colour 0Eh";
  EXPECT_EQ(session.Cell(0, 6).fg, (Rgb{0xFF, 0xFF, 0x55}));
  EXPECT_EQ(session.Cell(1, 0).bg, (Rgb{0, 0, 0xAA})) << "the text colour 1Fh";
  EXPECT_FALSE(session.Cell(1, 0).bg_index.has_value());
  session.Send(kSaveAndExit);
  ASSERT_EQ(session.WaitExit(), ExitStatus::Code(0));
}

// The same session typed with the PC's keys and with the control keys gives the same file.
TEST_F(EditingTest, PcKeysAndControlKeysEditAlike) {
  const std::string text = "10 PRINT A\r\n20 GOTO 10\r\n30 END\r\n";
  struct Keys {
    const char* name;
    std::string down, end, word_left, del, home, ins, up, word_right, backspace, page_down, page_up,
        right, left;
  } sets[] = {
      {"PC keys", "\x1b[B", "\x1b[F", "\x1b[1;5D", "\x1b[3~", "\x1b[H", "\x1b[2~", "\x1b[A",
       "\x1b[1;5C", "\x7f", "\x1b[6~", "\x1b[5~", "\x1b[C", "\x1b[D"},
      {"control keys", "\x18", "\x11\x04", "\x01", "\x07", "\x11\x13", "\x16", "\x05", "\x06",
       "\x08", "\x03", "\x12", "\x04", "\x13"},
  };
  for (const Keys& k : sets) {
    std::filesystem::remove(dir_ / "prog.bak");
    dir_.Write("prog.bas", text);
    PtySession session;
    ASSERT_TRUE(Start(session, "prog.bas"));
    ASSERT_TRUE(session.WaitFor("30 END"));
    session.Send(k.down + k.end + " REM" + k.word_left + k.del + k.home + k.ins + "X" + k.ins +
                 k.up + k.word_right + k.backspace + k.page_down + k.home + "Z" + k.page_up +
                 k.right + "!" + k.left + k.left + "-");
    session.Send(kSaveAndExit);
    ASSERT_EQ(session.WaitExit(), ExitStatus::Code(0)) << k.name;
    EXPECT_EQ(dir_.Read("prog.bas"), std::string("1-0!PRINT A\r\nX0 GOTO 10 EM\r\n30 END\r\nZ\x1A"))
        << k.name;
  }
}

// A hang-up while the text is modified leaves the text, the typing included, in a recovery
// file, every time.
TEST_F(EditingTest, HangupKeepsTheTextInARecoveryFile) {
  dir_.Write("prog.bas", "10 END\r\n");
  for (int run = 0; run < 100; ++run) {
    PtySession session;
    ASSERT_TRUE(Start(session, "prog.bas"));
    ASSERT_TRUE(session.WaitFor("10 END"));
    session.Send("abc");
    ASSERT_TRUE(session.WaitFor("abc10 END")) << "run " << run;
    ASSERT_TRUE(session.Kill(SIGHUP));
    ASSERT_EQ(session.WaitExit(), ExitStatus::Signal(SIGHUP)) << "run " << run;
    ASSERT_EQ(dir_.Read("prog.bas.save"), std::string("abc10 END\r\n\x1A")) << "run " << run;
    EXPECT_EQ(dir_.Read("prog.bas"), "10 END\r\n");
    std::filesystem::remove(dir_ / "prog.bas.save");
  }
}

TEST_F(EditingTest, UnmodifiedTextLeavesNoRecoveryFile) {
  dir_.Write("prog.bas", "10 END\r\n");
  PtySession session;
  ASSERT_TRUE(Start(session, "prog.bas"));
  ASSERT_TRUE(session.WaitFor("10 END"));
  ASSERT_TRUE(session.Kill(SIGTERM));
  ASSERT_EQ(session.WaitExit(), ExitStatus::Signal(SIGTERM));
  EXPECT_FALSE(dir_.Exists("prog.bas.save"));
}

// Typing on an unchanged window sends only the changed cells and the column number.
TEST_F(EditingTest, BytesPerTypedKey) {
  dir_.Write("prog.bas", "10 END\r\n20 END\r\n");
  PtySession session;
  ASSERT_TRUE(Start(session, "prog.bas"));
  ASSERT_TRUE(session.WaitFor("20 END"));
  session.Send("\x1b[F");  // End: column 7
  ASSERT_TRUE(session.WaitFor("Col 7 "));
  const std::size_t mark = session.Mark();
  constexpr int kKeys = 1000;
  for (int i = 0; i < kKeys / 2; ++i) {
    session.Send("x");
    ASSERT_TRUE(session.WaitFor("Col 8 "));
    session.Send("\x7f");
    ASSERT_TRUE(session.WaitFor("Col 7 "));
  }
  const double per_key = static_cast<double>(session.OutputSince(mark).size()) / kKeys;
  std::printf("bytes per typed key: %.1f\n", per_key);
  RecordProperty("bytes_per_key", std::to_string(per_key));
  EXPECT_LT(per_key, 100.0) << "a typed key redraws more than its cells and the column";
}

}  // namespace
}  // namespace corvane::testing
