// Faults from outside, on the real binary: a hang-up or a termination at a random moment while
// the user types, and a save onto a full file system. Whatever happens, the typed text is not
// lost: it is in the file or in a recovery file, exactly.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e/pty_session.h"
#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

constexpr std::string_view kSaveAndExit = "\x0b\x04";  // ^K ^D
constexpr std::string_view kOldText = "10 END\r\n";

// Sessions are started one at a time: a descriptor made by one thread's openpty must not leak
// into the program another thread forks before the descriptor is marked close-on-exec.
std::mutex start_mutex;

::testing::AssertionResult StartEditor(PtySession& session, const std::string& dir,
                                       const std::string& home = "") {
  PtySession::Options options;
  options.args = {CORVANE_BINARY, "prog.bas"};
  options.cwd = dir;
  if (!home.empty()) options.env = {{"HOME", home}};
  const std::lock_guard<std::mutex> lock(start_mutex);
  return session.Start(options);
}

// What the user types: letters, digits and blanks, with a few Enters between.
std::string RandomTyping(std::mt19937& random) {
  static constexpr char kCharacters[] = "abcdefghijklmnopqrstuvwxyz0123456789 ";
  std::string typed;
  const int keys = std::uniform_int_distribution<int>(1, 40)(random);
  int enters = 0;
  for (int i = 0; i < keys; ++i) {
    if (enters < 5 && random() % 8 == 0) {
      typed += '\r';
      ++enters;
    } else {
      typed += kCharacters[random() % (sizeof kCharacters - 1)];
    }
  }
  return typed;
}

// The lines of the text after typing the keys at the start of the file.
std::vector<std::string> TypedLines(std::string_view typed) {
  std::vector<std::string> lines(1);
  for (const char key : typed) {
    if (key == '\r')
      lines.emplace_back();
    else
      lines.back() += key;
  }
  lines.back() += "10 END";
  return lines;
}

// The file a save (or a recovery) writes after those keys. Enter breaks the line at the
// cursor, blanks before it included.
std::string SavedText(std::string_view typed) {
  std::string text;
  for (const std::string& line : TypedLines(typed)) text += line + "\r\n";
  return text + "\x1A";
}

struct SignalRun {
  bool after_screen = false;  // the signal came after the screen showed every key
  bool complete = false;      // the recovery file holds every typed key
  std::string failure;        // empty when the run kept the text
};

// One run: the editor on "10 END", the keys typed in pieces with short pauses between, then the
// signal, either at once or a random time after the screen showed every key.
SignalRun RunTypeThenSignal(int signal, std::mt19937& random) {
  SignalRun run;
  TempDir dir;
  dir.Write("prog.bas", kOldText);
  const std::string typed = RandomTyping(random);
  run.after_screen = random() % 4 != 0;
  auto fail = [&](std::string what) {
    std::string escaped;
    for (const char key : typed) escaped += key == '\r' ? std::string("\\r") : std::string(1, key);
    run.failure = what + " (typed \"" + escaped + "\")";
    return run;
  };

  PtySession session;
  if (auto started = StartEditor(session, dir.path()); !started) return fail(started.message());
  if (auto shown = session.WaitFor("10 END"); !shown) return fail(shown.message());
  std::size_t sent = 0;
  while (sent < typed.size()) {
    const std::size_t piece = std::min<std::size_t>(1 + random() % 12, typed.size() - sent);
    session.Send(std::string_view(typed).substr(sent, piece));
    sent += piece;
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
  }
  if (run.after_screen) {
    // The status line shows the cursor's line and column after the last key only: both grow
    // with every key.
    const std::vector<std::string> lines = TypedLines(typed);
    const std::string line = "Line " + std::to_string(lines.size()) + " ";
    const std::string column = "Col " + std::to_string(lines.back().size() - 5) + " ";
    auto shown = session.WaitFor(
        [&](const PtySession& s) {
          const std::string status = s.RowText(0);
          return status.find(line) != std::string::npos && status.find(column) != std::string::npos;
        },
        "the cursor after the last key on the status line");
    if (!shown) return fail(shown.message());
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
  }
  if (auto killed = session.Kill(signal); !killed) return fail(killed.message());
  if (const auto status = session.WaitExit(); status != ExitStatus::Signal(signal))
    return fail("the editor ended " + (status ? Describe(*status) : std::string("never")));

  if (dir.Read("prog.bas") != kOldText) return fail("prog.bas changed");
  if (dir.Exists("prog.bas.save.1")) return fail("more than one recovery file");
  if (!dir.Exists("prog.bas.save")) {
    // Only a signal before the first key was read leaves the text unmodified.
    if (run.after_screen) return fail("no recovery file");
    return run;
  }
  const std::string recovered = dir.Read("prog.bas.save");
  run.complete = recovered == SavedText(typed);
  if (run.complete) return run;
  // A signal in the middle of the typing keeps the keys read so far (none yet when it came
  // between marking the text modified and putting the first key into it).
  for (std::size_t keys = 0; keys < typed.size() && !run.after_screen; ++keys)
    if (recovered == SavedText(typed.substr(0, keys))) return run;
  return fail("the recovery file holds \"" + recovered + "\"");
}

