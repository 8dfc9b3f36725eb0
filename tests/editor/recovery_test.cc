// Recovery files: where they go and what they hold.
#include "editor/recovery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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
  testing::TempDir temp;
};

TEST_F(RecoveryTest, GoesBesideTheFileWithTheEndByte) {
  PrepareRecovery(dir / "prog.bas", home.path(), temp.path());
  const char* path = WriteRecoveryFile();
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(std::string(path), dir / "prog.bas.save");
  EXPECT_EQ(dir.Read("prog.bas.save"), std::string("10 END\r\n\0", 9))
      << "a text never run keeps its NUL end byte, as a save would write it";
}

TEST_F(RecoveryTest, FallsBackToTheHomeDirectory) {
  PrepareRecovery(dir / "gone/prog.bas", home.path(), temp.path());
  const char* path = WriteRecoveryFile();
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(std::string(path), home / "prog.bas.save");
  EXPECT_TRUE(home.Exists("prog.bas.save"));
}

// When neither the file's directory nor the home directory takes it, the directory for
// temporary files does, with the same care: never over a file that is there, mode 0600.
TEST_F(RecoveryTest, FallsBackToTheTemporaryDirectory) {
  temp.Write("prog.bas.save", "someone else's");
  PrepareRecovery(dir / "gone/prog.bas", dir / "gone/too", temp.path());
  const char* path = WriteRecoveryFile();
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(std::string(path), temp / "prog.bas.save.1");
  EXPECT_EQ(temp.Read("prog.bas.save"), "someone else's");
  EXPECT_EQ(temp.Read("prog.bas.save.1"), std::string("10 END\r\n\0", 9));
  struct stat info {};
  ASSERT_EQ(stat(path, &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(RecoveryTest, FailingEverywhereLeavesNothing) {
  PrepareRecovery(dir / "gone/prog.bas", dir / "gone/too", dir / "gone/either");
  EXPECT_EQ(WriteRecoveryFile(), nullptr);
}

TEST_F(RecoveryTest, NeededOnlyWhenModified) { EXPECT_FALSE(RecoveryNeeded()); }

}  // namespace
}  // namespace corvane
