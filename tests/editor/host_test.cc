// The host interface: set-up, full file names, loading, saving with backups, WriteAt.
#include "editor/host.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <type_traits>

#include "editor/run.h"
#include "support/machine_fixture.h"

namespace corvane {
namespace {

using testing::MachineTest;

// InitEditorFillsTheRecord compares ExitKeys with this array's address, so the record holds the
// pointer itself; at namespace scope the array outlives each fixture.
constexpr std::uint8_t kNoExitKeys[] = {0};

// Gives three sets of four attributes. The colour tests read the third: text starts in 0x1F, entry
// 2 is 0x71 and entry 3 is 0x04. Changing a value here means changing the cell and palette checks
// below.
ColourSettings StartupColours() {
  return ColourSettings{
      {0x0F, 0x07, 0x70, 0x70}, {0x0F, 0x07, 0x70, 0x70}, {0x1F, 0x0E, 0x71, 0x04}};
}

class HostTest : public MachineTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(InitEditor(control, machine, 64000, 1, 1, 80, 25, true, 9, ".BAS", kNoExitKeys,
                         nullptr, StartupColours()),
              0);
  }
  void TearDown() override { ReleaseEditor(control); }

  std::string Text() const {
    return std::string(reinterpret_cast<const char*>(control.Text), control.TextLength);
  }
  // Puts text straight into the buffer with an end mark of 0x1A just past it. The text must be
  // shorter than the buffer space after Text, and its length must fit 16 bits. StateFlags is left
  // alone, so a test that needs a modified text sets kModified itself.
  void SetText(std::string_view text) {
    std::copy(text.begin(), text.end(), control.Text);
    control.TextLength = static_cast<std::uint16_t>(text.size());
    control.Text[control.TextLength] = 0x1A;
  }

  EditorControl control{};
};

TEST_F(HostTest, InitEditorFillsTheRecord) {
  // The window was given as 1, 1, 80, 25 and is stored zero-based, hence 0, 0, 79, 24.
  EXPECT_EQ(control.WindowLeft, 0);
  EXPECT_EQ(control.WindowTop, 0);
  EXPECT_EQ(control.WindowRight, 79);
  EXPECT_EQ(control.WindowBottom, 24);
  EXPECT_EQ(control.BufferSize, 64000);
  // Text starts 4131 bytes into the 64000-byte buffer, which leaves 59869; one byte is held back
  // for the terminator, giving 59868.
  EXPECT_EQ(control.TextCapacity, 59868);
  EXPECT_EQ(control.Text, control.Buffer + 4131);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(control.Buffer) % 16, 0u);
  EXPECT_EQ(control.ModeFlags, 9);
  EXPECT_EQ(control.StateFlags, 0);
  EXPECT_EQ(control.TextLength, 0);
  EXPECT_EQ(control.KeyQueue[0], 0);
  EXPECT_EQ(control.ErrorList[0], 0);
  EXPECT_EQ(control.ExitKeys, kNoExitKeys);
  EXPECT_EQ(control.Setup->DelayFactor, 5);
  EXPECT_STREQ(control.Setup->DefaultExtension, ".BAS");
  EXPECT_EQ(control.Setup->Video->SnowCheck, 0xFF);
  EXPECT_EQ(control.Setup->Video->ColourPalette[3], 0x04);
  EXPECT_EQ(control.Setup->Video->MonoPalette[2], 0x70);
}

TEST_F(HostTest, ReleaseReturnsEveryByte) {
  ReleaseEditor(control);
  EXPECT_EQ(machine.heap.in_use(), 0u);
  // Without this second set-up, TearDown would release a record that has already been released.
  SetUp();  // TearDown releases again
}

class SmallHeapTest : public MachineTest {
 protected:
  // The heap is as large as the requested buffer alone, so nothing remains for the other set-up
  // data.
  SmallHeapTest() : MachineTest(64000) {}
};

