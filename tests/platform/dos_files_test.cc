// Tests of DosFiles: path resolution and name spelling, drives and directories, handles, and
// the rename and delete rules for symbolic links, all on temporary host directories.
#include "platform/dos_files.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using testing::TempDir;

// The names in a host directory, sorted.
std::vector<std::string> Names(const std::string& host_dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(host_dir))
    names.push_back(entry.path().filename().string());
  // directory_iterator gives the entries in no fixed order, so they are sorted for comparison with
  // a literal list. The order is by bytes: "PROG.Bas" comes before "PROG.bak" because 'B' is less
  // than 'b'.
  std::sort(names.begin(), names.end());
  return names;
}

// lstat looks at the link itself, so a dangling link still counts as a link. A path that does not
// exist gives false.
bool IsLink(const std::string& host_path) {
  struct stat info;
  return lstat(host_path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// stat follows links, so for a link this is the mode of its target. The mask drops the file type
// and keeps the permission, set-id and sticky bits.
std::uint32_t ModeOf(const std::string& host_path) {
  struct stat info;
  EXPECT_EQ(stat(host_path.c_str(), &info), 0) << host_path;
  return info.st_mode & 07777;
}

// A host path in DOS form without the drive: "/tmp/a" -> "tmp\a".
std::string DosForm(std::string host_path) {
  std::replace(host_path.begin(), host_path.end(), '/', '\\');
  // Dropping the first character takes off the leading slash, so the path must be absolute; "/"
  // gives "". Callers put "Z:\" in front to get a full path on drive Z.
  return host_path.substr(1);
}

// Runs call with the rights of an ordinary user: as root (who passes every permission check)
// in a child process that gives root up. nullopt when that is not possible.
std::optional<std::uint16_t> AsOrdinaryUser(const std::function<std::uint16_t()>& call) {
  // Without root the call runs in this process. Otherwise it runs in a forked copy, so what it
  // changes in memory is lost to the test; only its effects on the file system and its result come
  // back.
  if (geteuid() != 0) return call();
  pid_t child = fork();
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    // The order matters: once setuid has given root up, the process may no longer change its
    // groups. Status 255 is kept for a failure here, so a call must not return 255 itself.
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(255);
    // _exit leaves without running the exit handlers or flushing the stdio buffers copied from the
    // parent. An exit status carries only 8 bits, so the result has to be below 255 to arrive
    // unchanged.
    _exit(call());
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return std::nullopt;
  // A child ended by a signal has no exit status, and 255 means that root could not be given up;
  // neither is a result of the call.
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 255) return std::nullopt;
  return static_cast<std::uint16_t>(WEXITSTATUS(status));
}

// Each test gets a new fixture object, and with it its own temporary directory and a DosFiles that
// has no open handles and has seen no names.
class DosFilesTest : public ::testing::Test {
 protected:
  // Creates a file through DosFiles with the given contents.
  void Put(const std::string& dos_path, const std::string& bytes) {
    std::uint16_t handle = 0;
    // An ASSERT in a helper leaves only the helper; the test that called Put goes on after the
    // failure is recorded.
    ASSERT_EQ(files.Create(dos_path, handle), dos::kOk) << dos_path;
    std::uint32_t done = 0;
    ASSERT_EQ(files.Write(handle, bytes.data(), static_cast<std::uint32_t>(bytes.size()), done),
              dos::kOk);
    // Write can return kOk with fewer bytes written, as on a full disk, so the count has to be
    // checked as well as the error.
    ASSERT_EQ(done, bytes.size());
    ASSERT_EQ(files.Close(handle), dos::kOk);
  }

  // The contents of a file read through DosFiles, or "<error n>".
  std::string Get(const std::string& dos_path) {
    std::uint16_t handle = 0;
    // Any code other than zero is an error. Returning it as text makes a comparison with the
    // expected contents fail with the code in the message.
    if (std::uint16_t error = files.Open(dos_path, OpenMode::kRead, handle))
      return "<error " + std::to_string(error) + ">";
    // One Read of at most 4096 bytes: a longer file would come back cut to that length.
    std::string bytes(4096, '\0');
    std::uint32_t done = 0;
    EXPECT_EQ(files.Read(handle, bytes.data(), static_cast<std::uint32_t>(bytes.size()), done),
              dos::kOk);
    EXPECT_EQ(files.Close(handle), dos::kOk);
    // done is the number of bytes really read; the rest of the buffer is still zero bytes and is
    // cut off.
    bytes.resize(done);
    return bytes;
  }

  // Must be declared before files, whose initializer uses its path; members are built in the order
  // of declaration.
  TempDir dir;
  // The first argument is the host directory that is the root of drive C, the second the host
  // working directory where drive Z starts.
  DosFiles files{dir.path(), dir.path()};
};

TEST_F(DosFilesTest, ComponentsMatchCaseInsensitivelyAndAnExactMatchWins) {
  // Three names that differ only in case, which takes a host file system that tells case apart. By
  // bytes they sort as DATA.TXT, Data.txt, data.txt, so "dAtA.TxT", which matches none exactly,
  // falls to DATA.TXT.
  dir.Write("DATA.TXT", "upper");
  dir.Write("Data.txt", "mixed");
  dir.Write("data.txt", "lower");
  dir.MakeDir("Sub/Deeper");
  dir.Write("Sub/Deeper/inner.bas", "inner");
  // dos path, host path below the drive root
  struct Case {
    const char* dos_path;
    const char* host_path;
  };
  constexpr Case kCases[] = {
      {"DATA.TXT", "DATA.TXT"},
      {"Data.txt", "Data.txt"},
      {"data.txt", "data.txt"},
      {"dAtA.TxT", "DATA.TXT"},  // no exact match: the first in sorted order
      {"SUB\\DEEPER\\INNER.BAS", "Sub/Deeper/inner.bas"},
      {"sub/deeper/Inner.Bas", "Sub/Deeper/inner.bas"},
      {"\\sub\\DEEPER\\inner.BAS", "Sub/Deeper/inner.bas"},
  };
  for (const Case& c : kCases) {
    // HostPath shows which file the name resolves to; Get then shows that Open picks the same one,
    // since the contents of the files differ.
    EXPECT_EQ(files.HostPath(c.dos_path), dir / c.host_path) << c.dos_path;
    EXPECT_EQ(Get(c.dos_path), dir.Read(c.host_path)) << c.dos_path;
  }
}

TEST_F(DosFilesTest, NewNamesAreSpelledLikeAFileWithTheSameStemOrInLowerCase) {
  // Each existing file sets one example for the extension: lower case, upper case, mixed, and
  // none. Report is a directory and must not serve as an example.
  dir.Write("Prog.bas", "");
  dir.Write("NOTES.TXT", "");
  dir.Write("Mixed.Txt", "");
  dir.Write("Plain", "");
  dir.MakeDir("Report");
  // new dos name, the host name it gets
  struct Case {
    const char* dos_name;
    const char* host_name;
  };
  // The stem is copied from the existing file and the extension follows the case of that file's
  // extension. "notes.bak" finds NOTES.TXT by its stem and becomes "NOTES.BAK"; "MIXED.BAK" finds
  // Mixed.Txt, whose extension is neither all upper nor all lower, and becomes "Mixed.bak". With
  // no file of that stem the whole name goes to lower case.
  constexpr Case kCases[] = {
      {"PROG.BAK", "Prog.bak"},      // lower-case extension beside it
      {"prog.Bak", "Prog.bak"},      //
      {"PROG", "Prog"},              // no extension of its own
      {"NOTES.BAK", "NOTES.BAK"},    // upper-case extension beside it
      {"notes.bak", "NOTES.BAK"},    //
      {"MIXED.BAK", "Mixed.bak"},    // mixed case extension: lower
      {"PLAIN.BAK", "Plain.bak"},    // the existing file has no extension
      {"REPORT.TXT", "report.txt"},  // a directory of that stem does not count
      {"NEW.BAS", "new.bas"},
      {"New.Bas", "new.bas"},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(files.HostPath(c.dos_name), dir / c.host_name) << c.dos_name;

  // HostPath only predicts the spelling; Create must then make the file under the very name
  // predicted.
  std::uint16_t handle = 0;
  ASSERT_EQ(files.Create("PROG.BAK", handle), dos::kOk);
  ASSERT_EQ(files.Close(handle), dos::kOk);
  EXPECT_TRUE(dir.Exists("Prog.bak"));
}

// The steps of a program that saves with a backup: the old file is renamed away and the name is
// created anew. In between no Prog.bas exists, yet the new file must not turn into "prog.bas" or
// "PROG.BAS".
TEST_F(DosFilesTest, ABackupRenameAndRecreateKeepsTheExactName) {
  dir.Write("Prog.bas", "old");
  EXPECT_EQ(Get("C:\\PROG.BAS"), "old");
  ASSERT_EQ(files.Rename("C:\\PROG.BAS", "C:\\PROG.BAK"), dos::kOk);
  Put("C:\\PROG.BAS", "new");
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"Prog.bak", "Prog.bas"}));
  EXPECT_EQ(dir.Read("Prog.bas"), "new");
  EXPECT_EQ(dir.Read("Prog.bak"), "old");
}

