// Running programs: finding and telling them apart, host programs in a pseudo-terminal, the
// command interpreter and the exchange of the run-time's vectors.
#include "programs/programs.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "programs/program_file.h"
#include "programs/service_socket.h"
#include "support/machine_fixture.h"

namespace corvane {
namespace {

using testing::MachineTest;
using testing::RowText;

// Fixture for the tests that start child programs. Each test begins with COMSPEC unset, a blank
// screen and the cursor at the top left, so expected rows can be counted from 0. The environment
// belongs to the whole process, so a test that sets a variable has to undo it itself.
class ProgramsTest : public MachineTest {
 protected:
  void SetUp() override {
    unsetenv("COMSPEC");
    machine.screen.Fill(Cell{' ', 0x07});
    machine.screen.SetCursor(0, 0);
  }
  // Sets the mode explicitly in both cases. With 0644 the file still begins with "#!" but lacks
  // the execute bit, which ClassifyProgram reports as kScriptNotExecutable and RunProgram answers
  // with 5.
  void Script(std::string_view name, std::string_view body, bool executable = true) {
    dir.Write(name, "#!/bin/sh\n" + std::string(body));
    chmod((dir / name).c_str(), executable ? 0755 : 0644);
  }
  std::string Row(int row) const { return RowText(machine.screen, row); }
  // Looks at one row at a time, so a text that wraps past the last column is not found. Keep the
  // marker words that scripts print short.
  bool ScreenHas(std::string_view text) const {
    for (int row = 0; row < Screen::kDefaultRows; ++row)
      if (Row(row).find(text) != std::string::npos) return true;
    return false;
  }
};

TEST_F(ProgramsTest, WhatAFileIs) {
  // The literal is split because a hex escape takes every hex digit after it: "\x7fELF" would read
  // the E as part of the number.
  dir.Write("elf",
            "\x7f"
            "ELF\x02\x01");
  Script("run.com", "exit 0\n");
  Script("plain.com", "exit 0\n", false);
  dir.Write("mz.bin", "MZ\x90\x00");
  dir.Write("tool.exe", "garbage");
  dir.Write("notes.txt", "just text");
  dir.MakeDir("sub.com");
  // The content is looked at as well as the name: "mz.bin" counts as a DOS program by its first
  // bytes, "tool.exe" by its name alone, and a directory is kMissing even when it is called
  // "sub.com".
  struct Case {
    const char* name;
    ProgramKind kind;
  } cases[] = {
      {"elf", ProgramKind::kHost},
      {"run.com", ProgramKind::kHost},  // a host script wins over the .COM name
      {"plain.com", ProgramKind::kScriptNotExecutable},
      {"mz.bin", ProgramKind::kDos},
      {"tool.exe", ProgramKind::kDos},
      {"notes.txt", ProgramKind::kNotProgram},
      {"sub.com", ProgramKind::kMissing},
      {"none", ProgramKind::kMissing},
  };
  for (const Case& c : cases) EXPECT_EQ(ClassifyProgram(dir / c.name), c.kind) << c.name;
}

// None of the pb.com files exists, so the path is worked out without finding the file. From
// C:\tools, "..\x\.\pb.com" drops "tools", adds "x" and skips the ".", giving C:\x\pb.com. The
// drive letter comes out in upper case while the other parts keep their spelling.
TEST_F(ProgramsTest, FullDosPaths) {
  dir.MakeDir("tools");
  ASSERT_EQ(files.ChangeDirectory("\\tools"), 0);
  EXPECT_EQ(FullDosPath(files, "pb.com"), "C:\\tools\\pb.com");
  EXPECT_EQ(FullDosPath(files, "..\\x\\.\\pb.com"), "C:\\x\\pb.com");
  EXPECT_EQ(FullDosPath(files, "\\pb.com"), "C:\\pb.com");
  EXPECT_EQ(FullDosPath(files, "z:\\bin\\sh"), "Z:\\bin\\sh");
}

// The results are DOS error codes: 2 is file not found, 5 access denied, 11 invalid format. A
// missing directory gives 2 as well, not DOS's separate code 3 for a path not found.
TEST_F(ProgramsTest, ErrorsOfTheStart) {
  Script("plain.com", "exit 0\n", false);
  dir.Write("notes.txt", "just text");
  // Called for the executable mode only; the write after it replaces the text with an interpreter
  // line that leads nowhere. The answer is then 11, not the 5 of a file without execute
  // permission.
  Script("noshell", "", true);
  dir.Write("noshell", "#!/nonexistent/interpreter\n");
  EXPECT_EQ(RunProgram(machine, "missing.com", ""), 2);
  EXPECT_EQ(RunProgram(machine, "nodir\\pb.com", ""), 2);
  EXPECT_EQ(RunProgram(machine, "notes.txt", ""), 11);
  EXPECT_EQ(RunProgram(machine, "plain.com", ""), 5);
  EXPECT_EQ(RunProgram(machine, "noshell", ""), 11);
}

TEST_F(ProgramsTest, HostProgramWritesOnTheScreenWithItsWordsDirectoryAndTerminal) {
  dir.MakeDir("work");
  ASSERT_EQ(files.ChangeDirectory("\\work"), 0);
  // The shell's printf repeats its format for each argument, so the count and the words come out
  // as "3|one|two|three|". That shows the tail was split at runs of blanks and at the tab, with no
  // empty words.
  Script("work/show.com",
         "printf '%s|' \"$#\" \"$@\"; echo\n"
         "pwd\n"
         "echo \"TERM=$TERM\"\n"
         "stty size\n");
  machine.screen.SetCursor(3, 0);
  EXPECT_EQ(RunProgram(machine, "SHOW.COM", "  one  two\tthree "), 0);
  EXPECT_EQ(Row(3).substr(0, 15), "3|one|two|three");
  EXPECT_EQ(Row(4).substr(0, dir.path().size() + 5),
            std::filesystem::canonical(dir.path()).string() + "/work");
  EXPECT_EQ(Row(5).substr(0, 19), "TERM=xterm-256color");
  // stty prints rows before columns. The four lines of output fill rows 3 to 6, which is why the
  // cursor ends on row 7.
  EXPECT_EQ(Row(6).substr(0, 5), "25 80");
  EXPECT_EQ(machine.screen.cursor_row(), 7);
  EXPECT_EQ(machine.screen.cursor_column(), 0);
}

// The directory of the running program goes in front of a host child's PATH, so a script
// finds the tools beside the editor (corvane-call) by name where they are not installed.
TEST_F(ProgramsTest, AHostChildFindsTheToolsBesideTheRunningProgram) {
  const std::string own = RunningProgramDirectory();
  ASSERT_EQ(std::filesystem::path(own), std::filesystem::canonical("/proc/self/exe").parent_path());
  Script("path.com", "printf '%s\\n' \"$PATH\" > path.txt\n");
  const char* saved = std::getenv("PATH");
  // Copied into a string before PATH is changed, because setenv may invalidate the pointer that
  // getenv returned.
  const std::string before = saved ? saved : "";
  setenv("PATH", "/usr/bin:/bin", 1);
  EXPECT_EQ(RunProgram(machine, "PATH.COM", ""), 0);
  setenv("PATH", before.c_str(), 1);
  EXPECT_EQ(dir.Read("path.txt"), own + ":/usr/bin:/bin\n");
  EXPECT_EQ(std::getenv("PATH"), before) << "the editor's own PATH is left alone";
}

TEST_F(ProgramsTest, TheChildsSearchPath) {
  const std::string tools = dir / "tools";
  dir.MakeDir("tools");
  std::filesystem::create_directory_symlink(tools, dir / "link");
  // A result of nullopt means that the child's PATH needs no change; a string is the complete new
  // value.
  struct Case {
    const char* path;  // nullptr: PATH unset
    std::string directory;
    std::optional<std::string> search;
  };
  // The directory is put in front with one colon, and the old value follows untouched: "::/bin"
  // becomes the directory, then ":::/bin". An empty PATH gives the directory alone, since a
  // trailing colon would add an empty entry, which means the working directory.
  const Case kCases[] = {
      {"/usr/bin:/bin", tools, tools + ":/usr/bin:/bin"},
      {"/no/such:/bin", tools, tools + ":/no/such:/bin"},
      {"", tools, tools},
      {"::/bin", tools, tools + ":::/bin"},  // empty entries are kept as they are
      {"/bin:", tools, tools + ":/bin:"},
      {"/usr/bin", "", std::nullopt},  // not known: PATH as it is
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ChildSearchPath(c.path, c.directory), c.search);
  }
  // Already on it, under another spelling too: the user's order stays.
  for (const std::string& path : {"/bin:" + tools, tools + "/:/bin", "/bin:" + dir / "link",
                                  "/bin:" + dir / "tools/../tools"}) {
    SCOPED_TRACE(path);
    // A trailing slash, a symbolic link and a ".." all lead to the same directory, so entries have
    // to be compared by what they resolve to and not as text.
    EXPECT_EQ(ChildSearchPath(path.c_str(), tools), std::nullopt);
  }
  // Unset, the system's default stands behind the directory.
  const std::optional<std::string> unset = ChildSearchPath(nullptr, tools);
  ASSERT_TRUE(unset.has_value());
  // rfind with position 0 can match only at the start, so this tests for a prefix. The rest is
  // checked loosely because the default path differs between systems.
  EXPECT_EQ(unset->rfind(tools + ":", 0), 0u) << *unset;
  EXPECT_NE(unset->find("/bin"), std::string::npos) << *unset;
}

TEST_F(ProgramsTest, DosProgramRunsOnTheDosMachineWithItsTailAndPath) {
  dir.MakeDir("tools");
  std::filesystem::copy_file(DOS_PROGRAMS_DIR "/CHILD.COM", dir / "tools/child.com");
  ASSERT_EQ(files.ChangeDirectory("\\tools"), 0);
  machine.screen.SetCursor(2, 0);
  // The DOS program gets its tail as it stands, leading blank included, whereas a host program
  // gets it split into words. CHILD.COM prints the tail, a bar and its own path, which arrives in
  // upper case although the file's name is in lower case.
  EXPECT_EQ(RunProgram(machine, "CHILD.COM", " one two"), 0);
  const std::string row = Row(2);
  EXPECT_EQ(row.substr(0, 9), " one two|");
  EXPECT_NE(row.find("C:\\TOOLS\\CHILD.COM"), std::string::npos) << row;
}

// The DOS machine's translating core turns transparent huge pages off for this process; a host
// program started after it has them on again.
TEST_F(ProgramsTest, AHostProgramAfterADosProgramHasHugePagesAgain) {
  // The flag belongs to the whole process, so it is saved here and put back at the end; otherwise
  // the DOS run would change it for later tests.
  const int before = prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0);
  std::filesystem::copy_file(DOS_PROGRAMS_DIR "/CHILD.COM", dir / "child.com");
  ASSERT_EQ(RunProgram(machine, "CHILD.COM", ""), 0);
  // The flag is inherited through fork and exec, so what grep reads about itself is what the
  // script was started with.
  Script("thp.com", "grep THP_enabled /proc/self/status > thp.txt\n");
  EXPECT_EQ(RunProgram(machine, "THP.COM", ""), 0);
  EXPECT_EQ(dir.Read("thp.txt"), "THP_enabled:\t1\n");
  prctl(PR_SET_THP_DISABLE, before, 0, 0, 0);
}

