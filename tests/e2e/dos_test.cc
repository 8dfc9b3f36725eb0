// corvane-dos end to end: DOS programs run in a pseudo-terminal, their output on the rendered
// screen, keys typed into them, Ctrl-C, the exit code, and the terminal given back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "e2e/pty_session.h"
#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

class DosToolTest : public ::testing::Test {
 protected:
  ::testing::AssertionResult Start(std::vector<std::string> args, bool under_shell = false,
                                   std::vector<std::pair<std::string, std::string>> env = {}) {
    for (const char* program : {"HELLOC.COM", "CONSOLE.COM", "LOOP.COM"})
      std::filesystem::copy_file(std::string(DOS_PROGRAMS_DIR) + "/" + program,
                                 dir_.path() + "/" + program);
    PtySession::Options options;
    options.args = {CORVANE_DOS_BINARY};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.cwd = dir_.path();
    options.under_shell = under_shell;
    options.env = std::move(env);
    return session_.Start(options);
  }

  TempDir dir_;
  PtySession session_;
};

TEST_F(DosToolTest, RunsACProgramWithArgumentsAndItsExitCode) {
  ASSERT_TRUE(Start({"helloc", "alpha", "beta"}));  // .COM found for a name without extension
  EXPECT_TRUE(session_.WaitFor("argc=3 [alpha] [beta]"));
  EXPECT_TRUE(session_.WaitFor("read back: line 42"));
  EXPECT_EQ(session_.WaitExit(), ExitStatus::Code(4));
  EXPECT_TRUE(std::filesystem::exists(dir_.path() + "/out.txt"));
}

TEST_F(DosToolTest, TypedKeysReachTheProgram) {
  ASSERT_TRUE(Start({"CONSOLE.COM"}));
  ASSERT_TRUE(session_.WaitFor("name? "));
  session_.Send("bob\r");
  ASSERT_TRUE(session_.WaitFor("bob", kDefaultDeadline));
  session_.Send("q");
  EXPECT_EQ(session_.WaitExit(), ExitStatus::Code('q'));
}

TEST_F(DosToolTest, CtrlCThreeTimesStopsALoopAndTheTerminalIsRestored) {
  ASSERT_TRUE(Start({"LOOP.COM"}, true));
  ASSERT_TRUE(session_.WaitFor(
      [](const PtySession& session) { return session.output().find("\x1b[") != std::string::npos; },
      "the program's first frame"));
  session_.Send("\x03\x03\x03");
  EXPECT_EQ(session_.WaitExit(), ExitStatus::Code(130));
  EXPECT_TRUE(session_.ScreenContains("^C"));
  EXPECT_TRUE(SameTtyModes(session_.initial_tty_modes(), session_.TtyModes()));
}

TEST_F(DosToolTest, TheServicesAnswerAProgramRunWithoutTheEditor) {
  std::filesystem::copy_file(std::string(DOS_PROGRAMS_DIR) + "/SVC61.COM",
                             dir_.path() + "/SVC61.COM");
  const std::string wav = dir_.path() + "/tones.wav";
  ASSERT_TRUE(Start({"SVC61.COM"}, false, {{"CORVANE_SOUND", "file:'" + wav + "',wav"}}));
  EXPECT_EQ(session_.WaitExit(), ExitStatus::Code(0));
  // ByteSetting stored 5 and gave it back, CursorMode 2: the services, not a bare return.
  EXPECT_THAT(dir_.Read("SVC61.TXT"), ::testing::StartsWith("0000\r\n0005\r\n0000\r\n0002\r\n"));
  // Its note and dial tones reached the sound device CORVANE_SOUND names (a header is 44 bytes).
  ASSERT_TRUE(std::filesystem::exists(wav));
  EXPECT_GT(std::filesystem::file_size(wav), 1000u);
}

// A trace or printer FIFO that no one reads is not waited for; a directory is refused with its
// reason before anything runs.
TEST_F(DosToolTest, OutputSettingsNeverStopTheRunAndAreCheckedFirst) {
  const std::string fifo = dir_.path() + "/trace.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_TRUE(Start({"helloc", "alpha"}, false, {{"CORVANE_DOS_TRACE", fifo}}));
  EXPECT_TRUE(session_.WaitFor("argc=2 [alpha]"));
  EXPECT_EQ(session_.WaitExit(), ExitStatus::Code(4));
  std::filesystem::remove(dir_.path() + "/out.txt");

  PtySession refused;
  PtySession::Options options;
  options.args = {CORVANE_DOS_BINARY, "HELLOC.COM"};
  options.cwd = dir_.path();
  options.env = {{"CORVANE_PRINTER", dir_.path()}};
  ASSERT_TRUE(refused.Start(options));
  EXPECT_EQ(refused.WaitExit(), ExitStatus::Code(127));
  EXPECT_THAT(refused.output(), ::testing::HasSubstr("corvane-dos: CORVANE_PRINTER=" + dir_.path() +
                                                     ": Is a directory"));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() + "/out.txt")) << "nothing ran";
}

TEST_F(DosToolTest, AMissingProgramIsReported) {
  ASSERT_TRUE(Start({"NOSUCH.COM"}));
  EXPECT_EQ(session_.WaitExit(), ExitStatus::Code(127));
  EXPECT_THAT(session_.output(), ::testing::HasSubstr("NOSUCH.COM: file not found"));
}

TEST_F(DosToolTest, AFileThatIsNoDosProgramIsNotRun) {
  dir_.Write("hello.c", "int main(void) { return 0; }\n");
  ASSERT_TRUE(Start({"hello.c"}));
  EXPECT_EQ(session_.WaitExit(), ExitStatus::Code(127));
  EXPECT_THAT(session_.output(), ::testing::HasSubstr("hello.c: not a DOS program"));
}

}  // namespace
}  // namespace corvane::testing
