// Start-up, the main loop and shutdown, driven through a scripted console.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "editor/dispatch.h"
#include "platform/scan_codes.h"
#include "services/services.h"
#include "shell/shell.h"
#include "shell/usage.h"
#include "support/fake_guest_memory.h"
#include "support/machine_fixture.h"

namespace corvane {
namespace {

using testing::MachineTest;
using testing::RowText;
namespace keys = testing::keys;

// Runs the shell from start to end on a scripted console, and holds --help and the manual page
// against the key tables and a list of settings. The fixture first puts a handler of its own, this
// one, into the vectors the shell takes over; a run installs the shell's handlers, and tests then
// check that the former ones are back. Keys are queued before a run, and on_wait hooks look at the
// screen, or raise the services, while the shell waits. Runs that have to give up root happen in
// forked children, which report by exit code.
void FormerHandler(void*, ServiceRegisters& registers, GuestMemory&) { registers.ax = 0xBEEF; }
// Its address alone matters: it tells whether the context came back along with the handler.
int former_context = 0;

class ShellTest : public MachineTest {
 protected:
  // The heap limit is a constructor argument because the machine is built with it, before a test
  // body could change it.
  explicit ShellTest(std::size_t heap_limit = Heap::kDefaultLimit) : MachineTest(heap_limit) {
    for (std::uint8_t number : kServiceInterrupts)
      machine.vectors.Set(number, InterruptVector{&FormerHandler, &former_context});
  }

