// ^K^S in the shell: saved as ^K^D saves, the editor back in the same place; the undo history
// across saves and the runs of the tools, emptied when F8 loads the received file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "shell/shell.h"
#include "support/machine_fixture.h"

namespace corvane {
namespace {

using testing::MachineTest;
using testing::RowText;
namespace keys = testing::keys;

constexpr std::uint16_t kSaveAndGoOn[] = {keys::Ctrl('K'), keys::Ctrl('S')};
constexpr std::uint16_t kUndo = keys::Ctrl('U');

class SaveAndGoOnTest : public MachineTest {
 protected:
  void SetUp() override {
    dir.Write("prog.bas", "10 A\r\n20 B\r\n30 C\r\n");
    setenv("HOME", home.path().c_str(), 1);
    unsetenv("COMSPEC");
  }
  void Script(std::string_view name, std::string_view body) {
    dir.Write(name, "#!/bin/sh\n" + std::string(body));
    chmod((dir / name).c_str(), 0755);
  }
  void SaveAndGoOn() { frontend.Keys({kSaveAndGoOn[0], kSaveAndGoOn[1]}); }
  // Quits with ^K^Q, answering n if the text is offered for saving; true when it was.
  bool QuitWasAsked() {
    bool asked = false;
    frontend.on_wait = [&](const Screen& screen, int wait_ms) {
      if (wait_ms >= 0 || asked || !RowText(screen, 24).starts_with("File modified. Save it?"))
        return;
      asked = true;
      frontend.Keys({'n'});
    };
    frontend.Keys({keys::Ctrl('K'), keys::Ctrl('Q')});
    EXPECT_EQ(RunShell(machine, {"prog"}), 0);
    frontend.on_wait = nullptr;
    return asked;
  }
  testing::TempDir home;
};

TEST_F(SaveAndGoOnTest, SavesWithABackupAndComesBackToTheSamePlace) {
  // A block marked on line 1, a marker at the end of line 3, the cursor beyond the end of
  // line 2.
  frontend.Keys({keys::Ctrl('K'), keys::Ctrl('B'), keys::kEnd, keys::Ctrl('K'), keys::Ctrl('K'),
                 keys::kDown, keys::kDown, keys::Ctrl('K'), '0', keys::kUp, keys::kEnd,
                 keys::kRight, keys::kRight});
  frontend.Type("x");
  SaveAndGoOn();
  std::string status;
  frontend.on_wait = [&](const Screen& screen, int wait_ms) {
    if (wait_ms < 0 && frontend.pending() == 8) status = RowText(screen, 0);
  };
  // Typed where the cursor stood, then the block copied to the marker.
  frontend.Type("y");
  frontend.Keys(
      {keys::Ctrl('Q'), '0', keys::Ctrl('K'), keys::Ctrl('C'), keys::Ctrl('K'), keys::Ctrl('D')});
  EXPECT_EQ(RunShell(machine, {"prog"}), 0);
  EXPECT_EQ(status.substr(6, 15), "Line 2    Col 8");
  EXPECT_EQ(dir.Read("prog.bak"), std::string("10 A\r\n20 B  x\r\n30 C\r\n\x1A"));
  EXPECT_EQ(dir.Read("prog.bas"), std::string("10 A\r\n20 B  xy\r\n30 C10 A\r\n\x1A"));
}

TEST_F(SaveAndGoOnTest, AfterTheSaveNothingIsAskedUntilTheTextChanges) {
  frontend.Type("x");
  SaveAndGoOn();
  EXPECT_FALSE(QuitWasAsked());
  EXPECT_EQ(dir.Read("prog.bas"), std::string("x10 A\r\n20 B\r\n30 C\r\n\x1A"));

  // An undo behind the save makes the text differ from the file again; a redo makes it the
  // same.
  frontend.Type("y");
  SaveAndGoOn();
  frontend.Keys({kUndo});
  EXPECT_TRUE(QuitWasAsked());
  EXPECT_EQ(dir.Read("prog.bas"), std::string("yx10 A\r\n20 B\r\n30 C\r\n\x1A"));
  frontend.Type("z");
  SaveAndGoOn();
  frontend.Keys({kUndo, keys::Ctrl('^')});
  EXPECT_FALSE(QuitWasAsked());
}

TEST_F(SaveAndGoOnTest, AFailedSaveIsReportedAsForCtrlKD) {
  frontend.Type("new ");
  frontend.on_wait = [this, swapped = false](const Screen&, int) mutable {
    if (swapped || frontend.pending() != 2) return;
    std::filesystem::remove(dir / "prog.bas");
    std::filesystem::create_directory(dir / "prog.bas");
    swapped = true;
  };
  SaveAndGoOn();
  EXPECT_EQ(RunShell(machine, {"prog"}), 1);
  EXPECT_EQ(RowText(machine.screen, 23).substr(0, 40), "Unable to create output file C:\\PROG.BAS");
  EXPECT_EQ(dir.Read("prog.bas.save"), std::string("new 10 A\r\n20 B\r\n30 C\r\n\x1A"));
}

TEST_F(SaveAndGoOnTest, TheHistoryOutlivesACompileAndGoesWithAReceivedFile) {
  Script("PB.COM", "exit 0\n");
  // Typed, compiled (which saves), undone: the text is the loaded one again.
  frontend.Type("x");
  frontend.Keys({keys::F(9), ' ', kUndo, keys::Ctrl('K'), keys::Ctrl('D')});
  EXPECT_EQ(RunShell(machine, {"prog"}), 0);
  EXPECT_EQ(dir.Read("prog.bas"), std::string("10 A\r\n20 B\r\n30 C\r\n\x1A"));

  // A received file starts a history of its own: nothing to undo.
  Script("FT.COM", "printf '10 NEW\\r\\n' > \"$2\"\n");
  frontend.Type("x");
  frontend.Keys({keys::F(8), ' ', kUndo, keys::Ctrl('K'), keys::Ctrl('D')});
  EXPECT_EQ(RunShell(machine, {"prog"}), 0);
  EXPECT_EQ(dir.Read("prog.bas"), std::string("10 NEW\r\n\x1A"));
}

}  // namespace
}  // namespace corvane
