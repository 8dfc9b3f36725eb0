// corvane-dos without a terminal: DOS programs run with standard input and output redirected
// (pipes, files, make), their console output streamed, the screen they drew written at the end,
// their keys read from standard input, and their exit codes.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/pty_session.h"
#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

using ::testing::HasSubstr;

struct Outcome {
  std::string out, err;
  ExitStatus status;
  bool timed_out = false;
};

// Runs command under sh in dir with input on its standard input and its standard output and
// error in pipes of their own; killed after the deadline, so a test never hangs.
Outcome RunShell(const std::string& dir, const std::string& command, const std::string& input,
                 std::chrono::milliseconds deadline = kDefaultDeadline) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("LC_ALL", "C.UTF-8", 1);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  Outcome outcome;
  std::size_t written = 0;
  int write_fd = in[1];
  if (input.empty()) {
    close(write_fd);
    write_fd = -1;
  }
  const auto end = std::chrono::steady_clock::now() + deadline;
  int open_outputs = 2;
  while (open_outputs > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      outcome.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {write_fd, POLLOUT, 0}};
    poll(fds, write_fd >= 0 ? 3 : 2, static_cast<int>(left.count()));
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? outcome.out : outcome.err).append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        (i == 0 ? out[0] : err[0]) = -1;
        --open_outputs;
      }
    }
    if (write_fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR))) {
      const ssize_t n = write(write_fd, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if (n < 0 || written == input.size()) {
        close(write_fd);
        write_fd = -1;
      }
    }
  }
  for (int fd : {out[0], err[0], write_fd})
    if (fd >= 0) close(fd);
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  outcome.status = ExitStatus::FromWaitStatus(wait_status);
  return outcome;
}

class DosBatchTest : public ::testing::Test {
 protected:
  DosBatchTest() {
    for (const char* program :
         {"STREAM.COM", "PROGRESS.COM", "DIRECT.COM", "FILTER.COM", "WAITKEY.COM", "POLL.COM",
          "CONSOLE.COM", "FAULT.COM", "SVC60.COM", "WAITQ.COM", "READQ.COM", "TAIL.COM"})
      std::filesystem::copy_file(std::string(DOS_PROGRAMS_DIR) + "/" + program,
                                 dir_.path() + "/" + program);
  }
  Outcome Run(const std::string& arguments, const std::string& input = "",
              const std::string& environment = "") {
    return RunShell(dir_.path(),
                    environment + " '" + std::string(CORVANE_DOS_BINARY) + "' " + arguments, input);
  }

  TempDir dir_;
};

TEST_F(DosBatchTest, ConsoleOutputStreamsToStdoutAndHandleTwoToStderr) {
  const Outcome run = Run("STREAM.COM");
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.status, ExitStatus::Code(7));
  std::string expected = "09h: café ══\n40h: £ 1\ncde\n";
  for (int i = 0; i < 30; ++i) expected += "scrolled\n";
  // Everything it wrote was streamed, scrolled screen and all: no screen rows follow.
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(run.err, "warning\ncopy\n");
}

TEST_F(DosBatchTest, RawAndNonUtf8LocalesPassTheProgramsBytes) {
  const Outcome raw = Run("--raw STREAM.COM");
  EXPECT_THAT(raw.out, ::testing::StartsWith("09h: caf\x82 \xCD\xCD\r\n40h: \x9C 1\r\ncde\r\n"));
  EXPECT_EQ(raw.err, "warning\r\ncopy\r\n");
  // Without a UTF-8 locale the bytes stay code page 437; the line ends still become LF.
  const Outcome c_locale = Run("STREAM.COM", "", "LC_ALL=C");
  EXPECT_THAT(c_locale.out, ::testing::StartsWith("09h: caf\x82 \xCD\xCD\n40h: \x9C 1\n"));
}

TEST_F(DosBatchTest, WhatTheProgramDrewFollowsAsTheScreensRows) {
  // Direct video memory and an INT 10h write at a position: the rows up to the last with text,
  // trailing blanks left out.
  const Outcome direct = Run("DIRECT.COM", "");
  EXPECT_EQ(direct.status, ExitStatus::Code('W'));
  EXPECT_EQ(direct.out, "\n\n          OK\nW\n");
  EXPECT_EQ(Run("--no-screen DIRECT.COM").out, "");
  // A figure drawn beside streamed text: the stream as written, then only what was drawn.
  const Outcome progress = Run("PROGRESS.COM");
  EXPECT_EQ(progress.status, ExitStatus::Code(0));
  EXPECT_EQ(progress.out, "Progress: \ndone\n          100%\n");
}

