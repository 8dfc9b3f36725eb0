// Recovery files: where they go and what they hold.
#include "editor/recovery.h"

#include <gtest/gtest.h>

#include "editor/host.h"
#include "support/machine_fixture.h"

namespace corvane {
namespace {

constexpr std::uint8_t kNoExitKeys[] = {0};

class RecoveryTest : public testing::MachineTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(InitEditor(control, machine, 64000, 1, 1, 80, 25, true, 9, ".BAS", kNoExitKeys,
                         nullptr, ColourSettings{}),
              0);
    dir.Write("prog.bas", "10 END\r\n");
    ASSERT_EQ(LoadTextFile(control, "prog"), 0);
  }
  void TearDown() override { ReleaseEditor(control); }
  EditorControl control{};
  testing::TempDir home;
};

TEST_F(RecoveryTest, GoesBesideTheFileWithTheEndByte) {
  PrepareRecovery(dir / "prog.bas", home.path());
  const char* path = WriteRecoveryFile();
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(std::string(path), dir / "prog.bas.save");
  EXPECT_EQ(dir.Read("prog.bas.save"), std::string("10 END\r\n\0", 9))
      << "a text never run keeps its NUL end byte, as a save would write it";
}

TEST_F(RecoveryTest, FallsBackToTheHomeDirectory) {
  PrepareRecovery(dir / "gone/prog.bas", home.path());
  const char* path = WriteRecoveryFile();
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(std::string(path), home / "prog.bas.save");
  EXPECT_TRUE(home.Exists("prog.bas.save"));
}

TEST_F(RecoveryTest, FailingEverywhereLeavesNothing) {
  PrepareRecovery(dir / "gone/prog.bas", dir / "gone/too");
  EXPECT_EQ(WriteRecoveryFile(), nullptr);
}

TEST_F(RecoveryTest, NeededOnlyWhenModified) { EXPECT_FALSE(RecoveryNeeded()); }

}  // namespace
}  // namespace corvane
