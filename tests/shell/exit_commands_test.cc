// What the shell does with each exit key, and the recovery file after a failed save.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shell/shell.h"
#include "support/machine_fixture.h"

namespace corvane {
namespace {

using testing::MachineTest;
using testing::RowText;
namespace keys = testing::keys;

// Drives the whole shell with scripted keys against a temporary directory and checks the exit
// code, the files left behind and the last messages. A test queues its keys on the frontend, may
// hook on_wait, and then calls RunShell, directly or through Run. The hook runs while the shell
// waits and before the next key is taken, so frontend.pending() tells how far the script has come.
// HOME points to a second temporary directory, where a test can look for text recovered outside
// the file's own directory.
constexpr std::uint16_t kAltX = 0x2D00, kShiftF6 = 0x5900;

class ExitTest : public MachineTest {
 protected:
  void SetUp() override {
    dir.Write("prog.bas", "10 END\r\n");
    setenv("HOME", home.path().c_str(), 1);
  }
  int Run() { return RunShell(machine, {"prog"}); }
  // Rows count from 1 here and from 0 in RowText, so Row(25) reads index 24, the bottom row.
  std::string Row(int row) const { return RowText(machine.screen, row - 1); }
  // A save over an existing prog.bas leaves the former file as prog.bak, so the backup tells a
  // save from an exit without one.
  bool Saved() const { return dir.Exists("prog.bak"); }
  // Once the editor runs, a directory takes the file's place just before the two exit keys
  // are typed, so the save cannot create the file.
  void TakeTheFilesPlaceBeforeTheExitKeys() {
    // The flag lives inside the closure, hence mutable: several waits can see two keys pending,
    // and the swap must happen once.
    frontend.on_wait = [this, swapped = false](const Screen&, int) mutable {
      if (swapped || frontend.pending() != 2) return;
      std::filesystem::remove(dir / "prog.bas");
      std::filesystem::create_directory(dir / "prog.bas");
      swapped = true;
    };
  }
  testing::TempDir home;
};

TEST_F(ExitTest, EveryWayOutByCode) {
  struct Case {
    const char* name;
    std::vector<std::uint16_t> keys;
    bool modify;
    bool saved;
  } cases[] = {
      {"^K^D unmodified still saves", {keys::Ctrl('K'), keys::Ctrl('D')}, false, true},
      {"^K^D modified", {keys::Ctrl('K'), keys::Ctrl('D')}, true, true},
      {"^K^Q unmodified asks nothing", {keys::Ctrl('K'), keys::Ctrl('Q')}, false, false},
      {"^K^Q then Y", {keys::Ctrl('K'), keys::Ctrl('Q'), 'Y'}, true, true},
      {"^K^Q then y", {keys::Ctrl('K'), keys::Ctrl('Q'), 'y'}, true, true},
      {"^K^Q then n", {keys::Ctrl('K'), keys::Ctrl('Q'), 'n'}, true, false},
      {"^K^Q other keys ignored, then N",
       {keys::Ctrl('K'), keys::Ctrl('Q'), 'x', keys::kEnter, keys::kEscape, keys::F(1), 'N'},
       true,
       false},
      {"^K^Q Shift-F6 counts as Y", {keys::Ctrl('K'), keys::Ctrl('Q'), kShiftF6}, true, true},
      {"F2 unmodified", {keys::F(2)}, false, false},
      {"F2 modified", {keys::F(2)}, true, true},
      {"Alt-X unmodified", {kAltX}, false, false},
      {"Alt-X modified", {kAltX}, true, true},
  };
  for (const Case& c : cases) {
    // Saved() looks just for the backup, so one left by the previous case would pass for a save.
    std::filesystem::remove(dir / "prog.bak");
    dir.Write("prog.bas", "10 END\r\n");
    if (c.modify) frontend.Type("x");
    for (std::uint16_t key : c.keys) frontend.Keys({key});
    EXPECT_EQ(Run(), 0) << c.name;
    EXPECT_EQ(Saved(), c.saved) << c.name;
    // A save adds 0x1A at the end and the typed x lands at the start: a modified save gives x10
    // END, CR LF, 0x1A, while an exit without a save leaves the file byte for byte.
    EXPECT_EQ(dir.Read("prog.bas"),
              c.saved ? std::string(c.modify ? "x10 END\r\n\x1A" : "10 END\r\n\x1A") : "10 END\r\n")
        << c.name;
    EXPECT_EQ(frontend.pending(), 0u) << c.name;
    EXPECT_EQ(machine.screen.cursor_row(), 24) << c.name;
  }
}

TEST_F(ExitTest, QuestionShowsTheAnswer) {
  std::string question_row;
  frontend.Type("x");
  frontend.Keys({keys::Ctrl('K'), keys::Ctrl('Q'), 'z', 'n'});
  frontend.on_wait = [&](const Screen& screen, int) {
    // One key pending means z has been taken and n has not, so the row read here shows the
    // question still standing after a wrong key.
    if (frontend.pending() == 1) question_row = RowText(screen, 24);
  };
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(question_row.substr(0, 30), "File modified. Save it? (Y/N) ");
}

// A ^Z typed near the end of the text would end it when the file is loaded again: before the
// save the status row asks. N (or Esc) goes back to the editor with the cursor on the ^Z, where
// ^G takes it out; Y saves the text as it is.
TEST_F(ExitTest, ACtrlZThatWouldEndTheTextIsAskedAbout) {
  const std::uint16_t kCtrlK = keys::Ctrl('K'), kCtrlD = keys::Ctrl('D');
  const struct {
    const char* name;
    std::vector<std::uint16_t> answers;  // after the first exit keys
    std::string saved;
  } kCases[] = {
      {"N, then ^G and the save again", {'n', keys::Ctrl('G'), kCtrlK, kCtrlD}, "x10 END\r\n\x1A"},
      {"Esc, then ^G and the save again",
       {keys::kEscape, keys::Ctrl('G'), kCtrlK, kCtrlD},
       "x10 END\r\n\x1A"},
      {"other keys pass, then Y",
       {'x', keys::F(1), 'y'},
       "x\x1A"
       "10 END\r\n\x1A"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir / "prog.bak");
    dir.Write("prog.bas", "10 END\r\n");
    frontend.Type("x");
    frontend.Keys({keys::Ctrl('P'), keys::Ctrl('Z')});
    frontend.Keys({kAltX});
    const std::size_t pending_at_question = c.answers.size();
    for (std::uint16_t key : c.answers) frontend.Keys({key});
    std::string question;
    frontend.on_wait = [&](const Screen& screen, int) {
      if (frontend.pending() == pending_at_question) question = RowText(screen, 0);
    };
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(question.substr(0, 75),
              "A ^Z in line 1 would end the text when loaded again. Save anyway (Y/N)?    ");
    EXPECT_EQ(dir.Read("prog.bas"), c.saved);
    EXPECT_EQ(frontend.pending(), 0u);
  }
}

TEST_F(ExitTest, CompileScreenBeforeAnyCompileDoesNothing) {
  frontend.Keys({keys::F(5), keys::Ctrl('K'), keys::Ctrl('Q')});
  EXPECT_EQ(Run(), 0);
  EXPECT_FALSE(Saved());
}

TEST_F(ExitTest, HelpWaitsForTheSecondByteOfAnExtendedKey) {
  // Left arrives as a zero byte and a scan code; if help took just the first, the second could
  // reach the editor as text, and ^K^Q would then ask its question.
  frontend.Keys({keys::F(1), keys::kLeft, keys::Ctrl('K'), keys::Ctrl('Q')});
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(frontend.pending(), 0u);
}

TEST_F(ExitTest, FailedSaveKeepsTheTextInARecoveryFile) {
  frontend.Type("new ");
  TakeTheFilesPlaceBeforeTheExitKeys();
  frontend.Keys({keys::Ctrl('K'), keys::Ctrl('D')});
  std::string reason;
  EXPECT_EQ(RunShell(machine, {"prog"}, &reason), 1);
  EXPECT_EQ(reason, "C:\\PROG.BAS: Is a directory") << "the host's reason, for stderr";
  EXPECT_EQ(Row(24).substr(0, 40), "Unable to create output file C:\\PROG.BAS");
  const std::string kept = dir / "prog.bas.save";
  // 22 is the length of the fixed words, so the path has to fit in the remaining 58 columns of the
  // row.
  EXPECT_EQ(Row(25).substr(0, 22 + kept.size()), "The text was saved to " + kept);
  EXPECT_EQ(dir.Read("prog.bas.save"), std::string("new 10 END\r\n\x1A"));
  EXPECT_EQ(std::filesystem::status(kept).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// When neither the file nor any recovery file can be written, the program does not end: the
// message stays on row 25, and a key returns to the editor with the text, which a later save
// writes once the place is back.
TEST_F(ExitTest, AFailedSaveWithNowhereToRecoverGoesBackToTheText) {
  dir.MakeDir("sub");
  dir.Write("sub/prog.bas", "10 END\r\n");
  const testing::TempDir elsewhere;
  setenv("HOME", (elsewhere / "no-home").c_str(), 1);
  setenv("TMPDIR", (elsewhere / "no-temp").c_str(), 1);
  frontend.Type("x");
  frontend.Keys({keys::Ctrl('K'), keys::Ctrl('D'), keys::kLeft, keys::Ctrl('K'), keys::Ctrl('D')});
  std::vector<std::string> shown;
  frontend.on_wait = [&](const Screen& screen, int) {
    if (frontend.pending() == 5 && !dir.Exists("gone"))
      std::filesystem::rename(dir / "sub", dir / "gone");  // the directory goes away
    // Three keys are left, so the shell is waiting for the key that dismisses the message: Left
    // does that, and the last two save again.
    if (frontend.pending() == 3 && shown.empty()) {
      shown = {RowText(screen, 23), RowText(screen, 24)};
      std::filesystem::rename(dir / "gone", dir / "sub");  // and comes back
    }
  };
  const int code = RunShell(machine, {"sub\\prog"});
  // Cleared before the assertions, since a failing ASSERT returns at once and would leave TMPDIR
  // set for later tests.
  unsetenv("TMPDIR");
  EXPECT_EQ(code, 0);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].substr(0, 44), "Unable to create output file C:\\SUB\\PROG.BAS");
  EXPECT_EQ(shown[1].substr(0, 77),
            "No recovery file could be written either. Press a key to return to the editor");
  EXPECT_EQ(dir.Read("sub/prog.bas"), std::string("x10 END\r\n\x1A"));
  EXPECT_EQ(frontend.pending(), 0u);
}

TEST_F(ExitTest, RecoveryNeverOverwritesAnOlderOne) {
  dir.Write("prog.bas.save", "an older recovery");
  frontend.Type("a");
  TakeTheFilesPlaceBeforeTheExitKeys();
  frontend.Keys({keys::Ctrl('K'), keys::Ctrl('D')});
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(dir.Read("prog.bas.save"), "an older recovery");
  EXPECT_EQ(dir.Read("prog.bas.save.1"), std::string("a10 END\r\n\x1A"));
}

// A save into a directory that cannot be written: the text goes to the home directory. Root
// may write anywhere, so as root the scenario runs in a child that gives up its privileges.
TEST_F(ExitTest, SaveIntoAReadOnlyDirectoryKeepsTheTextAtHome) {
  constexpr uid_t kNobody = 65534;
  const bool root = geteuid() == 0;
  if (root) {
    // The child must own both directories: to take write permission from one and to write the text
    // into the other.
    ASSERT_EQ(chown(dir.path().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chown((dir / "prog.bas").c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chown(home.path().c_str(), kNobody, kNobody), 0);
  }
  frontend.Type("new ");
  frontend.Keys({keys::Ctrl('K'), keys::Ctrl('D')});
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The user id goes last, because without root the process may no longer change its groups.
    if (root && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
      _exit(99);
    if (chmod(dir.path().c_str(), 0555) != 0) _exit(98);
    // _exit skips the destructors and the test runner's exit work, which belong to the parent.
    _exit(Run());
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Write permission comes back before the assertions, so that an early return leaves a directory
  // that can be emptied.
  chmod(dir.path().c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 99) << "could not give up root";
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(home.Read("prog.bas.save"), std::string("new 10 END\r\n\x1A"));
  EXPECT_EQ(dir.Read("prog.bas"), "10 END\r\n") << "the file is as it was";
  EXPECT_FALSE(dir.Exists("prog.bas.save"));
}

}  // namespace
}  // namespace corvane