TEST_F(DosFilesTest, ANameResolvedBeforeIsCreatedWithThatSpellingAgain) {
  // The stem rule alone would give "PROG.bas" beside "PROG.bak"; the name seen before wins.
  dir.Write("PROG.Bas", "old");
  // Reading the file is what makes files learn the spelling "PROG.Bas" for this name.
  EXPECT_EQ(Get("PROG.BAS"), "old");
  ASSERT_EQ(files.Rename("PROG.BAS", "PROG.BAK"), dos::kOk);
  // The extension "Bas" is of mixed case, so the new one is written in lower case.
  EXPECT_TRUE(dir.Exists("PROG.bak"));
  Put("PROG.BAS", "new");
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"PROG.Bas", "PROG.bak"}));

  // The file is moved on the host, without DosFiles taking part. HostPath still answers with the
  // spelling it learned, though no such file is there any more.
  std::filesystem::rename(dir / "PROG.Bas", dir / "other.bas");
  EXPECT_EQ(files.HostPath("PROG.BAS"), dir / "PROG.Bas");
  DosFiles fresh(dir.path(), dir.path());  // has seen no names yet
  // Without a learned spelling only the stem rule is left: PROG.bak lies in the directory, so the
  // stem is "PROG" and the extension lower case.
  EXPECT_EQ(fresh.HostPath("PROG.BAS"), dir / "PROG.bas");
}