  int Run(std::vector<std::string> words) { return RunShell(machine, words); }
  std::string Row(int row) const { return RowText(machine.screen, row - 1); }
  // Handler and context are both compared, so a vector restored with the wrong context counts as
  // not restored.
  bool FormerHandlersBack() const {
    for (std::uint8_t number : kServiceInterrupts)
      if (!(machine.vectors.Get(number) == InterruptVector{&FormerHandler, &former_context}))
        return false;
    return true;
  }
};

TEST_F(ShellTest, EmptyNameAtThePromptEndsQuietly) {
  frontend.Keys({keys::kEnter});
  EXPECT_EQ(Run({}), 0);
  EXPECT_EQ(Row(1).substr(0, 25), "Enter file name to edit: ");
  EXPECT_TRUE(FormerHandlersBack());
}

TEST_F(ShellTest, WildcardsEndWithTheirMessage) {
  // The three runs share one screen: each message and its line end take a row, so they fill rows 1
  // to 3 and the cursor ends at index 3, the fourth row.
  for (const char* name : {"a*.bas", "pro?", "*"}) {
    EXPECT_EQ(Run({name}), 0) << name;
    EXPECT_TRUE(FormerHandlersBack()) << name;
  }
  EXPECT_NE(Row(1).find("Wildcards are not allowed in filename"), std::string::npos);
  EXPECT_NE(Row(3).find("Wildcards are not allowed in filename"), std::string::npos);
  EXPECT_EQ(machine.screen.cursor_row(), 3) << "a line end follows the message";
}

TEST_F(ShellTest, WildcardTypedAtThePrompt) {
  bool installed_while_running = false;
  // Sampled while the prompt waits for a key, which shows that the shell's handlers are in place
  // before a file name is known.
  frontend.on_wait = [&](const Screen&, int) { installed_while_running = !FormerHandlersBack(); };
  frontend.Type("x?.bas\r");
  EXPECT_EQ(Run({}), 0);
  EXPECT_TRUE(installed_while_running);
  EXPECT_TRUE(FormerHandlersBack());
  EXPECT_EQ(Row(1).substr(0, 37), "Wildcards are not allowed in filename")
      << "the line input left the cursor at the start of the prompt's row";
}

TEST_F(ShellTest, NewFileNoticeShowsForTwoSeconds) {
  std::string shown_during_pause;
  frontend.on_wait = [&](const Screen& screen, int wait_ms) {
    // A positive wait is a timed pause, while a wait for a key is negative; the first pause is the
    // one that shows the notice.
    if (wait_ms > 0 && shown_during_pause.empty()) shown_during_pause = RowText(screen, 0);
  };
  frontend.Keys({keys::Ctrl('K'), keys::Ctrl('Q')});
  const std::uint64_t start = clock.NowMs();
  EXPECT_EQ(Run({"new.bas"}), 0);
  EXPECT_EQ(shown_during_pause.substr(0, 8), "New File");
  EXPECT_GE(clock.NowMs() - start, 2000u);
  EXPECT_EQ(Row(1).find("New File"), std::string::npos) << "the notice is erased";
  EXPECT_FALSE(dir.Exists("new.bas")) << "nothing is on disk until the text is saved";
  EXPECT_TRUE(FormerHandlersBack());
}

TEST_F(ShellTest, NameThatCannotBeCreatedEnds) {
  std::string reason;
  EXPECT_EQ(RunShell(machine, {"nodir\\x.bas"}, &reason), 1);
  EXPECT_EQ(reason, "C:\\NODIR\\X.BAS: No such file or directory");
  EXPECT_EQ(Row(25).substr(0, 33), "Illegal file name C:\\NODIR\\X.BAS ");
  EXPECT_EQ(machine.screen.cursor_row(), 24);
  EXPECT_EQ(machine.screen.cursor_column(), 0);
  EXPECT_TRUE(FormerHandlersBack());
}

// What is in a directory: each name with its kind, as lstat sees it.
std::vector<std::string> Listing(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    const auto type = std::filesystem::symlink_status(entry.path()).type();
    // With the kind in the entry, a link replaced by a regular file of the same name still makes
    // two listings differ.
    names.push_back(entry.path().filename().string() + ":" +
                    std::to_string(static_cast<int>(type)));
  }
  // The iterator gives no fixed order, and listings are compared as whole vectors.
  std::sort(names.begin(), names.end());
  return names;
}

// Only regular files, or links to them, are edited. Anything else is refused at start-up with
// the host's reason, and nothing on disk is renamed or created.
TEST_F(ShellTest, WhatIsNoRegularFileIsRefused) {
  dir.MakeDir("adir.bas");
  ASSERT_EQ(mkfifo((dir / "fifo.bas").c_str(), 0644), 0);
  // A device of its own (a save through a link to a real one would replace the device), and
  // a link to it: only root may make one.
  const bool devices = mknod((dir / "zero").c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0;
  if (devices) std::filesystem::create_symlink("zero", dir / "zero.bas");
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = dir / "sock.bas";
  // Strictly less, so that strcpy has room for the terminating zero in the fixed array.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // name, full name, reason
  const struct {
    const char* name;
    const char* full;
    const char* reason;
  } kCases[] = {
      {"adir", "C:\\ADIR.BAS", "Is a directory"},
      {"fifo", "C:\\FIFO.BAS", "Is a named pipe"},
      {"zero", "C:\\ZERO.BAS", "Is a device"},
      {"sock", "C:\\SOCK.BAS", "Is a socket"},
  };
  const std::vector<std::string> before = Listing(dir.path());
  // A run that is refused before the editor starts takes no keys, so the save sequence queued for
  // the first case is still pending for the next ones and is queued again just when the queue is
  // empty.
  for (const auto& c : kCases) {
    if (!devices && std::string_view(c.name) == "zero") continue;
    Machine fresh(frontend, clock, files);  // an ending message leaves its editor allocated
    // A save, if the file were edited.
    if (frontend.pending() == 0) frontend.Keys({'x', keys::Ctrl('K'), keys::Ctrl('D')});
    std::string reason;
    EXPECT_EQ(RunShell(fresh, {c.name}, &reason), 1) << c.name;
    const std::string message = std::string("Illegal file name ") + c.full;
    EXPECT_EQ(RowText(fresh.screen, 24).substr(0, message.size() + 1), message + " ");
    EXPECT_EQ(reason, std::string(c.full) + ": " + c.reason);
    EXPECT_EQ(Listing(dir.path()), before) << c.name;
  }
  close(sock);
}

// A file that is there but cannot be read says why. Root opens any file, so as root the run is
// made in a child that gives up its privileges.
TEST_F(ShellTest, AFileThatCannotBeReadSaysWhy) {
  constexpr uid_t kNobody = 65534;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  dir.Write("secret.bas", "10 END\r\n");
  ASSERT_EQ(chmod((dir / "secret.bas").c_str(), 0200), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
      _exit(99);
    std::string reason;
    if (RunShell(machine, {"secret"}, &reason) != 1) _exit(2);
    _exit(reason == "C:\\SECRET.BAS: Permission denied" ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 99) << "could not give up root";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2 the run did not end, 3 another reason";
}

// A file the user may read but not write opens for viewing: every save is refused on the
// status row and editing goes on; ^K^Q leaves without a question when nothing changed, and a
// changed text may be left unsaved. Run in a child that is not root (root may write any file).
TEST_F(ShellTest, AReadOnlyFileOpensForViewing) {
  constexpr uid_t kNobody = 65534;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  dir.Write("ro.bas", "10 END\r\n");
  ASSERT_EQ(chmod((dir / "ro.bas").c_str(), 0644), 0);
  const std::vector<std::string> before = Listing(dir.path());
  // keys, the refusals they meet
  const struct {
    std::vector<std::uint16_t> keys;
    int refusals;
  } kCases[] = {
      {{keys::Ctrl('K'), keys::Ctrl('D'), keys::Ctrl('K'), keys::Ctrl('Q')}, 1},
      {{'x', keys::F(2), keys::kLeft, keys::F(9), keys::kLeft, keys::Ctrl('K'), keys::Ctrl('Q'),
        'Y', keys::Ctrl('K'), keys::Ctrl('Q'), 'N'},
       3},
  };
  for (const auto& c : kCases) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (geteuid() == 0 &&
          (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
        _exit(99);
      int refusals = 0;
      bool shown = false, marked = false;
      frontend.on_wait = [&](const Screen& screen, int) {
        const bool now = RowText(screen, 0).starts_with("File is read-only - not saved");
        if (now && !shown) ++refusals;
        shown = now;
        if (RowText(screen, 0).find("Tab C:RO.BAS Read-only ") != std::string::npos) marked = true;
      };
      for (const std::uint16_t key : c.keys) frontend.Keys({key});
      std::string reason;
      if (RunShell(machine, {"ro"}, &reason) != 0) _exit(2);
      _exit(refusals != c.refusals ? 3 : !marked ? 4 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 99) << "could not give up root";
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << c.refusals << ": 2 the run did not end well, 3 other refusals, 4 no read-only mark";
  }
  EXPECT_EQ(dir.Read("ro.bas"), "10 END\r\n");
  EXPECT_EQ(Listing(dir.path()), before);
}

// The check for a new file through a dangling link leaves the link as it is; a save then
// creates the file the link names, through the link.
TEST_F(ShellTest, ADanglingLinkIsANewFileSavedThroughTheLink) {
  std::filesystem::create_symlink("target.bas", dir / "link.bas");
  frontend.Keys({keys::Ctrl('K'), keys::Ctrl('Q')});
  EXPECT_EQ(Run({"link"}), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.bas"));
  EXPECT_EQ(Listing(dir.path()).size(), 1u) << "nothing but the link";

  frontend.Type("10 END");
  frontend.Keys({keys::Ctrl('K'), keys::Ctrl('D')});
  EXPECT_EQ(Run({"link"}), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.bas"));
  // The text was typed without a line end, so 0x1A follows END directly.
  EXPECT_EQ(dir.Read("target.bas"), "10 END\x1A");
}

// A command-line word is one name: its blanks and separators belong to it, so the file it
// names is the one edited and saved, never a file of a cut name.
TEST_F(ShellTest, ACommandLineNameIsOneWord) {
  for (const char* name : {"my prog.bas", "a+b,c;d=e[f].bas"}) {
    SCOPED_TRACE(name);
    dir.Write(name, "10 END\r\n");
    frontend.Keys({'x', keys::Ctrl('K'), keys::Ctrl('D')});
    EXPECT_EQ(Run({name}), 0);
    EXPECT_EQ(dir.Read(name), "x10 END\r\n\x1A");
    std::string backup(name);
    // Both names end in bas, so the last three characters are the extension: my prog.bas becomes
    // my prog.bak.
    backup.replace(backup.size() - 3, 3, "bak");
    EXPECT_EQ(dir.Read(backup), "10 END\r\n");
  }
  // Two edited files and their two backups make four; a name cut at a blank or separator would add
  // more.
  EXPECT_EQ(Listing(dir.path()).size(), 4u) << "no other file";
}

TEST_F(ShellTest, ANameWithAControlCharacterIsRefused) {
  std::string reason;
  EXPECT_EQ(RunShell(machine, {"bad\x1bname"}, &reason), 1);
  EXPECT_EQ(Row(25).substr(0, 18), "Illegal file name ");
  EXPECT_EQ(reason, "a file name cannot hold control characters");
  EXPECT_TRUE(Listing(dir.path()).empty());
}

TEST_F(ShellTest, AControlKeyTypedAtThePromptNamesNoFile) {
  // The second text is split into two literals because b is a hexadecimal digit: written together,
  // \x01b would be read as one escape.
  struct Case {
    const char* typed;
    int exit_code;
    const char* row;  // what row 25 begins with, or "" when nothing is said
  } cases[] = {
      {"ab\x03", 0, ""},  // Ctrl-C cancels at once
      {"a\x01"
       "b\r",
       1, "Illegal file name "},
  };
  for (const Case& c : cases) {
    // Clears what the previous case wrote, so that an old message cannot satisfy the check of row
    // 25.
    machine.screen.Fill(Cell{' ', 0x07});
    frontend.Type(c.typed);
    std::string reason;
    EXPECT_EQ(RunShell(machine, {}, &reason), c.exit_code) << c.typed;
    EXPECT_EQ(Row(25).substr(0, std::strlen(c.row)), c.row);
    EXPECT_TRUE(Listing(dir.path()).empty()) << c.typed;
  }
}

TEST_F(ShellTest, TooLongANameIsIllegal) {
  const std::string name(80, 'n');
  EXPECT_EQ(Run({name}), 1);
  // The fixed words take 18 columns, so 62 of the 80 letters fill this row and the other 18 go on
  // to the next.
  EXPECT_EQ(Row(24), "Illegal file name " + name.substr(0, 62)) << "the long message wrapped";
  EXPECT_FALSE(dir.Exists(name.substr(0, 60))) << "no cut name is created";
}

TEST_F(ShellTest, FileTooLargeEnds) {
  dir.Write("big.bas", std::string(59869, 'x'));
  EXPECT_EQ(Run({"big"}), 1);
  EXPECT_EQ(Row(25).substr(0, 29), "Insufficient text buffer size");
  EXPECT_EQ(dir.Read("big.bas").size(), 59869u);
}

class ShortHeapShellTest : public ShellTest {
 protected:
  ShortHeapShellTest() : ShellTest(60000) {}
};

TEST_F(ShortHeapShellTest, HeapTooSmallForTheBuffer) {
  EXPECT_EQ(Run({"prog"}), 1);
  EXPECT_EQ(Row(25).substr(0, 39), "Insufficient heap space for text buffer");
  EXPECT_TRUE(FormerHandlersBack());
}

TEST_F(ShellTest, ExitEditorSavesAndShowsTheBanner) {
  dir.Write("prog.bas", "10 PRINT\r\n");
  frontend.Keys({keys::Ctrl('K'), keys::Ctrl('D')});
  EXPECT_EQ(Run({"prog"}), 0);
  // ^K^D saves even an unmodified text: the new file gains 0x1A, and the backup holds the bytes as
  // they were.
  EXPECT_EQ(dir.Read("prog.bas"), std::string("10 PRINT\r\n\x1A"));
  EXPECT_EQ(dir.Read("prog.bak"), "10 PRINT\r\n");
  const std::string banner = std::string("Corvane Editor ") + CORVANE_VERSION;
  EXPECT_EQ(Row(24).substr(0, banner.size()), banner);
  EXPECT_EQ(machine.screen.cursor_row(), 24);
  EXPECT_EQ(machine.console.colour(), 0x07) << "the start-up colour is back";
  EXPECT_TRUE(FormerHandlersBack());
}

// A program started from the editor sees the services with the shell's start-up values: the
// version text, a stored byte and flag of 0, and the line input in the colours of the video
// mode.
TEST_F(ShellTest, TheServicesTakeTheShellsStartUpValues) {
  struct Case {
    std::uint8_t video_mode;
    std::uint8_t prompt, field;
  };
  const Case cases[] = {{3, 0x0E, 0x71}, {7, 0x07, 0x70}};
  for (const Case& c : cases) {
    machine.screen.set_video_mode(c.video_mode);
    dir.Write("prog.bas", "");
    testing::FakeGuestMemory memory;
    ServiceRegisters version, stored_byte, stored_flag;
    Cell prompt, field;
    bool called = false;
    frontend.on_wait = [&](const Screen&, int wait_ms) {
      if (called || wait_ms >= 0) return;
      called = true;
      version.ax = 0x0000;
      machine.vectors.Raise(0x60, version, memory);
      stored_byte.ax = 0x0E00;
      stored_byte.dx = 0xFFFF;
      machine.vectors.Raise(0x61, stored_byte, memory);
      stored_flag.ax = 0x1E00;
      stored_flag.bx = 0xFFFF;
      machine.vectors.Raise(0x61, stored_flag, memory);
      // A line input without a frame at row 10, column 0, its prompt at the title's end.
      std::string record(35, '\0');
      record[1] = 0x02;  // text buffer 1000:0200
      record[3] = 0x10;
      record[8] = 1;      // X
      record[9] = 10;     // Y
      record[14] = 0x03;  // title 1000:0300
      record[16] = 0x10;
      record[25] = 20;  // width
      record[26] = 2;   // no frame
      memory.Put(0x1000, 0x0000, record);
      memory.Put(0x1000, 0x0300, std::string("\0P\0", 3));
      ServiceRegisters input;
      input.ax = 0x0100;
      input.ds = 0x1000;
      machine.vectors.Raise(0x60, input, memory);
      prompt = machine.screen.cell(10, 0);
      field = machine.screen.cell(10, 1);
    };
    frontend.Keys({keys::kEnter, keys::Ctrl('K'), keys::Ctrl('Q')});
    EXPECT_EQ(Run({"prog"}), 0);
    ASSERT_TRUE(called);
    EXPECT_EQ(memory.Text(version.ds, version.dx), CORVANE_VERSION);
    EXPECT_EQ(stored_byte.dx, 0x0000);
    EXPECT_EQ(stored_flag.bx, 0x0000);
    EXPECT_EQ(prompt.ch, 'P');
    EXPECT_EQ(prompt.attr, c.prompt) << int{c.video_mode};
    EXPECT_EQ(field.attr, c.field) << int{c.video_mode};
  }
}

TEST(Version, TheManualPageNamesTheBuildsVersion) {
  std::ifstream page(CORVANE_MANUAL_PAGE);
  std::string title;
  ASSERT_TRUE(std::getline(page, title)) << CORVANE_MANUAL_PAGE;
  EXPECT_NE(title.find(std::string("\"corvane ") + CORVANE_VERSION + "\""), std::string::npos)
      << title;
}

// A page in the source tree that still holds the build's placeholders is named as a template
// (PAGE.1.in), so `man -l docs/PAGE.1` never shows an unconfigured page; the configured pages
// hold none.
TEST(Version, OnlyTemplatesHoldTheBuildsPlaceholders) {
  const auto placeholders = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.find("@PROJECT_") != std::string::npos;
  };
  int templates = 0;
  for (const auto& entry : std::filesystem::directory_iterator(CORVANE_SOURCE_DOCS)) {
    if (!entry.is_regular_file()) continue;
    const std::filesystem::path& path = entry.path();
    if (path.extension() == ".in") {
      ++templates;
      const std::filesystem::path built =
          std::filesystem::path(CORVANE_BUILT_DOCS) / path.stem().filename();
      ASSERT_TRUE(std::filesystem::exists(built)) << built;
      EXPECT_FALSE(placeholders(built)) << built;
    } else {
      EXPECT_FALSE(placeholders(path)) << path << " is a template: name it " << path << ".in";
    }
  }
  EXPECT_EQ(templates, 4) << "the four manual pages";
}

// How the help and the manual page write a key sequence of the key tables: ^K^B, ^Q0,
// Backspace for DEL, the PC key's name for an extended key.
std::string Spelled(const std::uint8_t* keys, int length) {
  // An extended key missing here is spelled as its scan code number, which is not how the help
  // names keys, so a newly bound one needs an entry.
  static const std::map<std::uint8_t, std::string> kNames = {
      {scan::F(1), "F1"},
      {scan::F(2), "F2"},
      {scan::F(3), "F3"},
      {scan::F(5), "F5"},
      {scan::F(7), "F7"},
      {scan::F(8), "F8"},
      {scan::F(9), "F9"},
      {scan::F(10), "F10"},
      {scan::Letter('E'), "Alt-E"},
      {scan::Letter('X'), "Alt-X"},
      {scan::Letter('C'), "Alt-C"},
      {scan::kHome, "Home"},
      {scan::kUp, "Up"},
      {scan::kPgUp, "PgUp"},
      {scan::kLeft, "Left"},
      {scan::kRight, "Right"},
      {scan::kEnd, "End"},
      {scan::kDown, "Down"},
      {scan::kPgDn, "PgDn"},
      {scan::kIns, "Ins"},
      {scan::kDel, "Del"},
      {scan::kCtrlLeft, "Ctrl-Left"},
      {scan::kCtrlRight, "Ctrl-Right"},
      {scan::kCtrlEnd, "Ctrl-End"},
      {scan::kCtrlPgDn, "Ctrl-PgDn"},
      {scan::kCtrlHome, "Ctrl-Home"},
      {scan::kCtrlPgUp, "Ctrl-PgUp"},
  };
  if (length == 2 && keys[0] == 0x00) {
    auto name = kNames.find(keys[1]);
    return name == kNames.end() ? "scan code " + std::to_string(keys[1]) : name->second;
  }
  std::string spelled;
  // Adding 0x40 turns a control code into its letter: the bytes 0x0B and 0x02 give K and B, so
  // ^K^B. Printable bytes stand as they are, like the 0 in ^Q0.
  for (int i = 0; i < length; ++i) {
    if (keys[i] == 0x7F)
      spelled += "Backspace";
    else if (keys[i] < 0x20)
      spelled += std::string("^") + static_cast<char>(keys[i] + 0x40);
    else
      spelled += static_cast<char>(keys[i]);
  }
  return spelled;
}

// Every key of the editor's two key tables and of the shell's exit keys, spelled.
std::vector<std::string> EveryKey() {
  std::vector<std::string> keys;
  // An entry is a length byte followed by that many key bytes, and a zero length ends the table:
  // after 2, 0x0B, 0x02 the next entry starts three bytes on. An entry of the single byte 0xFF is
  // left out of the list.
  for (const std::uint8_t* table : {PrimaryKeyTable(), SecondaryKeyTable(), kExitKeyTable})
    for (const std::uint8_t* entry = table; entry[0] != 0; entry += 1 + entry[0])
      if (!(entry[0] == 1 && entry[1] == 0xFF)) keys.push_back(Spelled(entry + 1, entry[0]));
  return keys;
}

// --help and the manual page name every key of the editor's key tables and the shell's exit
// keys.
TEST(Help, TheHelpAndTheManualPageNameEveryKey) {
  std::ifstream page(CORVANE_MANUAL_PAGE);
  ASSERT_TRUE(page.good()) << CORVANE_MANUAL_PAGE;
  const std::string manual((std::istreambuf_iterator<char>(page)),
                           std::istreambuf_iterator<char>());
  const std::string help = UsageText();
  const std::vector<std::string> keys = EveryKey();
  // Guards the loop: a table walk that stopped early would leave few names to look for and pass.
  EXPECT_GT(keys.size(), 70u);
  for (const std::string& key : keys) {
    EXPECT_NE(help.find(key), std::string::npos) << key << " is not in --help";
    EXPECT_NE(manual.find(key), std::string::npos) << key << " is not in the manual page";
  }
}

// --help and the manual page name every setting the editor reads from the environment.
TEST(Help, TheHelpAndTheManualPageNameEverySetting) {
  std::ifstream page(CORVANE_MANUAL_PAGE);
  ASSERT_TRUE(page.good()) << CORVANE_MANUAL_PAGE;
  const std::string manual((std::istreambuf_iterator<char>(page)),
                           std::istreambuf_iterator<char>());
  const std::string help = UsageText();
  for (const char* setting :
       {"CORVANE_DRIVE_", "COMSPEC", "CORVANE_GRAPHICS", "CORVANE_PRINTER", "CORVANE_COLORS",
        "CORVANE_ESCDELAY", "CORVANE_SOUND", "CORVANE_DOS_TRACE", "CORVANE_DOS_CPU", "NO_COLOR"}) {
    EXPECT_NE(help.find(setting), std::string::npos) << setting << " is not in --help";
    EXPECT_NE(manual.find(setting), std::string::npos) << setting << " is not in the manual page";
  }
}

TEST_F(ShellTest, UnmodifiedTextLeavesWithoutWriting) {
  dir.Write("prog.bas", "10 END");
  // A second key of 0 stands for none, as F2 and 0x2D00, which is Alt-X, leave with one key.
  for (auto exit_key : {std::pair<std::uint16_t, std::uint16_t>{keys::Ctrl('K'), keys::Ctrl('Q')},
                        {keys::F(2), 0},
                        {0x2D00, 0}}) {
    frontend.Keys({exit_key.first});
    if (exit_key.second) frontend.Keys({exit_key.second});
    EXPECT_EQ(Run({"prog"}), 0);
  }
  EXPECT_EQ(dir.Read("prog.bas"), "10 END");
  EXPECT_FALSE(dir.Exists("prog.bak"));
}

TEST_F(ShellTest, HelpShowsNameAndParameterLine) {
  dir.Write("prog.bas", "");
  std::vector<std::string> help;
  frontend.on_wait = [&](const Screen& screen, int) {
    if (help.empty() && RowText(screen, 24).substr(0, 33) == "Press any key to return to editor")
      for (int row = 0; row < 25; ++row) help.push_back(RowText(screen, row));
  };
  frontend.Keys({keys::F(1), 'x', keys::Ctrl('K'), keys::Ctrl('Q')});
  EXPECT_EQ(Run({"prog", "/a", "-b"}), 0);
  ASSERT_EQ(help.size(), 25u);
  EXPECT_EQ(help[6].substr(0, 23), "HELP for Corvane Editor") << "the title rose with the text";
  EXPECT_EQ(help[16].substr(0, 38), "F7   - Send prog.com to Portfolio     ");  // what F7 sends
  EXPECT_EQ(help[18].substr(0, 33), "F9   - Compile - PB prog /a -b   ");
  EXPECT_EQ(help[22].substr(0, 25), "<ALT>-X   - Exit and Save");
}

TEST_F(ShellTest, ParameterLineEditedWithF10) {
  dir.Write("prog.bas", "");
  std::string help_line;
  frontend.on_wait = [&](const Screen& screen, int) {
    if (RowText(screen, 24).substr(0, 5) == "Press") help_line = RowText(screen, 18);
  };
  // The first edit ends with Escape and its x is dropped; the second ends with Enter and its y is
  // kept. The script types no blank, so the one between p and y is already in the line.
  frontend.Keys({keys::F(10), keys::kEnd});
  frontend.Type("x");
  frontend.Keys({keys::kEscape, keys::F(10), keys::kEnd});
  frontend.Type("y");
  frontend.Keys({keys::kEnter, keys::F(1), 'x', keys::Ctrl('K'), keys::Ctrl('Q')});
  EXPECT_EQ(Run({"prog", "p"}), 0);
  EXPECT_EQ(help_line.substr(0, 30), "F9   - Compile - PB prog p y  ");
}

TEST_F(ShellTest, SavedCompileScreenBeforeAnyCompileDoesNothing) {
  dir.Write("prog.bas", "");
  frontend.Keys({keys::F(5), keys::Ctrl('K'), keys::Ctrl('Q')});
  EXPECT_EQ(Run({"prog"}), 0);
  EXPECT_EQ(frontend.pending(), 0u) << "F5 waited for no key";
}

}  // namespace
}  // namespace corvane