TEST_F(SmallHeapTest, InitEditorFailsWhenTheHeapIsShort) {
  EditorControl control{};
  EXPECT_EQ(InitEditor(control, machine, 64000, 1, 1, 80, 25, true, 9, ".BAS", kNoExitKeys, nullptr,
                       StartupColours()),
            1);
  EXPECT_EQ(machine.heap.in_use(), 0u) << "a failed set-up keeps nothing";
}

TEST_F(HostTest, FullFileNames) {
  dir.MakeDir("WORK");
  dir.MakeDir("a/SUB");
  // Drive A gets its own current directory, SUB, which is why "a:x.txt" becomes A:\SUB\X.TXT
  // although the work directory on C is \WORK.
  files.MapDrive('A', dir / "a", "SUB");
  ASSERT_EQ(files.ChangeDirectory("\\WORK"), dos::kOk);
  // A space, plus or bar ends the name and also suppresses the default extension, while the
  // control character \x01 ends it and .BAS is still added. A trailing dot counts as an extension,
  // but a dot in a directory part does not. "..\" is kept as written, not resolved.
  struct Case {
    const char* name;
    const char* full;
  } cases[] = {
      {"prog", "C:\\WORK\\PROG.BAS"},
      {"a:x.txt", "A:\\SUB\\X.TXT"},
      {"\\x", "C:\\X.BAS"},
      {"prog x", "C:\\WORK\\PROG"},
      {"prog.", "C:\\WORK\\PROG."},
      {"c:\\a.b\\prog", "C:\\A.B\\PROG.BAS"},
      {"prog+x.bas", "C:\\WORK\\PROG"},
      {"prog|x", "C:\\WORK\\PROG"},
      {"prog\x01x", "C:\\WORK\\PROG.BAS"},
      {"sub\\prog.txt", "C:\\WORK\\SUB\\PROG.TXT"},
      {"..\\x", "C:\\WORK\\..\\X.BAS"},
      {"b:x", "B:\\X.BAS"},  // no such drive: no directory can be had
  };
  for (const Case& c : cases) EXPECT_EQ(FullFileName(machine, c.name, ".BAS"), c.full) << c.name;
}

// Only a dot after the last backslash starts an extension: C:\A.B\PROG keeps its directory and
// gains .BAK. A bare trailing dot is replaced, so no double dot appears.
TEST(BackupNameTest, ReplacesOrAddsTheExtension) {
  EXPECT_EQ(BackupName("C:\\WORK\\PROG.BAS"), "C:\\WORK\\PROG.BAK");
  EXPECT_EQ(BackupName("C:\\A.B\\PROG"), "C:\\A.B\\PROG.BAK");
  EXPECT_EQ(BackupName("C:PROG"), "C:PROG.BAK");
  EXPECT_EQ(BackupName("C:\\PROG."), "C:\\PROG.BAK");
}

TEST_F(HostTest, LoadsUpToTheCapacity) {
  dir.Write("fits.bas", std::string(59868, 'x'));
  dir.Write("big.bas", std::string(59869, 'x'));
  EXPECT_EQ(LoadTextFile(control, "fits"), 0);
  EXPECT_EQ(control.TextLength, 59868);
  // A full text still has its terminating zero, in the byte held back from the capacity.
  EXPECT_EQ(control.Text[59868], 0);
  EXPECT_EQ(LoadTextFile(control, "big"), 2);
  EXPECT_EQ(control.TextLength, 59868) << "the text stays as it was";
  // The name changes even though the load was refused, so after a result of 2 the record pairs the
  // old text with the new name.
  EXPECT_EQ(EditorFileName(control), "C:\\BIG.BAS");
}