TEST_F(DosFilesTest, RelativeAndAbsolutePathsStayInsideTheDrive) {
  dir.MakeDir("Alpha/Beta");
  ASSERT_EQ(files.ChangeDirectory("alpha\\BETA"), dos::kOk);
  EXPECT_EQ(files.CurrentDirectory('C'), "Alpha\\Beta");  // host spelling
  // dos path, host path below the drive root
  struct Case {
    const char* dos_path;
    const char* host_path;
  };
  // The current directory is Alpha\Beta. A path without a leading separator starts there, also
  // after "C:". In "..\..\..\..\x.bas" the first two steps reach the root and the other two stay
  // at it. Both kinds of slash separate, and doubled or trailing ones count for nothing.
  constexpr Case kCases[] = {
      {"x.bas", "Alpha/Beta/x.bas"},
      {".\\.\\x.bas", "Alpha/Beta/x.bas"},
      {"C:x.bas", "Alpha/Beta/x.bas"},
      {"..\\x.bas", "Alpha/x.bas"},
      {"..\\..\\..\\..\\x.bas", "x.bas"},
      {"\\x.bas", "x.bas"},
      {"\\..\\x.bas", "x.bas"},
      {"\\Alpha\\..\\..\\x.bas", "x.bas"},
      {"c:\\alpha\\x.bas", "Alpha/x.bas"},
      {"C:/Alpha/Beta/../x.bas", "Alpha/x.bas"},
      {"c:\\ALPHA\\\\beta\\", "Alpha/Beta"},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(files.HostPath(c.dos_path), dir / c.host_path) << c.dos_path;
}

TEST_F(DosFilesTest, DriveZIsTheHostRootAtTheHostWorkingDirectory) {
  dir.MakeDir("Work");
  dir.Write("Work/a.txt", "a");
  // Drive C keeps the temporary directory as its root, while Work becomes the current directory of
  // drive Z.
  DosFiles z_files(dir.path(), dir / "Work");
  EXPECT_EQ(z_files.CurrentDirectory('z'), DosForm(dir / "Work"));
  EXPECT_EQ(z_files.HostPath("Z:A.TXT"), dir / "Work/a.txt");
  // DosForm turns the remaining slashes into backslashes, so the whole host path goes through
  // drive Z, with its last two components matched regardless of case.
  EXPECT_EQ(z_files.HostPath("Z:\\" + DosForm(dir / "WORK\\A.TXT")), dir / "Work/a.txt");
  // Going up from the root stays at the root, as on drive C.
  EXPECT_EQ(z_files.HostPath("z:\\..\\..\\tmp"), "/tmp");
  EXPECT_EQ(z_files.HostPath("Z:\\"), "/");
}

TEST_F(DosFilesTest, DrivesAndCurrentDirectories) {
  TempDir other;
  other.MakeDir("Sub");
  dir.MakeDir("Alpha");
  dir.Write("file.txt", "");

  EXPECT_FALSE(files.DriveExists('D'));
  // The third argument is the directory the new drive starts in; a lower-case letter names the
  // same drive as an upper-case one.
  files.MapDrive('d', other.path(), "Sub");
  EXPECT_TRUE(files.DriveExists('D'));
  EXPECT_EQ(files.CurrentDirectory('D'), "Sub");
  EXPECT_EQ(files.HostPath("d:x"), other / "Sub/x");
  // An empty string means the root of a drive that exists; nullopt means that there is no such
  // drive.
  EXPECT_EQ(files.CurrentDirectory('C'), "");
  EXPECT_EQ(files.CurrentDirectory('Q'), std::nullopt);

  EXPECT_EQ(files.current_drive(), 'C');
  EXPECT_EQ(files.SetCurrentDrive('q'), dos::kInvalidDrive);
  // A refused change must leave the current drive as it was.
  EXPECT_EQ(files.current_drive(), 'C');
  EXPECT_EQ(files.SetCurrentDrive('d'), dos::kOk);
  EXPECT_EQ(files.current_drive(), 'D');
  EXPECT_EQ(files.HostPath("x"), other / "Sub/x");

  // Changing another drive's directory leaves the current drive alone.
  EXPECT_EQ(files.ChangeDirectory("C:ALPHA"), dos::kOk);
  EXPECT_EQ(files.CurrentDirectory('C'), "Alpha");
  EXPECT_EQ(files.current_drive(), 'D');
  // With no drive letter the path belongs to the current drive, D by now, and C keeps Alpha.
  EXPECT_EQ(files.ChangeDirectory("\\"), dos::kOk);
  EXPECT_EQ(files.CurrentDirectory('D'), "");
  EXPECT_EQ(files.ChangeDirectory(".."), dos::kOk);  // at the root stays there
  EXPECT_EQ(files.CurrentDirectory('D'), "");

  // dos path, error of ChangeDirectory
  struct Case {
    const char* dos_path;
    std::uint16_t error;
  };
  // A file where a directory is wanted gives the same error as a missing directory, and so does an
  // empty path.
  constexpr Case kCases[] = {
      {"Q:\\", dos::kInvalidDrive},
      {"C:\\MISSING", dos::kPathNotFound},
      {"C:\\MISSING\\DEEPER", dos::kPathNotFound},
      {"C:\\FILE.TXT", dos::kPathNotFound},
      {"", dos::kPathNotFound},
  };
  for (const Case& c : kCases) EXPECT_EQ(files.ChangeDirectory(c.dos_path), c.error) << c.dos_path;
  // None of the failed changes may have moved the current directory of C.
  EXPECT_EQ(files.CurrentDirectory('C'), "Alpha");
}

TEST_F(DosFilesTest, ErrorsOfOpenAndCreate) {
  dir.MakeDir("Alpha");
  dir.Write("file.txt", "x");
  // dos path, error of Open for reading, error of Create
  struct Case {
    std::string dos_path;
    std::uint16_t open_error;
    std::uint16_t create_error;
  };
  // "ALPHA" names a directory, which cannot be opened as a file, so access is denied. "ALPHA\" and
  // "\" end without a file name and give file not found. A missing directory before the last
  // component gives path not found for both calls.
  const Case kCases[] = {
      {"Q:\\X.BAS", dos::kInvalidDrive, dos::kInvalidDrive},
      {"1:X.BAS", dos::kInvalidDrive, dos::kInvalidDrive},
      {"MISSING.BAS", dos::kFileNotFound, dos::kOk},
      {"NOPE\\X.BAS", dos::kPathNotFound, dos::kPathNotFound},
      {"FILE.TXT\\X.BAS", dos::kPathNotFound, dos::kPathNotFound},  // a file is no directory
      {"ALPHA", dos::kAccessDenied, dos::kAccessDenied},
      {"\\", dos::kFileNotFound, dos::kFileNotFound},
      {"ALPHA\\", dos::kFileNotFound, dos::kFileNotFound},
      {"", dos::kFileNotFound, dos::kFileNotFound},
      {std::string("A\0B", 3), dos::kPathNotFound, dos::kPathNotFound},
  };
  for (const Case& c : kCases) {
    std::uint16_t handle = 0;
    // Open has to come before Create: for MISSING.BAS the Create succeeds, and after it the Open
    // would find the file.
    EXPECT_EQ(files.Open(c.dos_path, OpenMode::kRead, handle), c.open_error) << c.dos_path;
    std::uint16_t error = files.Create(c.dos_path, handle);
    EXPECT_EQ(error, c.create_error) << c.dos_path;
    if (error == dos::kOk) {
      EXPECT_EQ(files.Close(handle), dos::kOk);
    }
  }
  // HostPath has no error code to give and answers nullopt. A missing last component alone is no
  // reason for that, as new names need a path too.
  EXPECT_EQ(files.HostPath("Q:X"), std::nullopt);
  EXPECT_EQ(files.HostPath("NOPE\\X"), std::nullopt);
  EXPECT_EQ(files.HostPath(std::string("A\0B", 3)), std::nullopt);
}

TEST_F(DosFilesTest, ReadWriteSeekAndSize) {
  std::uint16_t handle = 0;
  ASSERT_EQ(files.Create("DATA.BIN", handle), dos::kOk);
  // Handles are given out from kFirstHandle up; the numbers below it belong to no file here.
  EXPECT_EQ(handle, DosFiles::kFirstHandle);
  std::uint32_t done = 0;
  ASSERT_EQ(files.Write(handle, "hello world", 11, done), dos::kOk);
  EXPECT_EQ(done, 11u);

  // Starts at a value that no Seek below gives, so a position left unset would show.
  std::uint32_t position = 99;
  ASSERT_EQ(files.Seek(handle, 6, 0, position), dos::kOk);
  EXPECT_EQ(position, 6u);
  std::uint32_t size = 0;
  ASSERT_EQ(files.FileSize(handle, size), dos::kOk);
  EXPECT_EQ(size, 11u);
  char buffer[32] = {};
  ASSERT_EQ(files.Read(handle, buffer, 3, done), dos::kOk);  // FileSize left the pointer
  EXPECT_EQ(std::string(buffer, done), "wor");
  // Origin 1 counts from the pointer: the read of "wor" moved it from 6 to 9, and 9 - 2 is 7.
  ASSERT_EQ(files.Seek(handle, -2, 1, position), dos::kOk);
  EXPECT_EQ(position, 7u);
  // Origin 2 counts from the end: 11 - 5 is 6, the start of "world".
  ASSERT_EQ(files.Seek(handle, -5, 2, position), dos::kOk);
  EXPECT_EQ(position, 6u);
  ASSERT_EQ(files.Read(handle, buffer, sizeof buffer, done), dos::kOk);  // short at the end
  EXPECT_EQ(std::string(buffer, done), "world");
  // At the end of the file a read succeeds with a count of zero; that is how a caller sees the
  // end.
  ASSERT_EQ(files.Read(handle, buffer, sizeof buffer, done), dos::kOk);
  EXPECT_EQ(done, 0u);

  // The origin must be 0, 1 or 2, and the resulting position must neither be negative nor exceed
  // 32 bits. From the end, 11 - 12 is -1; 0x100000000 is one more than a 32-bit position can hold.
  EXPECT_EQ(files.Seek(handle, 0, 3, position), dos::kInvalidFunction);
  EXPECT_EQ(files.Seek(handle, -1, 0, position), dos::kInvalidFunction);
  EXPECT_EQ(files.Seek(handle, -12, 2, position), dos::kInvalidFunction);
  EXPECT_EQ(files.Seek(handle, 0x100000000LL, 0, position), dos::kInvalidFunction);

  // A write of nothing cuts the file at the pointer.
  ASSERT_EQ(files.Seek(handle, 5, 0, position), dos::kOk);
  ASSERT_EQ(files.Write(handle, "", 0, done), dos::kOk);
  // The pointer stood at 5, so "hello world" is cut to "hello".
  ASSERT_EQ(files.FileSize(handle, size), dos::kOk);
  EXPECT_EQ(size, 5u);

  ASSERT_EQ(files.Close(handle), dos::kOk);
  EXPECT_EQ(dir.Read("data.bin"), "hello");
  // Once closed, a handle is invalid for every later call, a second Close included.
  EXPECT_EQ(files.Close(handle), dos::kInvalidHandle);
  EXPECT_EQ(files.Read(handle, buffer, 1, done), dos::kInvalidHandle);
  for (std::uint16_t standard = 0; standard < DosFiles::kFirstHandle; ++standard)
    EXPECT_EQ(files.Write(standard, "x", 1, done), dos::kInvalidHandle) << standard;
}

TEST_F(DosFilesTest, OpenModesLimitAccessAndOpeningDoesNotTruncate) {
  dir.Write("data.txt", "abcdef");
  std::uint16_t reader = 0;
  std::uint16_t writer = 0;
  ASSERT_EQ(files.Open("DATA.TXT", OpenMode::kRead, reader), dos::kOk);
  ASSERT_EQ(files.Open("DATA.TXT", OpenMode::kWrite, writer), dos::kOk);
  // Two opens of one file give two handles, each with its own mode.
  EXPECT_NE(reader, writer);
  char byte = 0;
  std::uint32_t done = 0;
  EXPECT_EQ(files.Write(reader, "X", 1, done), dos::kAccessDenied);
  EXPECT_EQ(files.Read(writer, &byte, 1, done), dos::kAccessDenied);
  // Opening for writing kept the contents and put the pointer at the start, so "XY" replaces "ab"
  // and "cdef" stays.
  ASSERT_EQ(files.Write(writer, "XY", 2, done), dos::kOk);
  EXPECT_EQ(files.Close(writer), dos::kOk);
  EXPECT_EQ(files.Close(reader), dos::kOk);
  EXPECT_EQ(dir.Read("data.txt"), "XYcdef");
}

TEST_F(DosFilesTest, CreateEmptiesAFileAndKeepsItsMode) {
  dir.Write("keep.txt", "old contents");
  // The mode differs from the 0644 given to Create below, so the check can tell whether the old
  // mode was kept.
  ASSERT_EQ(chmod((dir / "keep.txt").c_str(), 0600), 0);
  std::uint16_t handle = 0;
  ASSERT_EQ(files.Create("KEEP.TXT", handle, 0644), dos::kOk);
  ASSERT_EQ(files.Close(handle), dos::kOk);
  EXPECT_EQ(dir.Read("keep.txt"), "");
  EXPECT_EQ(ModeOf(dir / "keep.txt"), 0600u);
  EXPECT_EQ(files.HostMode("keep.TXT"), 0600u);
}

TEST_F(DosFilesTest, ANewFileGetsTheModeLessTheUmask) {
  // The umask belongs to the whole process, so it is set to a known value and put back before the
  // modes are checked.
  mode_t saved = umask(022);
  std::uint16_t handle = 0;
  ASSERT_EQ(files.Create("A.TXT", handle, 0640), dos::kOk);
  ASSERT_EQ(files.Close(handle), dos::kOk);
  ASSERT_EQ(files.Create("B.TXT", handle, 0666), dos::kOk);
  ASSERT_EQ(files.Close(handle), dos::kOk);
  umask(saved);
  EXPECT_EQ(ModeOf(dir / "a.txt"), 0640u);
  // 0666 less 022 loses the write bits of group and others and leaves 0644. The 0640 of the other
  // file has neither bit and stays as it is.
  EXPECT_EQ(ModeOf(dir / "b.txt"), 0644u);
  EXPECT_EQ(files.HostMode("MISSING.TXT"), std::nullopt);
}

TEST_F(DosFilesTest, PermissionsDeniedAreAccessDenied) {
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);  // let an ordinary user in
  dir.MakeDir("ro");
  dir.Write("ro/old.txt", "old");
  dir.Write("readonly.txt", "keep");
  dir.Write("secret.txt", "secret");
  // The directory loses its write permission only after old.txt has been put in it. With 0555 it
  // can still be listed and entered, so the names resolve and the refusal comes from the operation
  // itself.
  ASSERT_EQ(chmod((dir / "ro").c_str(), 0555), 0);
  ASSERT_EQ(chmod((dir / "readonly.txt").c_str(), 0444), 0);
  ASSERT_EQ(chmod((dir / "secret.txt").c_str(), 0000), 0);

  // what is tried, the call
  struct Case {
    const char* what;
    std::function<std::uint16_t()> call;
  };
  // Each call keeps its handle to itself and returns just the error code, since that code is all
  // that comes back from a child process.
  const Case kCases[] = {
      {"create in a read-only directory",
       [&] {
         std::uint16_t handle = 0;
         return files.Create("RO\\NEW.TXT", handle);
       }},
      {"create over a read-only file",
       [&] {
         std::uint16_t handle = 0;
         return files.Create("READONLY.TXT", handle);
       }},
      {"open a read-only file for writing",
       [&] {
         std::uint16_t handle = 0;
         return files.Open("READONLY.TXT", OpenMode::kReadWrite, handle);
       }},
      {"open an unreadable file",
       [&] {
         std::uint16_t handle = 0;
         return files.Open("SECRET.TXT", OpenMode::kRead, handle);
       }},
      {"delete in a read-only directory", [&] { return files.Delete("RO\\OLD.TXT"); }},
      {"rename in a read-only directory", [&] { return files.Rename("RO\\OLD.TXT", "RO\\N"); }},
  };
  for (const Case& c : kCases) {
    std::optional<std::uint16_t> error = AsOrdinaryUser(c.call);
    if (!error) GTEST_SKIP() << "cannot run as an ordinary user";
    EXPECT_EQ(*error, dos::kAccessDenied) << c.what;
  }
  // The refused calls must have left no trace: no new file, no renamed or deleted one, and the
  // read-only file not emptied.
  EXPECT_EQ(Names(dir / "ro"), std::vector<std::string>{"old.txt"});
  EXPECT_EQ(dir.Read("readonly.txt"), "keep");
}

