// The service socket of the real editor: where it lies, and that it goes on every way out.
#include <signal.h>
#include <sys/stat.h>

#include <string>

#include "e2e/pty_session.h"
#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

// Starts the real editor in a temporary directory that is also its runtime directory, and checks
// the socket it makes there under corvane/ with its process id as the name. EditorIn sets up that
// directory, and each test waits for the editor's screen before it looks or types. The removal of
// the socket is judged after the exit. The last test has the editor run a script that asks the
// user through the services.
bool Exists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a dangling link counts as existing too.
  return lstat(path.c_str(), &st) == 0;
}

PtySession::Options EditorIn(const TempDir& dir) {
  PtySession::Options options;
  options.args = {CORVANE_BINARY, "prog.bas"};
  options.cwd = dir.path();
  options.env = {{"XDG_RUNTIME_DIR", dir.path()}};
  return options;
}

// The parameter is the signal that ends the editor; 0 stands for leaving by keys.
class ServiceSocketEndToEnd : public ::testing::TestWithParam<int> {};

TEST_P(ServiceSocketEndToEnd, TheSocketLiesInThePrivateDirectoryAndGoesAtTheEnd) {
  const int signal = GetParam();
  TempDir dir;
  PtySession session;
  ASSERT_TRUE(session.Start(EditorIn(dir)));
  ASSERT_TRUE(session.WaitFor("New File"));
  const pid_t pid = session.ProgramPid();
  const std::string socket = dir.path() + "/corvane/" + std::to_string(pid);
  struct stat st {};
  ASSERT_EQ(lstat(socket.c_str(), &st), 0) << socket;
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  if (signal == 0)
    session.Send("\x0b\x11");  // ^K^Q: end without a change to save
  else
    ASSERT_TRUE(session.Kill(signal));
  // Any status will do here, but the exit must come before the check that the socket is gone.
  ASSERT_TRUE(session.WaitExit().has_value());
  EXPECT_FALSE(Exists(socket));
}

INSTANTIATE_TEST_SUITE_P(WaysOut, ServiceSocketEndToEnd, ::testing::Values(0, SIGTERM, SIGHUP),
                         [](const auto& info) {
                           // Test names must be unique: a further signal needs its own branch
                           // here, or it would be called Sighup as well.
                           return info.param == 0         ? std::string("End")
                                  : info.param == SIGTERM ? std::string("Sigterm")
                                                          : std::string("Sighup");
                         });

// Another user (here: a mode) may hold the shared directory first; the services are then
// offered through a private directory of the editor's own, which goes at the end.
TEST(ServiceSocketEndToEndDirectory, AnOpenDirectoryIsNotUsedAndAPrivateOneServes) {
  TempDir dir;
  dir.MakeDir("corvane");
  chmod((dir / "corvane").c_str(), 0755);
  dir.MakeDir("tmp");
  dir.Write("prog.bas", "10 END\r\n");
  dir.Write("PB.COM", std::string("#!/bin/sh\n") +
                          "echo \"$CORVANE_SERVICES\" > where.txt\n" CORVANE_CALL_BINARY
                          " version > version.txt 2>&1\n");
  chmod((dir / "PB.COM").c_str(), 0755);
  PtySession session;
  PtySession::Options options = EditorIn(dir);
  options.env.emplace_back("TMPDIR", dir / "tmp");
  ASSERT_TRUE(session.Start(options));
  ASSERT_TRUE(session.WaitFor("10 END"));
  const pid_t pid = session.ProgramPid();
  EXPECT_FALSE(Exists(dir.path() + "/corvane/" + std::to_string(pid)));
  session.Send("\x1b[20~");  // F9
  ASSERT_TRUE(session.WaitFor("Press any key to return to editor"));
  const std::string where = dir.Read("where.txt");
  const std::string own = where.substr(0, where.rfind('/'));
  EXPECT_EQ(own.rfind(dir / "tmp/corvane-", 0), 0u) << where;
  EXPECT_EQ(where, own + "/" + std::to_string(pid) + "\n");
  EXPECT_EQ(dir.Read("version.txt").rfind("corvane-call: ", 0), std::string::npos)
      << dir.Read("version.txt");
  session.Send("x");
  ASSERT_TRUE(session.WaitFor("10 END"));
  session.Send("\x0b\x11");  // ^K^Q
  ASSERT_TRUE(session.WaitExit().has_value());
  EXPECT_FALSE(Exists(own));
}

// Where no private directory can be made either, the editor runs without the services and
// says so once the terminal is restored.
TEST(ServiceSocketEndToEndDirectory, ServicesThatCannotBeOfferedAreReported) {
  TempDir dir;
  dir.MakeDir("corvane");
  chmod((dir / "corvane").c_str(), 0755);
  PtySession session;
  PtySession::Options options = EditorIn(dir);
  options.env.emplace_back("TMPDIR", dir / "missing");
  ASSERT_TRUE(session.Start(options));
  ASSERT_TRUE(session.WaitFor("New File"));
  session.Send("\x0b\x11");  // ^K^Q
  ASSERT_TRUE(session.WaitExit().has_value());
  EXPECT_FALSE(session.alternate_screen());
  EXPECT_TRUE(session.ScreenContains("corvane: the services were not offered to host programs:"))
      << session.Dump();
}

// A host compiler script that asks through the services: the user answers in the real terminal
// and the script's output holds the answers.
TEST(ServiceSocketEndToEndCalls, AScriptStartedByF9AsksThroughTheServices) {
  TempDir dir;
  dir.Write("prog.bas", "10 END\r\n");
  // If the input call fails, the script ends with 3 before the pick list and answers.txt is not
  // written.
  dir.Write("PB.COM", std::string("#!/bin/sh\n") +
                          "name=$(" CORVANE_CALL_BINARY
                          " input --title Name --text abc) || exit 3\n"
                          "choice=$(" CORVANE_CALL_BINARY
                          " pick --title Port COM1 COM2 COM3)\n"
                          "echo \"name=$name choice=$choice\" > answers.txt\n");
  chmod((dir / "PB.COM").c_str(), 0755);
  PtySession session;
  PtySession::Options options = EditorIn(dir);
  options.args = {CORVANE_BINARY, "prog"};
  ASSERT_TRUE(session.Start(options));
  ASSERT_TRUE(session.WaitFor("10 END"));
  session.Send("\x1b[20~");  // F9
  ASSERT_TRUE(session.WaitFor(" Name "));
  session.Send("xyz\r");
  ASSERT_TRUE(session.WaitFor("COM3"));
  session.Send("\x1b[B\r");  // Down, Enter
  ASSERT_TRUE(session.WaitFor("Press any key to return to editor"));
  // The typed xyz follows the initial abc; Down moves from COM1 to COM2, which pick reports as its
  // index from 0 and its text.
  EXPECT_EQ(dir.Read("answers.txt"), "name=abcxyz choice=1 COM2\n");
  session.Send("x");
  ASSERT_TRUE(session.WaitFor("10 END"));
  session.Send("\x0b\x11");  // ^K^Q
  EXPECT_TRUE(session.WaitExit().has_value());
}

}  // namespace
}  // namespace corvane::testing