TEST_F(HostTest, CtrlZEndsTheTextOnlyNearTheEnd) {
  std::string late(1000, 'a');
  late[600] = 0x1A;
  late[700] = 0x1A;
  std::string early(1000, 'b');
  early[100] = 0x1A;
  dir.Write("late.bas", late);
  dir.Write("early.bas", early);
  ASSERT_EQ(LoadTextFile(control, "late"), 0);
  // Of the two marks at 600 and 700 the first one wins. The mark at 100 in the other file, 900
  // bytes before its end, is kept as ordinary text.
  EXPECT_EQ(control.TextLength, 600);
  ASSERT_EQ(LoadTextFile(control, "early.bas"), 0);
  EXPECT_EQ(control.TextLength, 1000);
  EXPECT_EQ(control.Text[100], 0x1A);
}

TEST_F(HostTest, MissingFileGivesAnEmptyText) {
  dir.Write("old.bas", "10 PRINT\r\n");
  ASSERT_EQ(LoadTextFile(control, "old"), 0);
  // Result 1 still takes over the new name and empties the old text, unlike result 2, which keeps
  // the text. Nothing is created on disk by loading.
  EXPECT_EQ(LoadTextFile(control, "new"), 1);
  EXPECT_EQ(control.TextLength, 0);
  EXPECT_EQ(control.Text[0], 0);
  EXPECT_EQ(EditorFileName(control), "C:\\NEW.BAS");
  EXPECT_FALSE(dir.Exists("new.bas"));
}

TEST_F(HostTest, AFullNameThatDoesNotFitIsRefused) {
  const std::string name(70, 'n');  // C:\ + 70 + .BAS = 77 characters
  EXPECT_EQ(LoadTextFile(control, name), 1);
  // A missing file also gives 1; the empty name is what tells this case apart.
  EXPECT_EQ(EditorFileName(control), "");
  EXPECT_EQ(SaveTextFile(control, true), 1) << "nothing can be saved under a cut name";
}

TEST_F(HostTest, SaveReplacesTheOldBackup) {
  dir.Write("Prog.bas", "old text");
  dir.Write("Prog.bak", "older text");
  ASSERT_EQ(LoadTextFile(control, "prog"), 0);
  SetText("new text");
  control.StateFlags = kModified;
  ASSERT_EQ(SaveTextFile(control, true), 0);
  // The file was opened as "prog", yet the save goes to the existing "Prog.bas" with its spelling
  // on disk kept.
  EXPECT_EQ(dir.Read("Prog.bas"), std::string("new text\x1A"));
  EXPECT_EQ(dir.Read("Prog.bak"), "old text");
  EXPECT_FALSE(TextModified(control));
  // Exactly the file and its backup remain, so no temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            2);
}