TEST_F(DosFilesTest, AFullDiskGivesAShortWriteThatIsNoError) {
  // Every write to this Linux device fails as if the disk were full.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  std::uint16_t handle = 0;
  ASSERT_EQ(files.Open("Z:\\DEV\\FULL", OpenMode::kWrite, handle), dos::kOk);
  // Starts above the 10 bytes asked for, so the check below fails if Write does not set the count.
  std::uint32_t done = 99;
  EXPECT_EQ(files.Write(handle, "some bytes", 10, done), dos::kOk);
  EXPECT_LT(done, 10u);
  EXPECT_EQ(files.Close(handle), dos::kOk);
}

TEST_F(DosFilesTest, TheNumberOfOpenFilesIsLimited) {
  dir.Write("data.txt", "keep");
  std::vector<std::uint16_t> handles;
  for (int i = DosFiles::kFirstHandle; i < DosFiles::kHandleLimit; ++i) {
    std::uint16_t handle = 0;
    ASSERT_EQ(files.Open("DATA.TXT", OpenMode::kRead, handle), dos::kOk);
    // With nothing closed in between, the handles come out in rising order without gaps.
    EXPECT_EQ(handle, i);
    handles.push_back(handle);
  }
  std::uint16_t handle = 0;
  EXPECT_EQ(files.Open("DATA.TXT", OpenMode::kRead, handle), dos::kTooManyOpenFiles);
  // The limit has to be checked before the file is opened for emptying, or a failed Create would
  // destroy its contents.
  EXPECT_EQ(files.Create("DATA.TXT", handle), dos::kTooManyOpenFiles);
  EXPECT_EQ(dir.Read("data.txt"), "keep");  // the failed create did not empty it

  ASSERT_EQ(files.Close(7), dos::kOk);
  ASSERT_EQ(files.Open("DATA.TXT", OpenMode::kRead, handle), dos::kOk);
  // With all other numbers taken, the one just closed is given out again. It is therefore open
  // when the loop below closes every number in the list.
  EXPECT_EQ(handle, 7);
  for (std::uint16_t open : handles) EXPECT_EQ(files.Close(open), dos::kOk);
}

