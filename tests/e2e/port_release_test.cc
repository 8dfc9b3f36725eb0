// A serial device named for COM1 is given back on every way out: its settings as found and its
// exclusive hold, also when a signal ends corvane-dos (in a terminal or as a tool) or the editor
// during F7. One side of a pseudo-terminal pair stands in for the device.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "e2e/pty_session.h"
#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// The stand-in device: the test keeps both ends open, so the tty's settings outlive the run.
class FakeDevice {
 public:
  // If openpty fails, name_ stays empty, which is what the tests assert on first. The settings are
  // captured here, before a run can change them, so before_ is what GivenBack compares with.
  FakeDevice() {
    char name[128] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) == 0) name_ = name;
    if (slave_ >= 0) ::tcgetattr(slave_, &before_);
  }
  // A descriptor still at -1 was never opened and is skipped.
  ~FakeDevice() {
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
  }
  // A copy would close the same two descriptors a second time.
  FakeDevice(const FakeDevice&) = delete;
  FakeDevice& operator=(const FakeDevice&) = delete;

  const std::string& name() const { return name_; }
  // Asks through the slave end opened in the constructor, so an exclusive hold, which blocks new
  // opens, doesn't get in the way. A failed ioctl counts as not held.
  bool exclusive() const {
    int held = 0;
    return ::ioctl(slave_, TIOCGEXCL, &held) == 0 && held != 0;
  }
  // Waits until the run has the device: held exclusively, its line raw.
  bool WaitClaimed() const {
    const auto end = steady_clock::now() + kDefaultDeadline;
    while (steady_clock::now() < end) {
      if (exclusive()) return true;
      std::this_thread::sleep_for(milliseconds(10));
    }
    return false;
  }
  ::testing::AssertionResult GivenBack() const {
    // Meaningful only once the run has ended. The hold is checked before the modes, so a device
    // still held is reported as such even if its modes differ too.
    termios now{};
    if (::tcgetattr(slave_, &now) != 0) return ::testing::AssertionFailure() << "tcgetattr";
    if (exclusive()) return ::testing::AssertionFailure() << name_ << " is still held exclusively";
    return SameTtyModes(before_, now);
  }

 private:
  int master_ = -1, slave_ = -1;
  std::string name_;
  termios before_{};
};

class PortReleaseTest : public ::testing::TestWithParam<int> {
 protected:
  // Each test gets its own copy, so it can be started by its bare name from dir_ and renamed
  // freely.
  PortReleaseTest() {
    std::filesystem::copy_file(std::string(DOS_PROGRAMS_DIR) + "/LOOP.COM",
                               dir_.path() + "/LOOP.COM");
  }
  TempDir dir_;
  FakeDevice device_;
};

// Becomes the last part of the test name, as in Hangup for SIGHUP. Any value other than SIGHUP and
// SIGTERM is named Interrupt, so a fourth signal needs a branch here to keep the names unique.
std::string SignalName(const ::testing::TestParamInfo<int>& info) {
  return info.param == SIGHUP ? "Hangup" : info.param == SIGTERM ? "Termination" : "Interrupt";
}

TEST_P(PortReleaseTest, ASignalEndingCorvaneDosAsAToolGivesTheDeviceBack) {
  ASSERT_FALSE(device_.name().empty());
  const pid_t pid = fork();
  if (pid == 0) {
    // Standard input and output lead away from any terminal; standard error stays the test's own.
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    if (::chdir(dir_.path().c_str()) != 0) _exit(126);
    ::setenv("CORVANE_COM1", device_.name().c_str(), 1);
    ::execl(CORVANE_DOS_BINARY, CORVANE_DOS_BINARY, "LOOP.COM", static_cast<char*>(nullptr));
    // _exit keeps the forked child from running the test program's exit handlers or flushing its
    // copied buffers.
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  // Kept in a variable and asserted only after waitpid, so that a child which never claims the
  // device is still signalled and reaped.
  const bool claimed = device_.WaitClaimed();
  ::kill(pid, GetParam());
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(claimed);
  // Death by the signal itself is required: after SIGTERM, an ordinary exit with code 143 would
  // not match.
  EXPECT_EQ(ExitStatus::FromWaitStatus(status), ExitStatus::Signal(GetParam()));
  EXPECT_TRUE(device_.GivenBack());
}

TEST_P(PortReleaseTest, ASignalEndingCorvaneDosInATerminalGivesTheDeviceBack) {
  ASSERT_FALSE(device_.name().empty());
  PtySession session;
  PtySession::Options options;
  options.args = {CORVANE_DOS_BINARY, "LOOP.COM"};
  options.cwd = dir_.path();
  options.env = {{"CORVANE_COM1", device_.name()}};
  ASSERT_TRUE(session.Start(options));
  ASSERT_TRUE(device_.WaitClaimed());
  if (GetParam() == SIGHUP) {
    session.CloseTerminal();  // the window is closed
    // Closing the terminal sends no signal from the test itself, so only an end is required, not a
    // particular status.
    EXPECT_TRUE(session.WaitExit().has_value());
  } else {
    ASSERT_TRUE(session.Kill(GetParam()));
    EXPECT_EQ(session.WaitExit(), ExitStatus::Signal(GetParam()));
  }
  EXPECT_TRUE(device_.GivenBack());
}

TEST_P(PortReleaseTest, ASignalEndingTheEditorDuringF7GivesTheDeviceBack) {
  ASSERT_FALSE(device_.name().empty());
  // F7 runs FT.COM, so the looping program takes that name, and prog.com is there as the file to
  // send.
  std::filesystem::rename(dir_.path() + "/LOOP.COM", dir_.path() + "/FT.COM");
  dir_.Write("prog.bas", "10 END\r\n");
  dir_.Write("prog.com", "x");
  PtySession session;
  PtySession::Options options;
  options.args = {CORVANE_BINARY, "prog.bas"};
  options.cwd = dir_.path();
  options.env = {{"CORVANE_COM1", device_.name()}};
  ASSERT_TRUE(session.Start(options));
  ASSERT_TRUE(session.WaitFor("10 END"));
  session.Send("\x1b[18~");  // F7
  // The signal must arrive while the program holds the device; sent sooner, it would end the
  // editor with nothing to give back.
  ASSERT_TRUE(device_.WaitClaimed());
  if (GetParam() == SIGHUP) {
    session.CloseTerminal();
    EXPECT_TRUE(session.WaitExit().has_value());
  } else {
    ASSERT_TRUE(session.Kill(GetParam()));
    EXPECT_EQ(session.WaitExit(), ExitStatus::Signal(GetParam()));
  }
  EXPECT_TRUE(device_.GivenBack());
}

// Three signals across three tests make nine runs.
INSTANTIATE_TEST_SUITE_P(Signals, PortReleaseTest, ::testing::Values(SIGHUP, SIGTERM, SIGINT),
                         SignalName);

}  // namespace
}  // namespace corvane::testing