TEST_F(ProgramsTest, HostProgramClearsColoursAndMovesTheCursor) {
  // Filled with a character and colour that the script does not use, so that cell 0,0 shows
  // whether the clear took place.
  machine.screen.Fill(Cell{'x', 0x1F});
  Script("paint", "printf '\\033[0;37;40m\\033[2J\\033[10;20H\\033[1;33;44mLine 7:\\033[0m'\n");
  EXPECT_EQ(RunProgram(machine, "paint", ""), 0);
  EXPECT_EQ(machine.screen.cell(0, 0), (Cell{' ', 0x07}));
  EXPECT_EQ(Row(9).substr(19, 7), "Line 7:");
  // Terminal positions count from 1, so "10;20H" is row 9, column 19 here, and seven characters
  // later the cursor is at column 26. Bold yellow on blue is 0x1E: background 1, bright yellow E.
  EXPECT_EQ(machine.screen.cell(9, 19).attr, 0x1E);
  EXPECT_EQ(machine.screen.cursor_row(), 9);
  EXPECT_EQ(machine.screen.cursor_column(), 26);
}

TEST_F(ProgramsTest, KeysGoToTheChildAndCtrlCInterruptsIt) {
  frontend.type_in_timed_waits = true;
  Script("ask",
         "trap 'echo interrupted; exit 3' INT\n"
         "echo ready\n"
         "read line\n"
         "echo \"got $line\"\n"
         "while :; do sleep 0.05; done\n");
  // The user types once the child is ready, and interrupts it once it has read the line.
  frontend.on_wait = [this, typed = false, interrupted = false](const Screen&, int) mutable {
    if (!typed && ScreenHas("ready")) {
      // The Enter key sends a carriage return; the terminal's line discipline turns it into the
      // newline that ends the script's read.
      frontend.Type("hello\r");
      typed = true;
    }
    if (!interrupted && ScreenHas("got hello")) {
      frontend.Keys({0x2E03});  // Ctrl-C
      interrupted = true;
    }
  };
  // The result is 0 although the trap exits with 3: RunProgram reports whether the program could
  // be started, not its exit status.
  EXPECT_EQ(RunProgram(machine, "ask", ""), 0);
  EXPECT_TRUE(ScreenHas("got hello"));
  EXPECT_TRUE(ScreenHas("interrupted"));
  EXPECT_EQ(frontend.pending(), 0u);
}