// The drive settings of the environment: good ones map their drives, each bad one is named with
// what is wrong, and other variables are left alone.
TEST_F(DosFilesTest, DriveSettingsMapTheirDrivesAndNameWhatIsWrong) {
  TempDir other;
  dir.Write("plain.txt", "x");
  const std::string good = "CORVANE_DRIVE_e=" + other.path();
  const std::string missing = "CORVANE_DRIVE_F=" + (dir / "missing");
  const std::string not_directory = "CORVANE_DRIVE_G=" + (dir / "plain.txt");
  std::vector<std::string> settings = {good,
                                       missing,
                                       not_directory,
                                       "CORVANE_DRIVE_C=/tmp",
                                       "CORVANE_DRIVE_Z=/tmp",
                                       "CORVANE_DRIVE_DD=/tmp",
                                       "CORVANE_DRIVE_H=",
                                       "HOME=/nowhere"};
  std::vector<char*> environment;
  // The pointers lead into the strings of settings, so that vector must not change while
  // environment is in use. The list ends with a null pointer, as the environment of a process
  // does.
  for (std::string& setting : settings) environment.push_back(setting.data());
  environment.push_back(nullptr);
  const std::vector<std::string> problems = MapDrivesFromEnvironment(files, environment.data());
  // The problems come in the order of the settings. Where the host refuses the directory, the
  // whole setting is quoted with the system's reason; where the name or value is unusable, only
  // the variable's name. The good setting and HOME add nothing.
  const std::vector<std::string> expected = {
      missing + ": No such file or directory",
      not_directory + ": Not a directory",
      "CORVANE_DRIVE_C: only the drives D to Y can be mapped (CORVANE_DRIVE_D to CORVANE_DRIVE_Y)",
      "CORVANE_DRIVE_Z: only the drives D to Y can be mapped (CORVANE_DRIVE_D to CORVANE_DRIVE_Y)",
      "CORVANE_DRIVE_DD: only the drives D to Y can be mapped (CORVANE_DRIVE_D to CORVANE_DRIVE_Y)",
      "CORVANE_DRIVE_H: names no directory"};
  EXPECT_EQ(problems, expected);
  EXPECT_TRUE(files.DriveExists('E'));
  // A setting that was reported must not leave a half-mapped drive behind.
  for (const char letter : {'F', 'G', 'H'}) EXPECT_FALSE(files.DriveExists(letter)) << letter;
  other.Write("on_e.txt", "e");
  EXPECT_EQ(Get("E:ON_E.TXT"), "e");
}

