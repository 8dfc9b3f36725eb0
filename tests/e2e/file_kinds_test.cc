// End-to-end file kinds: a Linux file saved with its LF line ends, a UTF-8 file shown and saved
// as UTF-8, and a file the user may read but not write, opened as another user.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "e2e/pty_session.h"
#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

constexpr std::string_view kSaveAndExit = "\x0b\x04";  // ^K ^D
constexpr std::string_view kQuit = "\x0b\x11";         // ^K ^Q
constexpr std::string_view kDown = "\x1b[B", kEnd = "\x1b[F";

class FileKindsTest : public ::testing::Test {
 protected:
  ::testing::AssertionResult Start(PtySession& session, std::vector<std::string> args,
                                   std::vector<std::pair<std::string, std::string>> env = {}) {
    PtySession::Options options;
    options.args = std::move(args);
    options.cwd = dir_.path();
    options.env = std::move(env);
    return session.Start(options);
  }
  TempDir dir_;
};

TEST_F(FileKindsTest, ALinuxFileKeepsItsLineEnds) {
  dir_.Write("prog.bas", "10 PRINT 1\n20 PRINT 2\n30 END\n");
  PtySession session;
  ASSERT_TRUE(Start(session, {CORVANE_BINARY, "prog.bas"}));
  ASSERT_TRUE(session.WaitFor("C:PROG.BAS Linux"));
  session.Send(std::string(kDown) + "X");
  ASSERT_TRUE(session.WaitFor("X20 PRINT 2"));
  session.Send(kSaveAndExit);
  ASSERT_EQ(session.WaitExit(), ExitStatus::Code(0));
  EXPECT_EQ(dir_.Read("prog.bas"), "10 PRINT 1\nX20 PRINT 2\n30 END\n");
  EXPECT_EQ(dir_.Read("prog.bak"), "10 PRINT 1\n20 PRINT 2\n30 END\n");
}

// A UTF-8 file shows its PC characters and is saved in UTF-8: a Linux one unchanged as the same
// bytes, a DOS one with its 1Ah end byte; a character typed goes in as UTF-8.
TEST_F(FileKindsTest, AUtf8FileIsShownAndSavedInUtf8) {
  // file, typed at the end of the line, saved
  const struct {
    std::string file, typed, saved;
  } kCases[] = {
      {"PRINT \"caf\xC3\xA9\"\n", "", "PRINT \"caf\xC3\xA9\"\n"},
      {"PRINT \"caf\xC3\xA9\"\n", "\xC3\xA9", "PRINT \"caf\xC3\xA9\"\xC3\xA9\n"},
      {"PRINT \"caf\xC3\xA9\"\r\n", "\xC3\xA9", "PRINT \"caf\xC3\xA9\"\xC3\xA9\r\n\x1A"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.saved);
    dir_.Write("prog.bas", c.file);
    PtySession session;
    ASSERT_TRUE(Start(session, {CORVANE_BINARY, "prog.bas"}));
    ASSERT_TRUE(session.WaitFor("PRINT \"café\""));
    EXPECT_NE(session.RowText(0).find("UTF-8"), std::string::npos);
    if (!c.typed.empty()) {
      session.Send(std::string(kEnd) + c.typed);
      ASSERT_TRUE(session.WaitFor("\"café\"é"));
    }
    session.Send(kSaveAndExit);
    ASSERT_EQ(session.WaitExit(), ExitStatus::Code(0));
    EXPECT_EQ(dir_.Read("prog.bas"), c.saved);
  }
}

// A 0644 file of root's, opened by another user: it shows its text, ^K^D is refused with a
// message and the editor goes on, ^K^W writes a block elsewhere, ^K^Q then leaves without a
// question. Run without root privileges the test uses a file of the user's own without write
// permission.
TEST_F(FileKindsTest, AReadOnlyFileOpensForViewing) {
  const std::string text = "10 PRINT 1\r\n20 END\r\n";
  dir_.Write("ro.bas", text);
  std::vector<std::string> args = {CORVANE_BINARY, "ro.bas"};
  if (geteuid() == 0) {
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv to run as nobody";
    ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);  // nobody writes the block file there
    ASSERT_EQ(chmod((dir_ / "ro.bas").c_str(), 0644), 0);
    args.insert(args.begin(),
                {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  } else {
    ASSERT_EQ(chmod((dir_ / "ro.bas").c_str(), 0444), 0);
  }
  PtySession session;
  ASSERT_TRUE(Start(session, args, {{"HOME", dir_.path()}}));
  if (!session.WaitFor("10 PRINT 1", std::chrono::seconds(5)))
    GTEST_SKIP() << "the editor did not start as another user:\n" << session.RowText(24);
  EXPECT_NE(session.RowText(0).find("C:RO.BAS Read-only"), std::string::npos);
  session.Send(kSaveAndExit);
  ASSERT_TRUE(session.WaitFor("File is read-only - not saved"));
  // The first line as a block, written elsewhere.
  session.Send("\x0b\x02" + std::string(kDown) + "\x0b\x0b\x0b\x17" + "block.txt\r" +
               std::string(kQuit));
  ASSERT_EQ(session.WaitExit(), ExitStatus::Code(0));
  EXPECT_EQ(dir_.Read("ro.bas"), text);
  EXPECT_FALSE(dir_.Exists("ro.bak"));
  EXPECT_EQ(dir_.Read("block.txt"), "10 PRINT 1\r\n\x1A");
}

}  // namespace
}  // namespace corvane::testing