// The backup name of OLD.BAK is OLD.BAK itself, so a backup step would collide with the file being
// saved. The single directory entry shows that none was made.
TEST_F(HostTest, ABackupFileIsRewrittenWithoutBackup) {
  dir.Write("old.bak", "before");
  ASSERT_EQ(LoadTextFile(control, "old.bak"), 0);
  SetText("after");
  ASSERT_EQ(SaveTextFile(control, true), 0);
  EXPECT_EQ(dir.Read("old.bak"), std::string("after\x1A"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(HostTest, SaveKeepsPermissionsAndLinks) {
  dir.MakeDir("real");
  dir.Write("real/prog.bas", "old");
  ASSERT_EQ(chmod((dir / "real/prog.bas").c_str(), 0640), 0);
  std::filesystem::create_symlink("real/prog.bas", dir / "link.bas");
  ASSERT_EQ(LoadTextFile(control, "link"), 0);
  SetText("new");
  ASSERT_EQ(SaveTextFile(control, true), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.bas"));
  EXPECT_EQ(dir.Read("link.bas"), std::string("new\x1A"));
  // The backup lands beside the link's target, not beside the link.
  EXPECT_EQ(dir.Read("real/prog.bak"), "old");
  struct stat info {};
  ASSERT_EQ(stat((dir / "real/prog.bas").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(HostTest, SaveThatCannotCreateLeavesTheFile) {
  dir.MakeDir("dir.bas");  // a directory where the file should be
  ASSERT_EQ(LoadTextFile(control, "dir"), 1);
  SetText("text");
  EXPECT_EQ(SaveTextFile(control, true), 1);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "dir.bas"));
}

// A write that runs into the file size limit fails like a full disk. Afterwards the directory
// holds exactly what it held before: the file, and an older backup when there was one.
TEST_F(HostTest, FailedWriteLeavesTheDirectoryAsItWas) {
  for (const bool older_backup : {false, true}) {
    SCOPED_TRACE(older_backup ? "with an older backup" : "without a backup");
    std::filesystem::remove(dir / "prog.bak");
    dir.Write("prog.bas", "the old text");
    if (older_backup) dir.Write("prog.bak", "the older text");
    // Names and contents are recorded before loading, so the comparison covers the load as well as
    // the failed save.
    std::map<std::string, std::string> before;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      before[entry.path().filename()] = dir.Read(entry.path().filename().string());
    ASSERT_EQ(LoadTextFile(control, "prog"), 0);
    SetText(std::string(5000, 'z'));
    control.StateFlags = kModified;
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process; ignored, it lets the write past the limit fail with an
    // error that SaveTextFile can report.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit drops, so it can be raised again. 1000 bytes is less than the 5000 to be
    // written, so the failure comes during the write, not at creation.
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::uint16_t result = SaveTextFile(control, true);
    // The limit is lifted before any check runs, because it applies to the whole process and would
    // also hit files the test framework writes.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    // 2 means the write failed, whereas a file that cannot be created gives 1.
    EXPECT_EQ(result, 2);
    std::map<std::string, std::string> after;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      after[entry.path().filename()] = dir.Read(entry.path().filename().string());
    EXPECT_EQ(after, before);
    EXPECT_TRUE(TextModified(control));
  }
}

// WriteAt takes a typed column and row; swapped or bare ints do not build.
static_assert(std::is_invocable_v<decltype(WriteAt), ConsoleColumn, ConsoleRow, std::string_view>);
static_assert(!std::is_invocable_v<decltype(WriteAt), ConsoleRow, ConsoleColumn, std::string_view>);
static_assert(!std::is_invocable_v<decltype(WriteAt), int, int, std::string_view>);

TEST_F(HostTest, WriteAtSwitchesPaletteEntries) {
  // 0xFF and the byte after it take no cell: that byte less one is the palette index, so \x03
  // selects entry 2. The literal is split because "\x03C" would be read as one hex escape, and the
  // explicit length carries the string through the NUL.
  WriteAt(ConsoleColumn{1}, ConsoleRow{25},
          std::string("AB\xFF\x03"
                      "C\xFF\x04"
                      "D\0E",
                      9));
  const Screen& screen = machine.screen;
  EXPECT_EQ(screen.cell(24, 0), (Cell{'A', 0x1F}));
  EXPECT_EQ(screen.cell(24, 1), (Cell{'B', 0x1F}));
  EXPECT_EQ(screen.cell(24, 2), (Cell{'C', 0x71}));
  EXPECT_EQ(screen.cell(24, 3), (Cell{'D', 0x04}));
  EXPECT_EQ(screen.cell(24, 4).ch, ' ') << "a NUL ends the text";
}

TEST_F(HostTest, WriteAtUsesTheMonoPaletteInMode7) {
  // The first set-up is released before SetUp overwrites the record, or its memory would be lost.
  ReleaseEditor(control);
  machine.screen.set_video_mode(7);
  SetUp();
  WriteAt(ConsoleColumn{79}, ConsoleRow{1}, "x\xFF\x02y");
  // Column 79 is cell 78, and the code between the letters uses no cell, so y lands in the last
  // column. The colour palette would have given 0x1F and 0x0E here.
  EXPECT_EQ(machine.screen.cell(0, 78), (Cell{'x', 0x0F}));
  EXPECT_EQ(machine.screen.cell(0, 79), (Cell{'y', 0x07}));
}

}  // namespace
}  // namespace corvane
