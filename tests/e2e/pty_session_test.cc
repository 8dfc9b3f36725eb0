// Tests of the pseudo-terminal harness itself, against small shell programs: that it sees what
// is written, delivers what is typed, reports how processes end and tells changed tty modes.
#include "e2e/pty_session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>

#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

// Runs small programs on a pseudo-terminal and compares the screen, the raw output, the tty modes
// and the exit status with what each program must have produced. Program and Shell build the
// options; where timing matters, a test waits for text that shows the program has reached a known
// point and types or signals after that. Many scripts stop in read x, which holds the shell while
// the test looks at it. The last test compares hand-made termios values and needs no terminal.
PtySession::Options Program(std::vector<std::string> args, bool under_shell = false) {
  PtySession::Options options;
  options.args = std::move(args);
  options.under_shell = under_shell;
  return options;
}

// The script is one argument of sh -c and under_shell stays false, so this sh is itself the
// program that gets the signals and whose exit status is reported.
PtySession::Options Shell(std::string script) { return Program({"/bin/sh", "-c", script}); }

TEST(PtySessionTest, SeesTextWhereItIsWritten) {
  PtySession session;
  ASSERT_TRUE(session.Start(Shell("printf 'hello\\nworld'; read x")));
  ASSERT_TRUE(session.WaitFor("world"));
  // RowText pads with blanks to the full width: 5 letters and 75 blanks make 80.
  EXPECT_EQ(session.RowText(0), "hello" + std::string(75, ' '));
  EXPECT_EQ(session.RowText(1).substr(0, 6), "world ");
  EXPECT_EQ(session.CursorPos(), (CursorPosition{1, 5}));
}

TEST(PtySessionTest, TerminalIs80By25WithCleanEnvironmentInTheWorkingDirectory) {
  TempDir dir;
  // Set in the test's own process before Start, so an inherited environment would carry it;
  // ${...-unset} prints unset when the variable does not exist, but not when it is merely empty.
  setenv("CORVANE_E2E_LEAK", "leaked", 1);
  PtySession session;
  PtySession::Options options = Shell(
      "stty size; pwd; echo \"$TERM,$LANG,$LC_ALL,$EXTRA,${CORVANE_E2E_LEAK-unset}\"; read x");
  options.cwd = dir.path();
  options.env = {{"EXTRA", "given"}};
  ASSERT_TRUE(session.Start(options));
  unsetenv("CORVANE_E2E_LEAK");
  ASSERT_TRUE(session.WaitFor("given"));
  EXPECT_THAT(session.RowText(0), ::testing::StartsWith("25 80 "));
  EXPECT_THAT(session.RowText(1), ::testing::StartsWith(dir.path() + " "));
  EXPECT_THAT(session.RowText(2),
              ::testing::StartsWith("xterm-256color,C.UTF-8,C.UTF-8,given,unset "));
}

TEST(PtySessionTest, ResizeChangesTheTerminalAndTheScreen) {
  PtySession session;
  // The first read holds stty size back until the resize is done.
  ASSERT_TRUE(session.Start(Shell("read x; stty size; read x")));
  session.Resize(30, 100);
  session.Send("\r");
  ASSERT_TRUE(session.WaitFor("30 100"));
  EXPECT_EQ(session.RowText(29).size(), 100u);
}

TEST(PtySessionTest, SendDeliversTypedLine) {
  PtySession session;
  ASSERT_TRUE(session.Start(Shell("read x; printf 'got[%s]' \"$x\"")));
  session.Send("abc\r");
  // The brackets come from printf, so the echo of the typed abc cannot satisfy this wait.
  ASSERT_TRUE(session.WaitFor("got[abc]"));
  EXPECT_EQ(session.WaitExit(), ExitStatus::Code(0));
}

TEST(PtySessionTest, SendDeliversControlBytesUnchangedInRawMode) {
  PtySession session;
  // Cooked mode would take 04 as end of input and 7f as erase, and would turn 0d into 0a. The word
  // ready comes after stty, so the bytes are not sent before raw mode is on; od ends after five of
  // them.
  ASSERT_TRUE(session.Start(Shell("stty raw -echo; printf 'ready'; od -An -tx1 -N5")));
  ASSERT_TRUE(session.WaitFor("ready"));
  session.Send("\x0b\x04\x7f\x1b\r");
  EXPECT_TRUE(session.WaitFor("0b 04 7f 1b 0d"));
}

