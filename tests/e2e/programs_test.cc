// End to end: programs run from the editor in the real terminal. The example compiler finds an
// error and the editor's cursor lands on its line; a command shell that leaves odd terminal
// modes behind changes nothing of the editor's own terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "e2e/pty_session.h"
#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

constexpr std::string_view kF1 = "\x1bOP", kF3 = "\x1bOR", kF7 = "\x1b[18~", kF8 = "\x1b[19~",
                           kF9 = "\x1b[20~";
constexpr std::string_view kPressAnyKey = "Press any key to return to editor";

// Each test gets its own directory and session. Members are destroyed in reverse order, so the
// session goes before the directory it runs in.
class ProgramsEndToEnd : public ::testing::Test {
 protected:
  ::testing::AssertionResult Start(std::vector<std::pair<std::string, std::string>> env = {}) {
    PtySession::Options options;
    // The name has no extension although the tests that call this write prog.bas. A test that
    // needs the full name on the command line builds its own options.
    options.args = {CORVANE_BINARY, "prog"};
    options.cwd = dir_.path();
    options.env = std::move(env);
    return session_.Start(options);
  }
  ::testing::AssertionResult WaitForStatusLine() {
    // The match is tied to column 6 of the top row, so the same word in a program's output or in
    // the text does not end the wait early.
    return session_.WaitFor(
        [](const PtySession& session) { return session.RowText(0).substr(6, 5) == "Line "; },
        "the status line");
  }

  TempDir dir_;
  PtySession session_;
};

TEST_F(ProgramsEndToEnd, ExampleCompilerPutsTheCursorOnTheFailingLine) {
  if (access("/usr/bin/yabasic", X_OK) != 0) GTEST_SKIP() << "yabasic is not installed";
  std::filesystem::copy_file(CORVANE_EXAMPLES_DIR "/PB.COM", dir_ / "PB.COM");
  dir_.Write("prog.bas", "10 print \"a\"\r\n20 print \"b\"\r\n30 prnt \"c\" 5\r\n40 end\r\n");
  ASSERT_TRUE(Start());
  ASSERT_TRUE(WaitForStatusLine());
  session_.Send(kF9);
  ASSERT_TRUE(session_.WaitFor(kPressAnyKey));
  EXPECT_TRUE(session_.ScreenContains("Line 3: syntax error"));
  session_.Send("x");
  ASSERT_TRUE(WaitForStatusLine());
  ASSERT_TRUE(session_.WaitFor(
      [](const PtySession& session) {
        return session.CursorPos() == CursorPosition{3, 0};
      },
      "the cursor at the start of line 3"));
  EXPECT_NE(session_.RowText(0).find("Line 3 "), std::string::npos);

  // Mended, the program compiles into a program of the file's name.
  session_.Send(
      "\x19"
      "30 print \"c\"\r");  // ^Y deletes the line
  session_.Send(kF9);
  ASSERT_TRUE(session_.WaitFor(kPressAnyKey));
  EXPECT_TRUE(session_.ScreenContains("No errors"));
  session_.Send("x");
  ASSERT_TRUE(WaitForStatusLine());
  session_.Send("\x0b\x11");  // ^K^Q
  EXPECT_EQ(session_.WaitExit(), ExitStatus::Code(0));
  EXPECT_TRUE(dir_.Exists("prog.com")) << "the NAME.COM that F7 sends";
}

