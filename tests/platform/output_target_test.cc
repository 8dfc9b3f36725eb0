// The targets the output settings name: opened without waiting, and checked at start-up.
#include "platform/output_target.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "platform/printer.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using testing::TempDir;

// Runs body in a child process that is ended after 5 s: body's exit code, or -1 when it had to
// be ended because it waited.
int InChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(5);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(OutputTargetTest, AFifoThatNoOneReadsIsNotWaitedFor) {
  TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(InChild([&] { return OpenOutputTarget(fifo) < 0 && errno == ENXIO ? 0 : 1; }), 0);
  // The printer's job fails, and the next job tries again.
  EXPECT_EQ(InChild([&] {
              FilePrinter printer(fifo);
              std::uint32_t done = 0;
              if (printer.Write("a", 1, done) != dos::kWriteFault) return 1;
              printer.EndJob();
              return printer.Write("b", 1, done) == dos::kWriteFault ? 0 : 2;
            }),
            0);
}

TEST(OutputTargetTest, AFifoWithAReaderAndAFileTakeTheOutput) {
  TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const int fd = OpenOutputTarget(fifo);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "writes wait for the reader as usual";
  ASSERT_EQ(write(fd, "abc", 3), 3);
  char bytes[8] = {};
  EXPECT_EQ(read(reader, bytes, sizeof bytes), 3);
  EXPECT_EQ(std::string(bytes, 3), "abc");
  close(fd);
  close(reader);

  // A file is created when missing, and appended to.
  for (const char* part : {"x", "y"}) {
    const int file = OpenOutputTarget(dir / "out");
    ASSERT_GE(file, 0);
    ASSERT_EQ(write(file, part, 1), 1);
    close(file);
  }
  EXPECT_EQ(dir.Read("out"), "xy");
}

// A reader that goes away fails the writes after it; the signal it raises ends nothing.
TEST(OutputTargetTest, AFifoWhoseReaderHasGoneFailsTheWritesOnly) {
  TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(InChild([&] {
              const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
              FilePrinter printer(fifo);
              std::uint32_t done = 0;
              if (reader < 0 || printer.Write("a", 1, done) != dos::kOk) return 1;
              close(reader);
              if (printer.Write("b", 1, done) != dos::kWriteFault) return 2;
              sigset_t pending;
              sigpending(&pending);
              return sigismember(&pending, SIGPIPE) ? 3 : 0;
            }),
            0);
}

// The problem OutputTargetProblem names for each of names, as "NAME: reason", or "" when there
// is none.
std::vector<std::string> Problems(const TempDir& dir, const std::vector<std::string>& names) {
  std::vector<std::string> problems;
  for (const std::string& name : names) {
    const std::optional<std::string> problem = OutputTargetProblem(dir / name);
    problems.push_back(problem ? problem->substr(dir.path().size() + 1) : "");
  }
  return problems;
}

TEST(OutputTargetTest, ATargetThatCannotTakeOutputIsNamedWithItsReason) {
  TempDir dir;
  dir.MakeDir("directory");
  dir.Write("file", "");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(Problems(dir, {"directory", "missing/out", "file/out", "file", "new", "fifo"}),
            (std::vector<std::string>{"directory: Is a directory",
                                      "missing/out: No such file or directory",
                                      "file/out: Not a directory", "", "", ""}));
  EXPECT_FALSE(dir.Exists("new")) << "nothing is created";

  // A file and a directory that this user may not write.
  chmod(dir.path().c_str(), 0755);
  dir.Write("locked", "");
  chmod((dir / "locked").c_str(), 0444);
  dir.MakeDir("closed");
  chmod((dir / "closed").c_str(), 0555);
  const std::vector<std::string> expected = {"locked: Permission denied",
                                             "closed/new: Permission denied"};
  if (geteuid() != 0) {
    EXPECT_EQ(Problems(dir, {"locked", "closed/new"}), expected);
  } else {
    // Root may write them all; another user may not.
    EXPECT_EQ(InChild([&] {
                if (setgid(65534) != 0 || setuid(65534) != 0) return 10;
                return Problems(dir, {"locked", "closed/new"}) == expected ? 0 : 1;
              }),
              0);
  }
}

TEST(OutputTargetTest, TheSettingsAreNamedWithTheirProblems) {
  TempDir dir;
  setenv("CORVANE_PRINTER", dir.path().c_str(), 1);
  setenv("CORVANE_DOS_TRACE", "", 1);
  EXPECT_EQ(OutputSettingProblems(),
            std::vector<std::string>{"CORVANE_PRINTER=" + dir.path() + ": Is a directory"});
  setenv("CORVANE_PRINTER", (dir / "printer.out").c_str(), 1);
  setenv("CORVANE_DOS_TRACE", (dir / "missing/trace").c_str(), 1);
  EXPECT_EQ(OutputSettingProblems(),
            std::vector<std::string>{"CORVANE_DOS_TRACE=" + dir / "missing/trace" +
                                     ": No such file or directory"});
  unsetenv("CORVANE_PRINTER");
  unsetenv("CORVANE_DOS_TRACE");
  EXPECT_TRUE(OutputSettingProblems().empty());
}

}  // namespace
}  // namespace corvane