// Ended: gone, or a zombie until its new parent reaps it.
bool ProcessEnded(pid_t pid) {
  // The state letter follows the name's closing parenthesis in this file, so ") Z" is a zombie.
  // Once the process is reaped the file is gone and getline fails. A kill with signal 0 would not
  // do, as it still succeeds for a zombie.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  return !std::getline(stat, line) || line.find(") Z") != std::string::npos;
}

// A job in a process group of its own (a shell's background job) that ignores the hang-up and
// the termination and keeps the terminal is ended too once the program has ended: all of the
// program's session is, unless something moved to a session of its own.
TEST_F(ProgramsTest, AJobInAGroupOfItsOwnIsEndedWithTheChild) {
  // "set -m" gives the background job its own process group, and signals ignored by the trap stay
  // ignored across exec. setsid moves the second sleeper to another session; the loop waits for
  // its pid file, so the script cannot end before that move has happened.
  Script("jobs",
         "set -m\n"
         "(trap '' HUP TERM; exec sleep 60) &\necho $! > job.pid\n"
         "setsid sh -c 'echo $$ > detached.pid; exec sleep 60' </dev/null >/dev/null 2>&1 &\n"
         "while [ ! -s detached.pid ]; do sleep 0.01; done\n"
         "echo left\n");
  EXPECT_EQ(RunProgram(machine, "jobs", ""), 0);
  EXPECT_TRUE(ScreenHas("left"));
  const pid_t job = std::stoi(dir.Read("job.pid"));
  const pid_t detached = std::stoi(dir.Read("detached.pid"));
  EXPECT_NE(getpgid(job), getpgid(getpid()));
  // Allows up to a second, 100 times 10 ms. The job is not a child of this process, so waitpid
  // cannot be used on it.
  for (int i = 0; i < 100 && !ProcessEnded(job); ++i) usleep(10000);
  EXPECT_TRUE(ProcessEnded(job));
  EXPECT_FALSE(ProcessEnded(detached));
  kill(job, SIGKILL);
  // This sleeper was meant to survive the run, so the test has to end it itself.
  kill(detached, SIGKILL);
}