TEST_F(DosFilesTest, RenameMovesWithinADriveAndNeverOverwrites) {
  TempDir other;
  files.MapDrive('D', other.path());
  dir.MakeDir("Sub");
  dir.Write("a.txt", "a");
  dir.Write("b.txt", "b");

  // An existing target is refused, not replaced; Replace is the call that takes over a name in
  // use.
  EXPECT_EQ(files.Rename("A.TXT", "B.TXT"), dos::kAccessDenied);
  // The drive alone decides here: both directories may well lie on the same host file system.
  EXPECT_EQ(files.Rename("A.TXT", "D:\\A.TXT"), dos::kNotSameDevice);
  EXPECT_EQ(files.Rename("MISSING.TXT", "C.TXT"), dos::kFileNotFound);
  EXPECT_EQ(files.Rename("A.TXT", "NOPE\\A.TXT"), dos::kPathNotFound);
  EXPECT_EQ(files.Rename("Q:A.TXT", "C.TXT"), dos::kInvalidDrive);
  // After all the refusals both files are still in place with their own contents.
  EXPECT_EQ(dir.Read("a.txt"), "a");
  EXPECT_EQ(dir.Read("b.txt"), "b");

  ASSERT_EQ(files.Rename("A.TXT", "SUB\\MOVED.TXT"), dos::kOk);
  EXPECT_EQ(dir.Read("Sub/moved.txt"), "a");
  EXPECT_FALSE(dir.Exists("a.txt"));
}

// The link's target text: relative to the link, absolute, and through a second link.
class RenameThroughLinkTest : public DosFilesTest,
                              public ::testing::WithParamInterface<const char*> {};