// The README's round trip with the two examples: F9 compiles Hello.bas into Hello.com, F7 sends
// that file to the directory that stands for the pocket computer, F8 receives the source from
// it and edits it. The help screen names the file F7 sends, before and after the receive.
TEST_F(ProgramsEndToEnd, ExampleCompilerAndTransferProgramMakeTheWholeLoop) {
  if (access("/usr/bin/yabasic", X_OK) != 0) GTEST_SKIP() << "yabasic is not installed";
  for (const char* example : {"PB.COM", "FT.COM"})
    std::filesystem::copy_file(std::string(CORVANE_EXAMPLES_DIR) + "/" + example, dir_ / example);
  TempDir pocket;
  dir_.Write("Hello.bas", "10 print \"hello\"\r\n");
  PtySession::Options options;
  options.args = {CORVANE_BINARY, "hello"};
  options.cwd = dir_.path();
  options.env = {{"POCKET_DIR", pocket.path()}};
  ASSERT_TRUE(session_.Start(options));
  ASSERT_TRUE(WaitForStatusLine());
  const auto help_names_the_sent_file = [this] {
    session_.Send(kF1);
    const bool shown = session_.WaitFor("F7   - Send Hello.com to Portfolio");
    session_.Send("x");
    return shown && WaitForStatusLine();
  };
  EXPECT_TRUE(help_names_the_sent_file());

  session_.Send(kF9);
  ASSERT_TRUE(session_.WaitFor(kPressAnyKey));
  EXPECT_TRUE(session_.ScreenContains("No errors: Hello.com")) << session_.Dump();
  session_.Send("x");
  ASSERT_TRUE(WaitForStatusLine());

  session_.Send(kF7);
  ASSERT_TRUE(session_.WaitFor(kPressAnyKey));
  EXPECT_TRUE(session_.ScreenContains("Transmitting: Hello.com"));
  EXPECT_TRUE(session_.ScreenContains("Sent Hello.com to " + pocket.path())) << session_.Dump();
  EXPECT_FALSE(session_.ScreenContains("DOS Error"));
  session_.Send("x");
  ASSERT_TRUE(WaitForStatusLine());
  ASSERT_TRUE(pocket.Exists("Hello.com"));
  EXPECT_EQ(pocket.Read("Hello.com"), dir_.Read("Hello.com"));

  // Changed on the pocket computer (its own spelling of the name), then received.
  pocket.Write("HELLO.BAS", "10 print \"from the pocket\"\r\n");
  session_.Send(kF8);
  ASSERT_TRUE(session_.WaitFor(kPressAnyKey));
  EXPECT_TRUE(session_.ScreenContains("Receiving: Hello.bas"));
  EXPECT_TRUE(session_.ScreenContains("Received Hello.bas from " + pocket.path()))
      << session_.Dump();
  session_.Send("x");
  ASSERT_TRUE(WaitForStatusLine());
  EXPECT_TRUE(session_.WaitFor("10 print \"from the pocket\""));
  EXPECT_EQ(dir_.Read("Hello.bas"), "10 print \"from the pocket\"\r\n");
  EXPECT_TRUE(help_names_the_sent_file());

  session_.Send("\x0b\x11");  // ^K^Q
  EXPECT_EQ(session_.WaitExit(), ExitStatus::Code(0));
  EXPECT_FALSE(dir_.Exists("hello.com")) << "one compiled program, spelled as F7 sends it";
}

// A script the editor runs finds corvane-call by its name, from the editor's own directory,
// though it is not installed and the PATH does not name that directory.
TEST_F(ProgramsEndToEnd, AScriptFindsCorvaneCallBesideTheEditor) {
  dir_.Write("prog.bas", "10 END\r\n");
  dir_.Write("PB.COM",
             "#!/bin/sh\ncorvane-call version > called.txt 2>&1\necho \"exit $?\" >> called.txt\n");
  chmod((dir_ / "PB.COM").c_str(), 0755);
  ASSERT_TRUE(Start({{"PATH", "/usr/bin:/bin"}}));
  ASSERT_TRUE(WaitForStatusLine());
  session_.Send(kF9);
  ASSERT_TRUE(session_.WaitFor(kPressAnyKey));
  session_.Send("x");
  ASSERT_TRUE(WaitForStatusLine());
  session_.Send("\x0b\x11");  // ^K^Q
  EXPECT_EQ(session_.WaitExit(), ExitStatus::Code(0));
  EXPECT_EQ(dir_.Read("called.txt"), std::string(CORVANE_VERSION) + "\nexit 0\n");
}