// Three Ctrl-C within a second end a host child's run, also one that let go of its terminal (no
// key reaches it) or one that takes neither Ctrl-C nor SIGTERM: its process group gets SIGTERM,
// then SIGKILL.
TEST_F(ProgramsTest, ThreeCtrlCWithinASecondEndTheChild) {
  struct Case {
    const char* what;
    const char* body;
  };
  const Case cases[] = {
      {"a child that closed its terminal",
       "echo $$ > child.pid\necho waiting\nexec sleep 60 </dev/null >/dev/null 2>&1\n"},
      {"a child that ignores Ctrl-C and SIGTERM",
       "trap '' INT TERM\necho $$ > child.pid\necho waiting\nwhile :; do sleep 0.05; done\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Emptied so that the pid of the case before cannot be taken for this one's.
    dir.Write("child.pid", "");
    Script("stuck", c.body);
    frontend.type_in_timed_waits = true;
    // Thrown out of the wait hook to get out of RunProgram if the child is not ended; without it a
    // failure would hang the test instead of being reported.
    struct TooLong {};
    const auto start = std::chrono::steady_clock::now();
    frontend.on_wait = [&, sent = false](const Screen&, int) mutable {
      if (!sent && ScreenHas("waiting")) {
        frontend.Keys({0x2E03, 0x2E03, 0x2E03});
        sent = true;
      }
      if (std::chrono::steady_clock::now() - start > std::chrono::seconds(10)) throw TooLong{};
    };
    EXPECT_NO_THROW(EXPECT_EQ(RunProgram(machine, "stuck", ""), 0));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    const std::string pid = dir.Read("child.pid");
    ASSERT_FALSE(pid.empty());
    EXPECT_TRUE(ProcessEnded(std::stoi(pid)));
    // The hook refers to this round's locals, so it is removed before they go out of scope.
    frontend.on_wait = nullptr;
  }
}

// Ctrl-C keys further apart go to the child, which takes them; they do not end its run.
TEST_F(ProgramsTest, CtrlCKeysMoreThanASecondApartGoToTheChild) {
  frontend.type_in_timed_waits = true;
  Script("count",
         "n=0\ntrap 'n=$((n+1)); echo \"took $n\"; [ $n = 3 ] && exit 4' INT\necho ready\n"
         "while :; do sleep 0.05; done\n");
  // Counts the keys sent. The next key waits for "took N" of the one before, so the presses cannot
  // merge into a single signal; after "took 3" nothing more is sent.
  int taken = 0;
  frontend.on_wait = [&](const Screen&, int) {
    if (frontend.pending() > 0) return;
    if (taken == 0 ? ScreenHas("ready") : ScreenHas("took " + std::to_string(taken))) {
      if (taken == 3) return;
      // Neighbouring keys are 600 apart on the test's clock, but the first and third are 1200
      // apart, more than a second. Three keys in one second would end the run.
      clock.Advance(600);
      frontend.Keys({0x2E03});
      ++taken;
    }
  };
  EXPECT_EQ(RunProgram(machine, "count", ""), 0);
  EXPECT_TRUE(ScreenHas("took 3"));
}

TEST_F(ProgramsTest, WhatTheChildLeftOnTheTerminalIsEnded) {
  // The sleeper ignores the hang-up and keeps the terminal open on a descriptor of its own.
  Script("leave",
         "nohup sleep 60 >/dev/null 2>&1 3<>/dev/tty &\necho $! > sleeper.pid\necho left\n"
         "sleep 0.3\n");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunProgram(machine, "leave", ""), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(ScreenHas("left"));
  const pid_t sleeper = std::stoi(dir.Read("sleeper.pid"));
  for (int i = 0; i < 100 && !ProcessEnded(sleeper); ++i) usleep(10000);
  EXPECT_TRUE(ProcessEnded(sleeper));
}

TEST_F(ProgramsTest, AFailureOnTheEditorsSideEndsTheChild) {
  Script("wait", "echo $$ > child.pid\nexec sleep 60\n");
  struct Stop {};
  frontend.on_wait = [this](const Screen&, int) {
    // The shell creates the file before it writes the pid, so existence alone is not enough for
    // the stoi below.
    if (dir.Exists("child.pid") && !dir.Read("child.pid").empty()) throw Stop{};
  };
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(RunProgram(machine, "wait", ""), Stop);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // Signal 0 only probes. A zombie would still answer 0, so a failure here shows that the child
  // was reaped as well as killed.
  EXPECT_NE(kill(std::stoi(dir.Read("child.pid")), 0), 0);  // ended and reaped
}

// A stand-in service on 60h that writes on the screen, as a frame or message box does.
void MarkService(void* context, ServiceRegisters& registers, GuestMemory&) {
  // The context is the machine pointer registered with the vector. The value in AX is what
  // corvane-call prints as "AX=1234".
  static_cast<Machine*>(context)->screen.SetCell(12, 40, Cell{'S', 0x4F});
  registers.ax = 0x1234;
}

TEST_F(ProgramsTest, AHostProgramRaisesServicesWhileItRuns) {
  std::string why;
  std::unique_ptr<ServiceSocket> socket = ServiceSocket::Open(dir / "run", why);
  ASSERT_NE(socket, nullptr) << why;
  setenv("CORVANE_SERVICES", socket->path().c_str(), 1);
  // A plain pointer to the socket that this test owns; it is cleared again before the socket is
  // destroyed.
  machine.child_services = socket.get();
  machine.vectors.Set(0x60, InterruptVector{&MarkService, &machine});
  // The last printf writes after the service has drawn its cell, so the check at the end shows
  // that later child output does not paint over it.
  Script("call", std::string("echo before\n") + CORVANE_CALL_BINARY +
                     " raw 0x60 AX=0100\necho after\nprintf '\\033[6;1Hmore output elsewhere'\n");
  EXPECT_EQ(RunProgram(machine, "call", ""), 0);
  machine.child_services = nullptr;
  unsetenv("CORVANE_SERVICES");
  EXPECT_EQ(Row(0).substr(0, 6), "before");
  EXPECT_EQ(Row(1).substr(0, 7), "AX=1234");
  EXPECT_EQ(Row(2).substr(0, 5), "after");
  EXPECT_EQ(machine.screen.cell(12, 40), (Cell{'S', 0x4F}));  // kept through later output
}

// A stand-in image service on 62h: keeps the file name the caller points DS:DX at.
std::string image_name_seen;
void NoteImageName(void*, ServiceRegisters& registers, GuestMemory& memory) {
  image_name_seen.clear();
  // Reads up to the terminating zero. The limit of 200 is an offset in the segment, not a length,
  // and stops the loop when no zero is found.
  for (std::uint16_t i = registers.dx; i < 200; ++i) {
    const std::uint8_t byte = memory.Read(GuestMemory::Linear(registers.ds, i));
    if (!byte) break;
    image_name_seen.push_back(static_cast<char>(byte));
  }
}

TEST_F(ProgramsTest, CorvaneCallNamesAnImageFileFromItsOwnWorkingDirectory) {
  std::string why;
  std::unique_ptr<ServiceSocket> socket = ServiceSocket::Open(dir / "run", why);
  ASSERT_NE(socket, nullptr) << why;
  setenv("CORVANE_SERVICES", socket->path().c_str(), 1);
  machine.child_services = socket.get();
  machine.vectors.Set(0x62, InterruptVector{&NoteImageName, &machine});
  dir.MakeDir("sub");
  // Drive Z: stands for the host's root, so /tmp/x.img is Z:\tmp\x.img. The first case changes to
  // "sub" inside the script, which the editor does not see, so the caller has to make the name
  // absolute.
  std::string expected = "Z:" + dir.path() + "/sub/pic.img";
  std::replace(expected.begin(), expected.end(), '/', '\\');
  struct Case {
    const char* command;
    std::string name;
  } cases[] = {
      {"cd sub && " CORVANE_CALL_BINARY " image save pic.img", expected},
      {CORVANE_CALL_BINARY " image load /tmp/x.img", "Z:\\tmp\\x.img"},
  };
  for (const Case& c : cases) {
    // Preset so that a call that never reaches the service cannot pass with the name left by the
    // case before.
    image_name_seen = "(not called)";
    Script("call", std::string(c.command) + "\n");
    EXPECT_EQ(RunProgram(machine, "call", ""), 0);
    EXPECT_EQ(image_name_seen, c.name) << c.command;
  }
  machine.child_services = nullptr;
  unsetenv("CORVANE_SERVICES");
}

TEST_F(ProgramsTest, CorvaneCallRefusesAnInterruptThatIsNoService) {
  // With no editor to reach, a status of 2 and not 3 also shows that the arguments are checked
  // before the editor is looked for.
  unsetenv("CORVANE_SERVICES");
  // Bad usage (2) is told apart from an unreachable editor (3).
  for (const char* call : {" raw 0x21 AX=4C00", " raw 61", " raw 0x63"}) {
    const int status =
        std::system((std::string(CORVANE_CALL_BINARY) + call + " 2>/dev/null").c_str());
    ASSERT_TRUE(WIFEXITED(status)) << call;
    EXPECT_EQ(WEXITSTATUS(status), 2) << call;
  }
}

TEST_F(ProgramsTest, CorvaneCallSaysWhyNoEditorIsReachable) {
  struct Case {
    const char* services;  // nullptr: unset
    const char* told;
  } cases[] = {
      {nullptr, "CORVANE_SERVICES is not set"},
      {"", "CORVANE_SERVICES is not set"},
      {"/nonexistent/corvane/1", "names no running editor"},
  };
  for (const Case& c : cases) {
    if (c.services)
      setenv("CORVANE_SERVICES", c.services, 1);
    else
      unsetenv("CORVANE_SERVICES");
    const std::string out = dir / "told.txt";
    const int status = std::system((CORVANE_CALL_BINARY " version 2>" + out).c_str());
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_NE(dir.Read("told.txt").find(c.told), std::string::npos) << dir.Read("told.txt");
  }
  unsetenv("CORVANE_SERVICES");
}

TEST_F(ProgramsTest, ADosProgramThatEndsInAGraphicsModeLeavesTheTextModeBehind) {
  std::filesystem::copy_file(DOS_PROGRAMS_DIR "/GRAPHICS.COM", dir / "graphics.com");
  // Both text modes are tried, so that going back to one fixed mode instead of the mode before the
  // run would fail.
  for (const std::uint8_t mode : {Screen::kColourMode, Screen::kMonoMode}) {
    machine.screen.set_video_mode(mode);
    EXPECT_EQ(RunProgram(machine, "graphics.com", ""), 0);
    EXPECT_FALSE(machine.screen.graphics_mode());
    EXPECT_EQ(machine.screen.video_mode(), mode);
  }
}

TEST_F(ProgramsTest, RuntimeVectorsAreExchangedAndBack) {
  // Only the addresses matter: they make the two vectors differ. The handlers are null and are
  // never called.
  static int marker_a = 0, marker_b = 0;
  const InterruptVector startup{nullptr, &marker_a}, own{nullptr, &marker_b};
  machine.vectors.Set(0x23, startup);
  machine.vectors.Set(0x60, startup);
  RuntimeVectors runtime;
  runtime.Capture(machine.vectors);
  for (std::uint8_t n : RuntimeVectors::kNumbers) machine.vectors.Set(n, own);
  machine.vectors.Set(0x60, own);
  machine.vectors.Set(0x22, own);
  // Swaps the captured set with the live one. 0x23 gets its start-up vector and the numbers that
  // were empty at the capture become empty, while the "own" vectors move into runtime for the
  // second exchange to bring back. 0x60 and 0x22 are not in kNumbers and stay.
  ExchangeRuntimeVectors(machine, runtime);
  EXPECT_EQ(machine.vectors.Get(0x23), startup);
  EXPECT_EQ(machine.vectors.Get(0x00), InterruptVector{});
  EXPECT_EQ(machine.vectors.Get(0x75), InterruptVector{});
  EXPECT_EQ(machine.vectors.Get(0x60), own);  // the services stay
  EXPECT_EQ(machine.vectors.Get(0x22), own);
  ExchangeRuntimeVectors(machine, runtime);
  for (std::uint8_t n : RuntimeVectors::kNumbers) EXPECT_EQ(machine.vectors.Get(n), own) << int(n);
}

TEST_F(ProgramsTest, CommandInterpreterByComspecOrShell) {
  Script("args.com", "printf 'ran:'; printf '%s|' \"$@\"; echo\n");
  const std::string host_path = dir / "args.com";
  // A host interpreter gets "-c" and the whole command as one argument, so "dir /w" is not split.
  // An empty command passes no arguments, and printf then prints its format once with nothing in
  // it: "ran:|".
  struct Case {
    const char* comspec;  // nullptr: unset, SHELL is the script
    const char* command;
    const char* shown;
  } cases[] = {
      {"C:\\ARGS.COM", "dir /w", "ran:-c|dir /w|"},
      {"args.com", "", "ran:|"},
      {host_path.c_str(), "echo hi", "ran:-c|echo hi|"},
      {nullptr, "x", "ran:-c|x|"},
  };
  RuntimeVectors runtime;
  runtime.Capture(machine.vectors);
  for (const Case& c : cases) {
    machine.screen.Fill(Cell{' ', 0x07});
    machine.screen.SetCursor(0, 0);
    if (c.comspec) {
      setenv("COMSPEC", c.comspec, 1);
    } else {
      unsetenv("COMSPEC");
      setenv("SHELL", host_path.c_str(), 1);
    }
    EXPECT_EQ(RunCommandShell(machine, runtime, c.command), 0) << c.shown;
    EXPECT_EQ(Row(0).substr(0, std::string_view(c.shown).size()), c.shown);
  }
  // A DOS interpreter gets "/C command".
  std::filesystem::copy_file(DOS_PROGRAMS_DIR "/CHILD.COM", dir / "command.com");
  setenv("COMSPEC", "C:\\COMMAND.COM", 1);
  machine.screen.SetCursor(0, 0);
  EXPECT_EQ(RunCommandShell(machine, runtime, "dir"), 0);
  EXPECT_EQ(Row(0).substr(0, 7), "/C dir|");
  setenv("COMSPEC", "C:\\NONE.COM", 1);
  // SHELL still names the working script from the last case, so the 2 shows that a COMSPEC that
  // cannot be found is an error and does not fall back to SHELL.
  EXPECT_EQ(RunCommandShell(machine, runtime, ""), 2);
  unsetenv("COMSPEC");
}

}  // namespace
}  // namespace corvane