void TypeThenSignal(int signal, int runs) {
  constexpr int kWorkers = 8;
  std::mutex mutex;
  std::vector<std::string> failures;
  int after_screen = 0, complete = 0, partial = 0;
  std::atomic<int> next_run{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&] {
      for (int n; (n = next_run++) < runs;) {
        std::mt19937 random(static_cast<std::uint32_t>(signal * 1000 + n));
        const SignalRun run = RunTypeThenSignal(signal, random);
        const std::lock_guard<std::mutex> lock(mutex);
        if (!run.failure.empty()) {
          failures.push_back("run " + std::to_string(n) + ": " + run.failure);
          continue;
        }
        after_screen += run.after_screen;
        complete += run.complete;
        partial += !run.complete;
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  for (const std::string& failure : failures) ADD_FAILURE() << failure;
  std::printf(
      "%s: %d of %d runs kept the text exactly: %d with every typed key (%d signalled after "
      "the screen showed them), %d signalled in the middle of the typing with the keys read "
      "so far\n",
      strsignal(signal), runs - static_cast<int>(failures.size()), runs, complete, after_screen,
      partial);
}

TEST(FaultTest, HangupAtRandomMomentsKeepsTheTypedText) { TypeThenSignal(SIGHUP, 160); }

TEST(FaultTest, TerminationAtRandomMomentsKeepsTheTypedText) { TypeThenSignal(SIGTERM, 160); }

// ---- Closing the terminal window ----

// A text of about 59 KB, near the largest the editor takes, in lines without trailing blanks:
// what a save writes back unchanged.
std::string LargeText() {
  std::string text;
  for (int line = 10; text.size() < 59'000; line += 10)
    text += std::to_string(line) + " PRINT \"THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG\"\r\n";
  return text;
}

// One window close as it happens: an interactive bash leads the terminal's session and runs the
// editor as its foreground job on the large text; two characters are typed; then the terminal
// goes away (a random moment after the screen showed them). The kernel hangs the terminal up (the
// editor reads its end, the session leader gets SIGHUP and SIGCONT) and bash passes a SIGHUP of
// its own on to the job. Whatever the order, the recovery file holds the text with both
// characters, exactly, and nothing else is left beside the file. Empty when it did.
std::string RunWindowClose(std::mt19937& random) {
  TempDir dir, home;
  const std::string text = LargeText();
  dir.Write("w.bas", text);
  PtySession session;
  PtySession::Options options;
  options.args = {"/bin/bash", "--norc", "--noprofile", "-i"};
  options.cwd = dir.path();
  options.env = {{"HOME", home.path()}, {"PS1", "$ "}, {"CORVANE_SOUND", "off"}};
  {
    const std::lock_guard<std::mutex> lock(start_mutex);
    if (auto started = session.Start(options); !started) return started.message();
  }
  if (auto prompt = session.WaitFor("$ "); !prompt) return prompt.message();
  session.Send(std::string(CORVANE_BINARY) + " w.bas\r");
  if (auto shown = session.WaitFor("10 PRINT \"THE QUICK"); !shown) return shown.message();
  const std::vector<pid_t> children = ChildProcesses(session.ProgramPid());
  if (children.size() != 1) return "bash has " + std::to_string(children.size()) + " children";
  const int editor = static_cast<int>(syscall(SYS_pidfd_open, children[0], 0));
  if (editor < 0) return std::string("pidfd_open: ") + std::strerror(errno);
  session.Send("ab");
  if (auto typed = session.WaitFor("ab10 PRINT"); !typed) {
    close(editor);
    return typed.message();
  }
  std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
  session.CloseTerminal();
  pollfd ended = {editor, POLLIN, 0};
  const int ready = poll(&ended, 1, static_cast<int>(kDefaultDeadline.count()));
  close(editor);
  if (ready != 1) return "the editor did not end after the terminal was closed";

  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  if (names != std::vector<std::string>{"w.bas", "w.bas.save"}) {
    std::string listing;
    for (const std::string& name : names) listing += " " + name;
    return "the directory holds" + listing;
  }
  if (dir.Read("w.bas") != text) return "w.bas changed";
  const std::string recovered = dir.Read("w.bas.save");
  if (recovered != "ab" + text + "\x1A")
    return "w.bas.save holds " + std::to_string(recovered.size()) + " bytes, not " +
           std::to_string(text.size() + 3);
  return "";
}

TEST(FaultTest, ClosingTheWindowKeepsTheWholeText) {
  constexpr int kRuns = 100, kWorkers = 8;
  std::mutex mutex;
  std::vector<std::string> failures;
  std::atomic<int> next_run{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&] {
      for (int n; (n = next_run++) < kRuns;) {
        std::mt19937 random(static_cast<std::uint32_t>(7000 + n));
        const std::string failure = RunWindowClose(random);
        const std::lock_guard<std::mutex> lock(mutex);
        if (!failure.empty()) failures.push_back("run " + std::to_string(n) + ": " + failure);
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  for (const std::string& failure : failures) ADD_FAILURE() << failure;
  std::printf("%d of %d window closes kept the whole text\n",
              kRuns - static_cast<int>(failures.size()), kRuns);
}

// A small tmpfs mounted for the test and taken away at its end.
class SmallDisk {
 public:
  SmallDisk(const std::string& path, const std::string& options) : path_(path) {
    std::filesystem::create_directories(path);
    if (mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
      mounted_ = true;
    else
      error_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }

 private:
  std::string path_;
  bool mounted_ = false;
  std::string error_;
};

// Fills the disk with one-page files, then removes free_pages of them; with no_inodes, also
// takes every free inode with empty files.
bool Fill(const std::string& dir, int free_pages, bool no_inodes) {
  const std::string page(4096, 'f');
  std::vector<std::string> fillers;
  for (int n = 0;; ++n) {
    const std::string name = dir + "/fill" + std::to_string(n);
    FILE* file = std::fopen(name.c_str(), "wb");
    if (!file) break;
    const bool whole = std::fwrite(page.data(), 1, page.size(), file) == page.size();
    const bool closed = std::fclose(file) == 0;
    if (!whole || !closed) {
      std::filesystem::remove(name);
      break;
    }
    fillers.push_back(name);
  }
  if (static_cast<int>(fillers.size()) < free_pages) return false;
  for (int i = 0; i < free_pages; ++i) std::filesystem::remove(fillers[fillers.size() - 1 - i]);
  if (no_inodes)
    for (int n = 0;; ++n) {
      FILE* file = std::fopen((dir + "/inode" + std::to_string(n)).c_str(), "wb");
      if (!file) break;
      std::fclose(file);
    }
  return true;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "(cannot read " + path + ")";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A save onto a disk with too little room (or no inode) for the new file keeps the directory as
// it was: the old file, and an older backup when there is one; the new text goes to a recovery
// file in the home directory. With room enough the save succeeds. Every case, every time.
TEST(FaultTest, SaveOntoAFullDiskKeepsTheOldFileAndTheText) {
  TempDir home;
  // The old text takes three pages; the new one (an X more) three as well.
  std::string old_text;
  for (int line = 1; old_text.size() < 3 * 4096 - 200; ++line)
    old_text +=
        std::to_string(line * 10) + " PRINT \"" + std::string(60, 'a' + line % 26) + "\"\r\n";
  const std::string new_text = "X" + old_text + "\x1A";

  const std::string older_backup = "5 REM the older backup\r\n";

  struct Case {
    int free_pages;
    bool no_inodes;
    bool older;  // a backup of an earlier save is there
    bool saves;
  } cases[] = {
      {0, false, false, false}, {1, false, false, false}, {2, false, false, false},
      {3, false, false, true},  {8, false, false, true},  {0, true, false, false},
      {8, true, false, false},  {0, false, true, false},  {2, false, true, false},
      {3, false, true, true},   {8, true, true, false},
  };
  int kept = 0, saved = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.free_pages) + " pages free" + (c.no_inodes ? ", no inode" : "") +
                 (c.older ? ", an older backup" : ""));
    const std::string disk_path = home / "disk";
    SmallDisk disk(disk_path, "size=64k,nr_inodes=64");
    if (!disk.mounted())
      GTEST_SKIP() << "cannot mount a tmpfs for the full-disk test (" << disk.error()
                   << "; it needs CAP_SYS_ADMIN)";
    {
      FILE* file = std::fopen((disk_path + "/prog.bas").c_str(), "wb");
      ASSERT_TRUE(file);
      ASSERT_EQ(std::fwrite(old_text.data(), 1, old_text.size(), file), old_text.size());
      ASSERT_EQ(std::fclose(file), 0);
    }
    if (c.older) {
      FILE* file = std::fopen((disk_path + "/prog.bak").c_str(), "wb");
      ASSERT_TRUE(file);
      ASSERT_EQ(std::fwrite(older_backup.data(), 1, older_backup.size(), file),
                older_backup.size());
      ASSERT_EQ(std::fclose(file), 0);
    }
    ASSERT_TRUE(Fill(disk_path, c.free_pages, c.no_inodes));
    const std::vector<std::string> before = Names(disk_path);

    PtySession session;
    ASSERT_TRUE(StartEditor(session, disk_path, home.path()));
    ASSERT_TRUE(session.WaitFor("10 PRINT"));
    session.Send("X");
    ASSERT_TRUE(session.WaitFor("X10 PRINT"));
    session.Send(kSaveAndExit);
    const std::optional<ExitStatus> status = session.WaitExit();
    ASSERT_TRUE(status) << session.Dump();
    auto read = [&](const std::string& name) { return ReadFile(disk_path + "/" + name); };
    if (c.saves) {
      EXPECT_EQ(*status, ExitStatus::Code(0)) << session.Dump();
      EXPECT_EQ(read("prog.bas"), new_text);
      EXPECT_EQ(read("prog.bak"), old_text);
      EXPECT_EQ(Names(disk_path).size(), before.size() + (c.older ? 0 : 1))
          << "more than the new backup was left";
      ++saved;
      continue;
    }
    EXPECT_EQ(*status, ExitStatus::Code(1)) << session.Dump();
    EXPECT_EQ(read("prog.bas"), old_text) << "the old file was not kept";
    EXPECT_EQ(Names(disk_path), before) << "the directory changed";
    if (c.older) {
      EXPECT_EQ(read("prog.bak"), older_backup) << "the older backup was lost";
    }
    ASSERT_TRUE(home.Exists("prog.bas.save")) << session.Dump();
    EXPECT_EQ(home.Read("prog.bas.save"), new_text);
    EXPECT_TRUE(session.ScreenContains("prog.bas.save")) << session.Dump();
    std::filesystem::remove(home / "prog.bas.save");
    ++kept;
  }
  std::printf("full disk: %d failed saves kept the old file and the text, %d saves succeeded\n",
              kept, saved);
}

// A DOS program run from the editor (as its command shell) that writes until the disk is full
// leaves the editor's text as it was: after it, the text with one more key typed is in the
// recovery file of a hang-up, or of a save that fails on the full disk; the file saved before
// the program ran is kept.
TEST(FaultTest, ADosProgramFillingTheDiskLeavesTheTextUntouched) {
  constexpr std::string_view kF3 = "\x1bOR";
  for (const bool hang_up : {true, false}) {
    SCOPED_TRACE(hang_up ? "ended by a hang-up" : "ended by a save onto the full disk");
    TempDir home;
    const std::string disk_path = home / "disk";
    SmallDisk disk(disk_path, "size=64k,nr_inodes=64");
    if (!disk.mounted())
      GTEST_SKIP() << "cannot mount a tmpfs for the full-disk test (" << disk.error()
                   << "; it needs CAP_SYS_ADMIN)";
    std::filesystem::copy_file(std::string(DOS_PROGRAMS_DIR) + "/FILL.COM",
                               disk_path + "/FILL.COM");
    {
      std::ofstream out(disk_path + "/prog.bas", std::ios::binary);
      out << kOldText;
    }
    PtySession session;
    PtySession::Options options;
    options.args = {CORVANE_BINARY, "prog.bas"};
    options.cwd = disk_path;
    options.env = {{"HOME", home.path()}, {"COMSPEC", "C:\\FILL.COM"}, {"CORVANE_SOUND", "off"}};
    ASSERT_TRUE(session.Start(options));
    ASSERT_TRUE(session.WaitFor("10 END"));
    session.Send("abc");
    ASSERT_TRUE(session.WaitFor("abc10 END"));
    session.Send(kF3);  // saves the text, then runs FILL.COM
    ASSERT_TRUE(session.WaitFor("Press any key to return to editor")) << session.Dump();
    // The new file is spelled like FILL.COM beside it.
    EXPECT_GT(ReadFile(disk_path + "/FILL.DAT").size(), 32u * 1024) << "the disk was not filled";
    session.Send("x");
    ASSERT_TRUE(session.WaitFor("abc10 END"));
    session.Send("d");
    ASSERT_TRUE(session.WaitFor("abcd10 END"));
    if (hang_up) {
      ASSERT_TRUE(session.Kill(SIGHUP));
      EXPECT_EQ(session.WaitExit(), ExitStatus::Signal(SIGHUP));
    } else {
      session.Send(kSaveAndExit);
      EXPECT_EQ(session.WaitExit(), ExitStatus::Code(1)) << session.Dump();
    }
    EXPECT_EQ(ReadFile(disk_path + "/prog.bas"), "abc10 END\r\n\x1A");
    ASSERT_TRUE(home.Exists("prog.bas.save")) << session.Dump();
    EXPECT_EQ(home.Read("prog.bas.save"), "abcd10 END\r\n\x1A");
  }
}

}  // namespace
}  // namespace corvane::testing