// A DOS compiler on the DOS machine: it reports the first line holding a "!".
TEST_F(ProgramsEndToEnd, DosCompilerPutsTheCursorOnTheMarkedLine) {
  std::filesystem::copy_file(DOS_PROGRAMS_DIR "/PBLINE.COM", dir_ / "PB.COM");
  dir_.Write("prog.bas", "10 A\r\n20 B\r\n30 C\r\n40 D !\r\n50 E\r\n");
  // Start() would pass "prog"; this run names the file with its extension.
  PtySession::Options options;
  options.args = {CORVANE_BINARY, "prog.bas"};
  options.cwd = dir_.path();
  ASSERT_TRUE(session_.Start(options));
  ASSERT_TRUE(WaitForStatusLine());
  session_.Send(kF9);
  ASSERT_TRUE(session_.WaitFor(kPressAnyKey));
  EXPECT_TRUE(session_.ScreenContains("Line 4: marked line"));
  session_.Send("x");
  ASSERT_TRUE(session_.WaitFor(
      [](const PtySession& session) {
        return session.CursorPos() == CursorPosition{4, 0};
      },
      "the cursor at the start of line 4"));
  session_.Send("\x0b\x11");  // ^K^Q
  EXPECT_EQ(session_.WaitExit(), ExitStatus::Code(0));
}

TEST_F(ProgramsEndToEnd, CommandShellModesStayInTheEmulator) {
  dir_.Write("prog.bas", "10 END\r\n");
  dir_.Write("shell.sh",
             "#!/bin/sh\n"
             "printf '\\033[?1049h\\033[?1000h\\033[?25l\\033[5;10r\\033[HIN THE SHELL\\n'\n"
             "read line\n");
  chmod((dir_ / "shell.sh").c_str(), 0755);
  ASSERT_TRUE(Start({{"COMSPEC", dir_ / "shell.sh"}}));
  ASSERT_TRUE(WaitForStatusLine());
  const std::size_t mark = session_.Mark();
  session_.Send(kF3);
  ASSERT_TRUE(session_.WaitFor("IN THE SHELL"));
  session_.Send("exit\r");
  ASSERT_TRUE(session_.WaitFor(kPressAnyKey));
  session_.Send("x");
  ASSERT_TRUE(WaitForStatusLine());
  EXPECT_TRUE(session_.alternate_screen()) << "the editor's own; the child's stayed inside";
  EXPECT_TRUE(session_.cursor_visible());
  const std::string_view written = session_.OutputSince(mark);
  for (std::string_view mode : {"\x1b[?1049h", "\x1b[?1000h", "\x1b[5;10r"})
    EXPECT_EQ(written.find(mode), std::string_view::npos) << "the child's mode reached the tty";
  EXPECT_EQ(session_.RowText(1).substr(0, 7), "10 END ");
  session_.Send("\x0b\x11");
  EXPECT_EQ(session_.WaitExit(), ExitStatus::Code(0));
}

// Ended: gone, or a zombie until its new parent reaps it.
bool ProcessEnded(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  return !std::getline(stat, line) || line.find(") Z") != std::string::npos;
}