TEST_F(DosBatchTest, StdinIsReadToItsEnd) {
  // Three lines (LF, CR LF, none at the end) and UTF-8 both ways; 40 + the reads that gave bytes.
  const Outcome run = Run("FILTER.COM", "10 print 1\ncafé\r\nlast");
  EXPECT_EQ(run.status, ExitStatus::Code(43));
  EXPECT_EQ(run.out, "10 PRINT 1\nCAFé\nLAST");
  EXPECT_EQ(run.err, "");
  // The pipe of the README, and an empty input.
  EXPECT_EQ(RunShell(dir_.path(),
                     "echo 10 PRINT 1 | '" + std::string(CORVANE_DOS_BINARY) + "' FILTER.COM", "")
                .out,
            "10 PRINT 1\n");
  const Outcome empty = Run("FILTER.COM < /dev/null");
  EXPECT_EQ(empty.status, ExitStatus::Code(40));
  EXPECT_EQ(empty.out, "");
}

TEST_F(DosBatchTest, KeyReadsTakeStdinAndEndWithIt) {
  struct Case {
    const char* program;
    const char* input;
    int code;
    const char* out;
  };
  const Case cases[] = {
      {"WAITKEY.COM", "a", 'a', "press a key\n"},
      {"WAITKEY.COM", "\n", '\r', "press a key\n"},  // LF is Enter
      {"WAITKEY.COM", "é", 0x82, "press a key\n"},
      // Buffered input without echo, then a read with echo at the end of the input: Ctrl-Z.
      {"CONSOLE.COM", "bob\n", 0x1A, "console\nX\bY\nname? \nbob"},
  };
  for (const Case& c : cases) {
    const Outcome run = Run(c.program, c.input);
    EXPECT_EQ(run.status, ExitStatus::Code(c.code)) << c.program << " " << c.input;
    EXPECT_EQ(run.out, c.out) << c.program << " " << c.input;
    EXPECT_EQ(run.err, "") << c.program << " " << c.input;
  }
}

TEST_F(DosBatchTest, AKeyWaitAtTheEndOfTheInputEndsTheProgram) {
  // A BIOS key wait, a loop polling for a key (it ends after polling a second), the wait for a
  // key of a service (a message box), and loops of DOS reads waiting for q: each read at the end
  // gives Ctrl-Z or 0 bytes, and a program that does nothing but read on is ended after a second.
  for (const char* program : {"WAITKEY.COM", "POLL.COM", "SVC60.COM", "WAITQ.COM", "READQ.COM"}) {
    const Outcome run = Run(program);
    ASSERT_FALSE(run.timed_out) << program;
    EXPECT_EQ(run.status, ExitStatus::Code(3)) << program;
    EXPECT_EQ(run.err, std::string("corvane-dos: ") + program +
                           " waited for a key after the end of its input\n");
  }
  EXPECT_EQ(Run("WAITQ.COM", "abq").status, ExitStatus::Code(0));
  EXPECT_EQ(Run("READQ.COM", "ab\nq\n").status, ExitStatus::Code(0));
}

// The arguments become the tail joined by blanks; one holding a blank is put in quotes, so
// the program takes it as one. A CORVANE_DOS_CPU that names no core starts nothing.
TEST_F(DosBatchTest, TheArgumentsAsTheTailAndTheCoreSettingChecked) {
  const struct {
    const char* arguments;
    const char* tail;
  } cases[] = {
      {"", ""},
      {"a b", " a b"},
      {"a 'b c'", " a \"b c\""},
      {"'x\ty'", " \"x\ty\""},
      {"'say \"hi there\"'", " say \"hi there\""},  // quotes of its own: as it stands
  };
  for (const auto& c : cases) {
    const Outcome run = Run(std::string("TAIL.COM ") + c.arguments);
    EXPECT_EQ(run.out, c.tail) << c.arguments;
    EXPECT_EQ(run.status, ExitStatus::Code(0)) << c.arguments;
  }
  const Outcome wrong = Run("TAIL.COM", "", "CORVANE_DOS_CPU=Unicorn");
  EXPECT_EQ(wrong.status, ExitStatus::Code(127));
  EXPECT_EQ(wrong.err, "corvane-dos: CORVANE_DOS_CPU must be \"x86emu\", \"unicorn\" or unset\n");
}