TEST(PtySessionTest, OutputSinceMarkHoldsExactlyTheNewBytes) {
  PtySession session;
  // Echo is off before A appears, so the typed zz reaches the output once, through printf.
  ASSERT_TRUE(session.Start(Shell("stty -echo; printf 'A'; read x; printf '\\033[1mB%s' \"$x\"")));
  ASSERT_TRUE(session.WaitFor("A"));
  // The program is blocked in read here, so no output can slip in between the wait and the mark.
  std::size_t mark = session.Mark();
  session.Send("zz\r");
  ASSERT_TRUE(session.WaitExit());
  EXPECT_EQ(session.OutputSince(mark), "\x1b[1mBzz");
  EXPECT_EQ(session.output().substr(session.output().size() - 7), "\x1b[1mBzz");
}

TEST(PtySessionTest, AnswersQueriesAsATerminalDoes) {
  // A cursor position report from row 3, column 5 (1-based): ESC [ 3 ; 5 R.
  PtySession session;
  // Raw mode lets od read the reply without a line end, and with echo off the reply itself is not
  // drawn on the screen.
  ASSERT_TRUE(session.Start(
      Shell("stty raw -echo; printf '\\033[3;5H\\033[6n'; od -An -tx1 -N6 | tr -d '\\n'")));
  EXPECT_TRUE(session.WaitFor("1b 5b 33 3b 35 52"));
}

TEST(PtySessionTest, CellsReportGlyphColoursAndAttributes) {
  PtySession session;
  // The octal bytes are the UTF-8 form of U+2588. 38;2 sets a direct colour, 48;5;1 palette entry
  // 1, and the 0 in 0;1;7 drops both before Y is drawn.
  ASSERT_TRUE(
      session.Start(Shell("printf '\\033[38;2;170;85;0;48;5;1m\\342\\226\\210\\033[0;1;7mY\\033[0mz"
                          "\\033[?25l\\033[4 q'; read x")));
  ASSERT_TRUE(session.WaitFor([](const PtySession& s) { return !s.cursor_visible(); },
                              "the cursor hidden"));
  CellView block = session.Cell(0, 0);
  EXPECT_EQ(block.glyph, "\u2588");
  EXPECT_EQ(block.fg, (Rgb{170, 85, 0}));
  EXPECT_FALSE(block.default_fg);
  EXPECT_FALSE(block.fg_index.has_value());
  EXPECT_EQ(block.bg_index, 1);
  EXPECT_FALSE(block.default_bg);
  CellView bold = session.Cell(0, 1);
  EXPECT_EQ(bold.glyph, "Y");
  EXPECT_TRUE(bold.bold);
  EXPECT_TRUE(bold.reverse);
  EXPECT_TRUE(bold.default_fg);
  CellView plain = session.Cell(0, 2);
  EXPECT_EQ(plain.glyph, "z");
  EXPECT_TRUE(plain.default_fg && plain.default_bg && !plain.bold && !plain.reverse);
  EXPECT_EQ(session.Cell(0, 3).glyph, " ");
  EXPECT_EQ(session.cursor_shape(), 2);  // underline
  EXPECT_FALSE(session.cursor_blink());
  EXPECT_EQ(session.RowText(0).substr(0, 7), "\u2588Yz  ");  // the glyph is 3 bytes
}

struct EndCase {
  const char* script;
  ExitStatus expected;
};

TEST(PtySessionTest, WaitExitReportsCodeOrSignal) {
  // constexpr here needs ExitStatus::Code and ExitStatus::Signal to be constexpr too. $$ is the
  // shell's own pid, so in the last two cases it ends itself by a signal.
  constexpr EndCase kCases[] = {
      {"exit 0", ExitStatus::Code(0)},
      {"exit 3", ExitStatus::Code(3)},
      {"kill -TERM $$", ExitStatus::Signal(SIGTERM)},
      {"kill -KILL $$", ExitStatus::Signal(SIGKILL)},
  };
  for (const EndCase& end : kCases) {
    SCOPED_TRACE(end.script);
    PtySession session;
    ASSERT_TRUE(session.Start(Shell(end.script)));
    EXPECT_EQ(session.WaitExit(), end.expected);
    EXPECT_FALSE(session.running());
  }
}

TEST(PtySessionTest, WaitExitAnswersNothingAtTheDeadline) {
  PtySession session;
  ASSERT_TRUE(session.Start(Shell("read x")));
  EXPECT_EQ(session.WaitExit(50ms), std::nullopt);
  EXPECT_TRUE(session.running());
}

TEST(PtySessionTest, KillSignalsTheProgram) {
  PtySession session;
  ASSERT_TRUE(session.Start(Shell("printf 'waiting'; read x")));
  ASSERT_TRUE(session.WaitFor("waiting"));
  ASSERT_TRUE(session.Kill(SIGTERM));
  EXPECT_EQ(session.WaitExit(), ExitStatus::Signal(SIGTERM));
}