// A hang-up or a termination of the editor while a host program runs from F9 or F3 ends the
// program and what it started on its terminal, also a process that ignores both signals. What
// the program detached on purpose keeps running: a process in a session of its own (setsid), or
// one that let go of the terminal (nohup) when nothing else holds it, as after the program's own
// end.
TEST_F(ProgramsEndToEnd, AnEndingSignalEndsTheHostProgramAndWhatHoldsItsTerminal) {
  // The detached process is settled (its own session, its descriptors) once it runs sleep.
  const std::string settled =
      "until case $(readlink /proc/$!/exe) in */sleep) true;; *) false;; esac; do sleep 0.01; "
      "done\n";
  const std::string keeper_script =
      "#!/bin/sh\n"
      "trap '' HUP TERM\n"
      "sleep 1000 &\n"
      "echo $! > kept.pid\n"
      "setsid sleep 1000 </dev/null >/dev/null 2>&1 &\n" +
      settled +
      "echo $! > detached.pid\n"
      "echo started\n"
      "wait\n";
  const std::string nohup_script =
      "#!/bin/sh\n"
      "nohup sleep 1000 >/dev/null 2>&1 &\n" +
      settled +
      "echo $! > detached.pid\n"
      "echo started\n"
      "wait\n";
  struct Case {
    bool shell;  // F3, else F9
    int signal;
    const std::string& script;
  };
  const Case cases[] = {{false, SIGHUP, keeper_script},
                        {false, SIGTERM, keeper_script},
                        {true, SIGHUP, keeper_script},
                        {true, SIGTERM, keeper_script},
                        {false, SIGHUP, nohup_script}};
  for (const Case& c : cases) {
    const bool keeper = &c.script == &keeper_script;
    SCOPED_TRACE(std::string(c.shell ? "F3, " : "F9, ") + strsignal(c.signal) +
                 (keeper ? ", a process that ignores both" : ", nohup"));
    TempDir dir;
    dir.Write("prog.bas", "10 END\r\n");
    dir.Write("run.sh", c.script);
    chmod((dir / "run.sh").c_str(), 0755);
    std::filesystem::copy_file(dir / "run.sh", dir / "PB.COM");
    PtySession session;
    PtySession::Options options;
    options.args = {CORVANE_BINARY, "prog"};
    options.cwd = dir.path();
    options.env = {{"COMSPEC", dir / "run.sh"}};
    ASSERT_TRUE(session.Start(options));
    ASSERT_TRUE(session.WaitFor("10 END"));
    session.Send(c.shell ? kF3 : kF9);
    ASSERT_TRUE(session.WaitFor("started"));
    const pid_t kept = keeper ? std::stoi(dir.Read("kept.pid")) : 0;
    const pid_t detached = std::stoi(dir.Read("detached.pid"));
    ASSERT_TRUE(session.Kill(c.signal));
    EXPECT_EQ(session.WaitExit(), ExitStatus::Signal(c.signal));
    if (keeper) {
      for (int i = 0; i < 100 && !ProcessEnded(kept); ++i) usleep(10000);
      EXPECT_TRUE(ProcessEnded(kept)) << "the process that holds the terminal";
      kill(kept, SIGKILL);
    }
    EXPECT_FALSE(ProcessEnded(detached)) << "the detached process";
    kill(detached, SIGKILL);
  }
}

// An interactive shell run by F3 puts each job in a process group of its own: a background job
// that ignores the hang-up and the termination is ended with the shell when the editor is hung
// up.
TEST_F(ProgramsEndToEnd, AHangUpEndsTheJobsOfTheCommandShell) {
  if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "bash is not installed";
  TempDir home;
  dir_.Write("prog.bas", "10 END\r\n");
  ASSERT_TRUE(Start({{"COMSPEC", "/bin/bash"}, {"HOME", home.path()}}));
  ASSERT_TRUE(session_.WaitFor("10 END"));
  session_.Send(kF3);
  ASSERT_TRUE(session_.WaitFor("Enter EXIT"));  // the line typed next waits for the shell
  session_.Send("(trap '' HUP TERM; exec sleep 1000) & echo $! > job.pid; echo started\r");
  ASSERT_TRUE(session_.WaitFor("started"));
  const pid_t job = std::stoi(dir_.Read("job.pid"));
  ASSERT_TRUE(session_.Kill(SIGHUP));
  EXPECT_EQ(session_.WaitExit(), ExitStatus::Signal(SIGHUP));
  for (int i = 0; i < 100 && !ProcessEnded(job); ++i) usleep(10000);
  EXPECT_TRUE(ProcessEnded(job));
  kill(job, SIGKILL);
}

}  // namespace
}  // namespace corvane::testing