TEST_P(RenameThroughLinkTest, RenamesTheTargetAndTheLinkStaysALink) {
  dir.MakeDir("real");
  dir.Write("real/prog.bas", "old");
  // "absolute" and "chain" select a setup; any other parameter is used as the link text itself,
  // which the host reads relative to the directory of the link.
  std::string target = GetParam();
  if (target == "absolute") target = dir / "real/prog.bas";
  // Two links in a row: prog.bas leads to middle, which leads to real/prog.bas. The rename must
  // reach the file at the end and not stop at middle.
  if (target == "chain") {
    ASSERT_EQ(symlink("real/prog.bas", (dir / "middle").c_str()), 0);
    target = "middle";
  }
  ASSERT_EQ(symlink(target.c_str(), (dir / "prog.bas").c_str()), 0);

  ASSERT_EQ(files.Rename("PROG.BAS", "PROG.BAK"), dos::kOk);
  // The file got its new name in its own directory, real, although both DOS names were given
  // beside the link.
  EXPECT_EQ(Names(dir / "real"), std::vector<std::string>{"prog.bak"});
  EXPECT_EQ(dir.Read("real/prog.bak"), "old");
  EXPECT_TRUE(IsLink(dir / "prog.bas"));
  EXPECT_FALSE(dir.Exists("prog.bak"));

  // The link still leads to real/prog.bas, a name free since the rename, so creating through it
  // puts the new file there, beside the backup.
  Put("PROG.BAS", "new");  // through the now dangling link
  EXPECT_TRUE(IsLink(dir / "prog.bas"));
  EXPECT_EQ(Names(dir / "real"), (std::vector<std::string>{"prog.bak", "prog.bas"}));
  EXPECT_EQ(dir.Read("real/prog.bas"), "new");
}

// The test runs once for each value, each time in a new directory.
INSTANTIATE_TEST_SUITE_P(Targets, RenameThroughLinkTest,
                         ::testing::Values("real/prog.bas", "absolute", "chain"));

TEST_F(DosFilesTest, RenameThroughALinkDoesNotOverwriteBesideTheTarget) {
  dir.MakeDir("real");
  dir.Write("real/prog.bas", "old");
  // The backup name is taken only beside the target, and in upper case: the clash has to be looked
  // for in real, regardless of case, and not in the directory of the link.
  dir.Write("real/PROG.BAK", "older");
  ASSERT_EQ(symlink("real/prog.bas", (dir / "prog.bas").c_str()), 0);
  EXPECT_EQ(files.Rename("PROG.BAS", "PROG.BAK"), dos::kAccessDenied);
  EXPECT_EQ(dir.Read("real/PROG.BAK"), "older");
  EXPECT_EQ(dir.Read("real/prog.bas"), "old");
}

// Unlike Rename, Delete does not follow a link: only the name given goes away.
TEST_F(DosFilesTest, DeleteRemovesALinkItselfNotItsTarget) {
  dir.MakeDir("Sub");
  dir.Write("target.txt", "t");
  dir.Write("plain.txt", "p");
  ASSERT_EQ(symlink("target.txt", (dir / "link.txt").c_str()), 0);

  ASSERT_EQ(files.Delete("LINK.TXT"), dos::kOk);
  EXPECT_FALSE(dir.Exists("link.txt"));
  EXPECT_EQ(dir.Read("target.txt"), "t");
  ASSERT_EQ(files.Delete("Plain.Txt"), dos::kOk);
  EXPECT_FALSE(dir.Exists("plain.txt"));

  EXPECT_EQ(files.Delete("PLAIN.TXT"), dos::kFileNotFound);
  EXPECT_EQ(files.Delete("NOPE\\X.TXT"), dos::kPathNotFound);
  // Delete is for files; a directory is refused, even an empty one.
  EXPECT_EQ(files.Delete("SUB"), dos::kAccessDenied);
  EXPECT_EQ(files.Delete("Q:X"), dos::kInvalidDrive);
}

TEST_F(DosFilesTest, HostModeFollowsLinks) {
  dir.Write("target.txt", "");
  ASSERT_EQ(chmod((dir / "target.txt").c_str(), 0751), 0);
  ASSERT_EQ(symlink("target.txt", (dir / "link.txt").c_str()), 0);
  ASSERT_EQ(symlink("missing.txt", (dir / "dangling.txt").c_str()), 0);
  EXPECT_EQ(files.HostMode("LINK.TXT"), 0751u);
  // A link that leads nowhere has no mode to give, so the answer is the same as for a missing
  // file.
  EXPECT_EQ(files.HostMode("DANGLING.TXT"), std::nullopt);
}

