// The host interface: set-up, full file names, loading, saving with backups, WriteAt.
#include "editor/host.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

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

// The size limit holds for the text the file gives after the Ctrl-Z rule, not for the file:
// the largest text, saved with its Ctrl-Z, is one byte larger than the limit and opens again.
TEST_F(HostTest, TheLimitCountsTheTextBeforeTheCtrlZ) {
  constexpr std::size_t kLargest = 59868;
  const struct {
    const char* name;
    std::size_t size;
    std::vector<std::size_t> ctrl_z;  // positions of the Ctrl-Z bytes in the file
    std::uint16_t result;
    std::size_t length;  // the text loaded
  } kCases[] = {
      {"one byte over, Ctrl-Z last", kLargest + 1, {kLargest}, 0, kLargest},
      {"one byte over, no Ctrl-Z", kLargest + 1, {}, 2, 0},
      {"512 over, Ctrl-Z just at the limit", kLargest + 512, {kLargest}, 0, kLargest},
      {"512 over, Ctrl-Z one past the limit", kLargest + 512, {kLargest + 1}, 2, 0},
      {"513 over: the search starts past the limit", kLargest + 513, {kLargest + 1}, 2, 0},
      {"the first of two Ctrl-Z",
       kLargest + 100,
       {kLargest - 300, kLargest + 20},
       0,
       kLargest - 300},
  };
  SetText("kept");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string bytes(c.size, 'x');
    for (std::size_t at : c.ctrl_z) bytes[at] = 0x1A;
    bytes[0] = 'a';
    dir.Write("big.bas", bytes);
    const std::uint16_t before = control.TextLength;
    ASSERT_EQ(LoadTextFile(control, "big"), c.result);
    if (c.result != 0) {
      EXPECT_EQ(control.TextLength, before) << "the text stays as it was";
      continue;
    }
    EXPECT_EQ(control.TextLength, c.length);
    EXPECT_EQ(Text(), bytes.substr(0, c.length));
    EXPECT_EQ(control.Text[c.length], 0);
  }
}

TEST_F(HostTest, TheLargestTextSavedOpensAgain) {
  const std::string text = "10 REM" + std::string(59868 - 8, 'y') + "\r\n";
  ASSERT_EQ(LoadTextFile(control, "full"), 1);
  SetText(text);
  ASSERT_EQ(SaveTextFile(control, true), 0);
  ASSERT_EQ(std::filesystem::file_size(dir / "full.bas"), 59869u);
  SetText("");
  ASSERT_EQ(LoadTextFile(control, "full"), 0);
  EXPECT_EQ(Text(), text);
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
  dir.Write("Prog.bas", "old text\r\n");
  dir.Write("Prog.bak", "older text");
  ASSERT_EQ(LoadTextFile(control, "prog"), 0);
  SetText("new text");
  control.StateFlags = kModified;
  ASSERT_EQ(SaveTextFile(control, true), 0);
  EXPECT_EQ(dir.Read("Prog.bas"), std::string("new text\x1A"));
  EXPECT_EQ(dir.Read("Prog.bak"), "old text\r\n");
  EXPECT_FALSE(TextModified(control));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            2);
}