TEST(PtySessionTest, KillUnderShellSignalsTheProgramNotTheShell) {
  PtySession session;
  PtySession::Options options = Program({"sleep", "30"}, true);
  options.shell_epilogue = "printf 'after[%s]' $status";
  ASSERT_TRUE(session.Start(options));
  pid_t program = session.ProgramPid();
  ASSERT_GT(program, 0);
  ASSERT_TRUE(session.Kill(SIGTERM));
  // The shell gives a program ended by a signal the status 128 plus the signal number: 128 + 15 =
  // 143.
  EXPECT_TRUE(session.WaitFor("after[143]"));
  // A code and not a signal, since the shell itself ends normally; the success of the epilogue's
  // printf does not replace the program's status.
  EXPECT_EQ(session.WaitExit(), ExitStatus::Code(128 + SIGTERM));
}

TEST(PtySessionTest, WaitForFailsAtTheDeadlineShowingTheScreen) {
  PtySession session;
  ASSERT_TRUE(session.Start(Shell("printf 'shown'; read x")));
  ASSERT_TRUE(session.WaitFor("shown"));
  ::testing::AssertionResult result = session.WaitFor("absent", 100ms);
  EXPECT_FALSE(result);
  EXPECT_THAT(result.message(), HasSubstr("\"absent\" on the screen within 100 ms"));
  EXPECT_THAT(result.message(), HasSubstr("  0 |shown"));
  EXPECT_THAT(result.message(), HasSubstr("process: running"));
}

TEST(PtySessionTest, WaitForFailsAsSoonAsTheProgramHasEnded) {
  PtySession session;
  ASSERT_TRUE(session.Start(Shell("printf 'bye'; exit 4")));
  auto start = std::chrono::steady_clock::now();
  ::testing::AssertionResult result = session.WaitFor("absent", 60s);
  EXPECT_FALSE(result);
  // Half of the 60 s allowed to the wait, so passing shows that the end of the program cut it
  // short.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_THAT(result.message(), HasSubstr("ended (exit code 4)"));
  EXPECT_THAT(result.message(), HasSubstr("|bye"));
  // The screen outlives the program.
  EXPECT_TRUE(session.ScreenContains("bye"));
}

TEST(PtySessionTest, FreshTerminalIsInCookedMode) {
  PtySession session;
  ASSERT_TRUE(session.Start(Shell("read x")));
  const termios& modes = session.initial_tty_modes();
  EXPECT_TRUE(modes.c_lflag & ICANON);
  EXPECT_TRUE(modes.c_lflag & ECHO);
  EXPECT_TRUE(modes.c_lflag & ISIG);
  EXPECT_TRUE(modes.c_oflag & OPOST);
  EXPECT_TRUE(SameTtyModes(modes, session.TtyModes()));
}

struct ModesCase {
  std::vector<std::string> args;
  bool restored;
};

TEST(PtySessionTest, TtyModesAfterTheEndShowWhatTheProgramLeft) {
  const ModesCase kCases[] = {
      {{"stty", "raw"}, false},
      {{"stty", "-echo"}, false},
      {{"/bin/sh", "-c", "saved=$(stty -g); stty raw -echo; stty \"$saved\""}, true},
  };
  for (const ModesCase& test : kCases) {
    SCOPED_TRACE(test.args.back());
    PtySession session;
    ASSERT_TRUE(session.Start(Program(test.args, true)));
    // Waiting first makes sure stty has done its work before the modes are read.
    ASSERT_EQ(session.WaitExit(), ExitStatus::Code(0));
    EXPECT_EQ(SameTtyModes(session.initial_tty_modes(), session.TtyModes()), test.restored);
  }
}

TEST(TermiosDifferenceTest, NamesTheChangedFlagsAndCharacters) {
  termios before{};
  before.c_lflag = ICANON | ECHO | ISIG;
  before.c_iflag = ICRNL | IXON;
  before.c_cc[VMIN] = 1;
  EXPECT_EQ(TermiosDifference(before, before), "");

  termios after = before;
  // ISIG stays, as IXON does below, so neither may be named; ICANON and ECHO go and IEXTEN comes.
  after.c_lflag = ISIG | IEXTEN;
  after.c_iflag = IXON;
  after.c_cc[VMIN] = 0;
  EXPECT_EQ(TermiosDifference(before, after),
            "c_iflag: ICRNL cleared;\n"
            "c_lflag: IEXTEN set; ICANON ECHO cleared;\n"
            "c_cc[VMIN]: 1 -> 0\n");
  EXPECT_FALSE(SameTtyModes(before, after));
}

}  // namespace
}  // namespace corvane::testing