TEST_F(DosBatchTest, AFaultIsReportedOnStderr) {
  const Outcome run = Run("FAULT.COM < /dev/null");
  EXPECT_EQ(run.status, ExitStatus::Code(255));
  EXPECT_THAT(run.err,
              ::testing::MatchesRegex("corvane-dos: FAULT.COM stopped: invalid instruction at "
                                      "[0-9A-F]{4}:[0-9A-F]{4}\n"));
  EXPECT_THAT(run.out, ::testing::Not(HasSubstr("Program stopped")));
  // A program that cannot start: 127, as with a terminal.
  const Outcome missing = Run("NOSUCH.COM");
  EXPECT_EQ(missing.status, ExitStatus::Code(127));
  EXPECT_EQ(missing.err, "corvane-dos: NOSUCH.COM: file not found\n");
}

TEST_F(DosBatchTest, ACompilerRunsFromMakeAndItsFailureStopsMake) {
  std::filesystem::copy_file(std::string(DOS_PROGRAMS_DIR) + "/PBLINE.COM", dir_ / "PB.COM");
  dir_.Write("good.bas", "10 PRINT 1\r\n20 END\r\n");
  dir_.Write("bad.bas", "10 PRINT 1\r\n20 PRINT !\r\n");
  dir_.Write("later.bas", "10 END\r\n");
  // The report and the exit code with every standard handle redirected.
  const Outcome direct = RunShell(
      dir_.path(),
      "'" + std::string(CORVANE_DOS_BINARY) + "' PB.COM bad.bas > out.txt 2>&1 < /dev/null", "");
  EXPECT_EQ(direct.status, ExitStatus::Code(1));
  EXPECT_EQ(dir_.Read("out.txt"), "Line 2: marked line\n1 error\n");

  dir_.Write("Makefile", "DOS = " + std::string(CORVANE_DOS_BINARY) +
                             "\n"
                             "all: good.txt bad.txt later.txt\n"
                             "%.txt: %.bas\n"
                             "\t$(DOS) PB.COM $< > $@\n");
  const Outcome make = RunShell(dir_.path(), "make", "");
  ASSERT_FALSE(make.timed_out);
  EXPECT_NE(make.status, ExitStatus::Code(0));
  EXPECT_THAT(make.err, HasSubstr("bad.txt] Error 1"));
  EXPECT_EQ(dir_.Read("good.txt"), "No errors\n");
  EXPECT_FALSE(dir_.Exists("later.txt"));
}

TEST_F(DosBatchTest, BatchOnATerminalStreamsAndLeavesTheTtyAsItWas) {
  PtySession session;
  PtySession::Options options;
  options.args = {CORVANE_DOS_BINARY, "--batch", "WAITKEY.COM"};
  options.cwd = dir_.path();
  options.under_shell = true;
  ASSERT_TRUE(session.Start(options));
  ASSERT_TRUE(session.WaitFor("press a key"));
  // The terminal is not in raw mode: a line is typed and ends with Enter.
  session.Send("x\r");
  EXPECT_EQ(session.WaitExit(), ExitStatus::Code('x'));
  EXPECT_TRUE(SameTtyModes(session.initial_tty_modes(), session.TtyModes()));
}

// Ctrl-D at a terminal ends the input as the end of a pipe does: a read waiting then gives its
// end (0 bytes here, so the filter ends with its own code), a BIOS key wait ends the run.
TEST_F(DosBatchTest, CtrlDAtATerminalEndsTheInputAsAPipesEndDoes) {
  const struct {
    const char* program;
    const char* typed;
    ExitStatus status;
  } cases[] = {
      {"FILTER.COM", "ab\r", ExitStatus::Code(41)},
      {"WAITQ.COM", "", ExitStatus::Code(3)},
      {"WAITKEY.COM", "", ExitStatus::Code(3)},
  };
  for (const auto& c : cases) {
    PtySession session;
    PtySession::Options options;
    options.args = {CORVANE_DOS_BINARY, "--batch", c.program};
    options.cwd = dir_.path();
    options.under_shell = true;
    ASSERT_TRUE(session.Start(options));
    if (*c.typed) {
      session.Send(c.typed);
      ASSERT_TRUE(session.WaitFor("AB")) << c.program;
    }
    session.Send("\x04");
    EXPECT_EQ(session.WaitExit(), c.status) << c.program;
  }
}

}  // namespace
}  // namespace corvane::testing