TEST_F(HostTest, ABackupFileIsRewrittenWithoutBackup) {
  dir.Write("old.bak", "before\r\n");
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
  dir.Write("real/prog.bas", "old\r\n");
  ASSERT_EQ(chmod((dir / "real/prog.bas").c_str(), 0640), 0);
  std::filesystem::create_symlink("real/prog.bas", dir / "link.bas");
  ASSERT_EQ(LoadTextFile(control, "link"), 0);
  SetText("new");
  ASSERT_EQ(SaveTextFile(control, true), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.bas"));
  EXPECT_EQ(dir.Read("link.bas"), std::string("new\x1A"));
  EXPECT_EQ(dir.Read("real/prog.bak"), "old\r\n");
  struct stat info {};
  ASSERT_EQ(stat((dir / "real/prog.bas").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// CtrlZEndingTheText names exactly the Ctrl-Z bytes at which the saved text, loaded again,
// would end.
TEST_F(HostTest, TheCtrlZThatLoadingWouldEndTheTextAt) {
  const struct {
    std::size_t length;
    std::vector<std::size_t> ctrl_z;
    std::optional<std::uint16_t> ending;
  } kCases[] = {
      {1000, {}, std::nullopt},
      {1000, {488}, std::nullopt},  // 512 bytes from the end of the file, end byte included
      {1000, {489}, 489},
      {1000, {999}, 999},
      {1000, {100, 600, 700}, 600},
      {10, {0}, 0},
      {511, {0}, 0},
      {512, {0}, std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.length << " bytes, first Ctrl-Z "
                                      << (c.ctrl_z.empty() ? -1 : int(c.ctrl_z[0])));
    std::string text(c.length, 'q');
    for (std::size_t at : c.ctrl_z) text[at] = 0x1A;
    ASSERT_EQ(LoadTextFile(control, "ctrlz"), 1);
    SetText(text);
    EXPECT_EQ(CtrlZEndingTheText(control), c.ending);
    ASSERT_EQ(SaveTextFile(control, false), 0);
    ASSERT_EQ(LoadTextFile(control, "ctrlz"), 0);
    EXPECT_EQ(control.TextLength, c.ending.value_or(c.length)) << "what loading does";
    std::filesystem::remove(dir / "ctrlz.bas");
  }
}

ino_t Inode(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// A file with a second name is written in place, so that both names show the new text; the
// backup is a copy, and an older backup goes.
TEST_F(HostTest, SaveWritesAHardLinkedFileInPlace) {
  dir.Write("prog.bas", "old text\r\n");
  dir.Write("prog.bak", "older text");
  ASSERT_EQ(link((dir / "prog.bas").c_str(), (dir / "other.bas").c_str()), 0);
  const ino_t inode = Inode(dir / "prog.bas");
  ASSERT_EQ(LoadTextFile(control, "prog"), 0);
  SetText("the new text, longer");
  control.StateFlags = kModified;
  ASSERT_EQ(SaveTextFile(control, true), 0);
  EXPECT_EQ(dir.Read("other.bas"), std::string("the new text, longer\x1A"));
  EXPECT_EQ(Inode(dir / "prog.bas"), inode);
  EXPECT_EQ(dir.Read("prog.bak"), "old text\r\n");
  EXPECT_NE(Inode(dir / "prog.bak"), inode);
  EXPECT_FALSE(TextModified(control));
  SetText("short");
  ASSERT_EQ(SaveTextFile(control, true), 0);
  EXPECT_EQ(dir.Read("other.bas"), std::string("short\x1A")) << "the file ends behind the text";
  EXPECT_EQ(dir.Read("prog.bak"), std::string("the new text, longer\x1A"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            3);
}

constexpr uid_t kNobody = 65534;

// As root, the new file keeps the owner and group of the one it replaces, and its bits.
TEST_F(HostTest, SaveAsRootKeepsTheOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  dir.Write("prog.bas", "old\r\n");
  ASSERT_EQ(chown((dir / "prog.bas").c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod((dir / "prog.bas").c_str(), 0640), 0);
  ASSERT_EQ(LoadTextFile(control, "prog"), 0);
  SetText("new");
  ASSERT_EQ(SaveTextFile(control, true), 0);
  struct stat info {};
  ASSERT_EQ(stat((dir / "prog.bas").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kNobody);
  EXPECT_EQ(info.st_gid, kNobody);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(dir.Read("prog.bas"), std::string("new\x1A"));
  EXPECT_EQ(dir.Read("prog.bak"), "old\r\n");
}

// A user who may write another user's file, but cannot give a new file that owner, saves it
// in place: it stays the owner's. So too where the file cannot even take its backup name: in a
// directory open to all with the sticky bit (as /tmp), only a file's owner may rename it. Run in
// a child that gives up root.
TEST_F(HostTest, SaveOfAnotherUsersFileWritesItInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "making a file of another user needs root";
  struct Case {
    const char* directory;
    uid_t owner;
    mode_t mode;
  };
  const Case kCases[] = {
      {"the user's own directory", kNobody, 0700},
      {"a sticky directory of root's, open to all", 0, 01777},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.directory);
    std::filesystem::remove(dir / "prog.bak");
    dir.Write("prog.bas", "old\r\n");
    ASSERT_EQ(chmod((dir / "prog.bas").c_str(), 0666), 0);
    ASSERT_EQ(chown(dir.path().c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), c.mode), 0);
    const ino_t inode = Inode(dir / "prog.bas");
    ASSERT_EQ(LoadTextFile(control, "prog"), 0);
    SetText("new");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(99);
      _exit(SaveTextFile(control, true));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 99) << "could not give up root";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    struct stat info {};
    ASSERT_EQ(stat((dir / "prog.bas").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_ino, inode);
    EXPECT_EQ(dir.Read("prog.bas"), std::string("new\x1A"));
    EXPECT_EQ(dir.Read("prog.bak"), "old\r\n");
    ASSERT_EQ(chown(dir.path().c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0700), 0);
  }
}

// An ACL as the host stores it: version 2, then (tag, permissions, id) entries: owner rw-,
// user 65534 r--, group r--, mask r--, others ---.
std::string AclValue() {
  const auto entry = [](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
    std::string bytes(8, '\0');
    std::memcpy(bytes.data(), &tag, 2);
    std::memcpy(bytes.data() + 2, &perm, 2);
    std::memcpy(bytes.data() + 4, &id, 4);
    return bytes;
  };
  constexpr std::uint32_t kVersion = 2, kNoId = 0xFFFFFFFF;
  return std::string(reinterpret_cast<const char*>(&kVersion), 4) + entry(0x01, 6, kNoId) +
         entry(0x02, 4, kNobody) + entry(0x04, 4, kNoId) + entry(0x10, 4, kNoId) +
         entry(0x20, 0, kNoId);
}

// An attribute's value, or nullopt when the file has none of that name.
std::optional<std::string> Attribute(const std::string& path, const char* name) {
  std::string value(256, '\0');
  const ssize_t length = getxattr(path.c_str(), name, value.data(), value.size());
  if (length < 0) return std::nullopt;
  value.resize(static_cast<std::size_t>(length));
  return value;
}

// Extended attributes and the access ACL go to the new file; one that the new file got from
// its directory's default ACL, which the old file did not have, does not stay.
TEST_F(HostTest, SaveKeepsExtendedAttributesAndAcls) {
  dir.Write("prog.bas", "old");
  const std::string path = dir / "prog.bas";
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  const std::string note = "kept", acl = AclValue();
  if (setxattr(path.c_str(), "user.corvane.note", note.data(), note.size(), 0) != 0)
    GTEST_SKIP() << "no user attributes here: " << std::strerror(errno);
  const bool acls =
      setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
  const ino_t inode = Inode(path);
  ASSERT_EQ(LoadTextFile(control, "prog"), 0);
  SetText("new");
  ASSERT_EQ(SaveTextFile(control, true), 0);
  ASSERT_NE(Inode(path), inode) << "a new file took the name";
  EXPECT_EQ(Attribute(path, "user.corvane.note"), note);
  if (!acls) GTEST_SKIP() << "no ACLs here";
  EXPECT_EQ(Attribute(path, "system.posix_acl_access"), acl);

  dir.MakeDir("shared");
  dir.Write("shared/plain.bas", "old");
  const std::string plain = dir / "shared/plain.bas";
  ASSERT_EQ(chmod(plain.c_str(), 0600), 0);
  ASSERT_EQ(
      setxattr((dir / "shared").c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0), 0);
  ASSERT_EQ(LoadTextFile(control, "shared\\plain"), 0);
  ASSERT_EQ(SaveTextFile(control, true), 0);
  EXPECT_EQ(Attribute(plain, "system.posix_acl_access"), std::nullopt);
  EXPECT_EQ(Attribute(dir / "shared/plain.bak", "system.posix_acl_access"), std::nullopt)
      << "nor the backup, a renamed file";
  struct stat info {};
  ASSERT_EQ(stat(plain.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// Once the file has its backup name, another name that matches it in another case (here a link
// to another file) is what the file's name finds, as a link put there in that moment would be:
// the new file is never made through it. The save fails (the host keeps the text in a
// recovery file) and the old text keeps the backup name, its own being taken.
TEST_F(HostTest, SaveNeverWritesThroughALinkThatTakesTheName) {
  dir.Write("Prog.bas", "old");
  dir.Write("victim.txt", "not to be written");
  std::filesystem::create_symlink("victim.txt", dir / "prog.bas");
  ASSERT_EQ(LoadTextFile(control, "prog"), 0);
  ASSERT_EQ(Text(), "old");
  SetText("new");
  control.StateFlags = kModified;
  EXPECT_EQ(SaveTextFile(control, true), 1);
  EXPECT_EQ(dir.Read("victim.txt"), "not to be written");
  EXPECT_EQ(dir.Read("Prog.bak"), "old");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "prog.bas"));
  EXPECT_TRUE(TextModified(control));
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
// A file with a second name, written in place, gets its old bytes back.
TEST_F(HostTest, FailedWriteLeavesTheDirectoryAsItWas) {
  const struct {
    const char* name;
    bool older_backup, second_name;
  } kCases[] = {
      {"without a backup", false, false},
      {"with an older backup", true, false},
      {"with a second name", false, true},
      {"with a second name and an older backup", true, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir / "prog.bak");
    std::filesystem::remove(dir / "other.bas");
    dir.Write("prog.bas", "the old text");
    if (c.older_backup) dir.Write("prog.bak", "the older text");
    if (c.second_name) {
      ASSERT_EQ(link((dir / "prog.bas").c_str(), (dir / "other.bas").c_str()), 0);
    }
    std::map<std::string, std::string> before;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      before[entry.path().filename()] = dir.Read(entry.path().filename().string());
    ASSERT_EQ(LoadTextFile(control, "prog"), 0);
    SetText(std::string(5000, 'z'));
    control.StateFlags = kModified;
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::uint16_t result = SaveTextFile(control, true);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(result, 2);
    std::map<std::string, std::string> after;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      after[entry.path().filename()] = dir.Read(entry.path().filename().string());
    EXPECT_EQ(after, before);
    if (c.second_name) {
      EXPECT_EQ(Inode(dir / "other.bas"), Inode(dir / "prog.bas"));
    }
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