TEST(DosFormOfHostPath, InsideDriveCRelativeElseAZPath) {
  TempDir dir;
  dir.MakeDir("sub");
  ASSERT_EQ(symlink("/etc", (dir / "etc-link").c_str()), 0);
  // The directory that holds the temporary one; ".." from drive C's root leads there, which is
  // outside C.
  std::string parent = dir.path().substr(0, dir.path().find_last_of('/'));
  DosFiles files(dir.path(), dir.path());
  // host path, its DOS form
  struct Case {
    std::string host_path;
    std::string dos_form;
  };
  // The work is done on the text of the path alone, so directories such as a and b need not exist.
  // A path inside C's root becomes relative, any other goes through drive Z. The "-other" case
  // begins with the same characters as the root but names its neighbour, so a plain comparison of
  // prefixes would be wrong.
  const Case kCases[] = {
      {"sub/prog.bas", "sub\\prog.bas"},
      {"./x.bas", "x.bas"},
      {"sub/../x.bas", "x.bas"},
      {"a//b/./c.bas", "a\\b\\c.bas"},
      {dir / "sub/x.bas", "sub\\x.bas"},
      {"etc-link/x.bas", "etc-link\\x.bas"},  // links are not followed
      {"../x.bas", "Z:\\" + DosForm(parent) + "\\x.bas"},
      {"/tmp/x.bas", "Z:\\tmp\\x.bas"},
      {"/x.bas", "Z:\\x.bas"},
      {dir.path() + "-other/x.bas", "Z:\\" + DosForm(dir.path()) + "-other\\x.bas"},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(files.DosFormOfHostPath(c.host_path), c.dos_form) << c.host_path;

  // Relative host paths start at the working directory, here sub, while C's root stays one level
  // up; so "../../x.bas" leaves the drive.
  DosFiles elsewhere(dir.path(), dir / "sub");
  EXPECT_EQ(elsewhere.DosFormOfHostPath("x.bas"), "sub\\x.bas");
  EXPECT_EQ(elsewhere.DosFormOfHostPath("../../x.bas"), "Z:\\" + DosForm(parent) + "\\x.bas");

  // Relative to C:'s current directory, with the drive when C: is not the current drive.
  ASSERT_EQ(files.ChangeDirectory("SUB"), dos::kOk);
  // ChangeDirectory moves only the DOS directory; host paths are still taken from the host working
  // directory. A file below the current directory gets a relative form, while y.bas, which lies
  // above it, needs the full path from the root.
  EXPECT_EQ(files.DosFormOfHostPath("sub/x.bas"), "x.bas");
  EXPECT_EQ(files.DosFormOfHostPath("y.bas"), "C:\\y.bas");
  ASSERT_EQ(files.SetCurrentDrive('Z'), dos::kOk);
  // With Z current the drive has to be named, yet the path stays relative to C's own current
  // directory, SUB.
  EXPECT_EQ(files.DosFormOfHostPath("sub/x.bas"), "C:x.bas");
}

TEST_F(DosFilesTest, ReplaceTakesTheNameOfAnExistingFileInOneStep) {
  Put("NEW.TMP", "new");
  dir.Write("Old.Img", "old");
  dir.MakeDir("Sub");
  EXPECT_EQ(files.Replace("NEW.TMP", "OLD.IMG"), dos::kOk);
  // The name being replaced decides the spelling, so no second file "old.img" appears beside it.
  EXPECT_EQ(dir.Read("Old.Img"), "new") << "the existing spelling is kept";
  EXPECT_FALSE(dir.Exists("new.tmp"));
  Put("B.TMP", "b");
  // The target need not exist; it then gets its spelling by the rules for new names.
  EXPECT_EQ(files.Replace("B.TMP", "FRESH.IMG"), dos::kOk);
  EXPECT_EQ(dir.Read("fresh.img"), "b");
  Put("C.TMP", "c");
  EXPECT_EQ(files.Replace("C.TMP", "SUB"), dos::kAccessDenied) << "never over a directory";
  EXPECT_EQ(files.Replace("MISSING.TMP", "OLD.IMG"), dos::kFileNotFound);
  EXPECT_EQ(files.Replace("C.TMP", "NOWHERE\\X.IMG"), dos::kPathNotFound);
  // A refused Replace leaves the source where it was.
  EXPECT_EQ(dir.Read("c.tmp"), "c");
}
TEST_F(DosFilesTest, CreateNewNeverTakesANameInUse) {
  dir.Write("old.img", "old");
  // The link's target does not exist, so a test that follows links would take the name for free.
  std::filesystem::create_symlink(dir / "nowhere.img", dir / "dangling.img");
  std::uint16_t handle = 0;
  EXPECT_EQ(files.CreateNew("OLD.IMG", handle), dos::kFileExists);
  EXPECT_EQ(files.CreateNew("DANGLING.IMG", handle), dos::kFileExists);
  EXPECT_FALSE(dir.Exists("nowhere.img")) << "not created through the link";
  ASSERT_EQ(files.CreateNew("NEW.IMG", handle, 0600), dos::kOk);
  std::uint32_t done = 0;
  EXPECT_EQ(files.Write(handle, "new", 3, done), dos::kOk);
  EXPECT_EQ(files.Close(handle), dos::kOk);
  EXPECT_EQ(dir.Read("new.img"), "new");
  // Only the owner's bits are compared, as the mode asked for grants no others.
  EXPECT_EQ(ModeOf(dir / "new.img") & 0600, 0600u);
  EXPECT_EQ(dir.Read("old.img"), "old");
}

TEST_F(DosFilesTest, KindOfTellsFilesDirectoriesAndDevices) {
  dir.Write("file.txt", "x");
  dir.MakeDir("sub");
  std::filesystem::create_symlink(dir / "file.txt", dir / "link.txt");
  struct Case {
    const char* dos_path;
    DosFiles::Kind kind;
  };
  // A link is reported as what it leads to. An unmapped drive gives kNone, just like a missing
  // file, since there is no error code to tell them apart.
  const Case kCases[] = {
      {"FILE.TXT", DosFiles::Kind::kRegular}, {"LINK.TXT", DosFiles::Kind::kRegular},
      {"SUB", DosFiles::Kind::kDirectory},    {"Z:\\DEV\\NULL", DosFiles::Kind::kDevice},
      {"MISSING.TXT", DosFiles::Kind::kNone}, {"Q:\\X", DosFiles::Kind::kNone},
  };
  for (const Case& c : kCases) EXPECT_EQ(files.KindOf(c.dos_path), c.kind) << c.dos_path;
}

}  // namespace
}  // namespace corvane
