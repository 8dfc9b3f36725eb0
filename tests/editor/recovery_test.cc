// Recovery files: where they go and what they hold.
#include "editor/recovery.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "editor/engine.h"
#include "editor/host.h"
#include "editor/run.h"
#include "editor/text_buffer.h"
#include "support/editor_harness.h"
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

// The recovery file holds the text as a save of its kind would write it: a Linux text with its
// LF line ends and no end byte, the line being edited too, a UTF-8 text in UTF-8 (after its byte
// order mark, when its file has one).
TEST_F(RecoveryTest, FollowsTheTextsKind) {
  // the file, the keys typed before the hang-up, the recovery file
  const struct {
    const char* file;
    std::vector<std::uint16_t> keys;
    const char* recovered;
  } kCases[] = {
      {"10 END  \n20 END", {}, "10 END  \n20 END"},
      {"10 END  \n20 END", {'x'}, "x10 END\n20 END"},
      {"caf\xC3\xA9\n",
       {0x82},
       "\xC3\xA9"
       "caf\xC3\xA9\n"},
      {"caf\xC3\xA9\r\n", {}, "caf\xC3\xA9\r\n\x1A"},
      {"\xEF\xBB\xBF"
       "caf\xC3\xA9\n",
       {0x82},
       "\xEF\xBB\xBF\xC3\xA9"
       "caf\xC3\xA9\n"},  // the byte order mark in front
  };
  for (const auto& c : kCases) {
    dir.Write("kind.bas", c.file);
    ASSERT_EQ(LoadTextFile(control, "kind"), 0);
    PrepareRecovery(dir / "kind.bas", home.path(), temp.path());
    std::string recovered;
    std::size_t typed = 0;
    frontend.on_wait = [&](const Screen&, int wait_ms) {
      if (wait_ms >= 0 || frontend.pending() > 0) return;
      if (typed < c.keys.size()) {
        frontend.Keys({c.keys[typed++]});
        return;
      }
      const char* path = WriteRecoveryFile();
      ASSERT_NE(path, nullptr);
      recovered = dir.Read("kind.bas.save");
      std::filesystem::remove(path);
      frontend.Keys({0x0B, 0x04});  // ^K^D ends the run
    };
    control.CursorOffset = 0;
    ResetEditorView(control);
    RunEditor(control, "");
    frontend.on_wait = nullptr;
    EXPECT_EQ(recovered, c.recovered) << c.file;
  }
}

TEST_F(RecoveryTest, HoldsTheRestOfTheTextAReplaceHasParked) {
  std::string text;
  for (int line = 10; line < 400; line += 10) text += std::to_string(line) + " PRINT\r\n";
  dir.Write("long.bas", text);
  ASSERT_EQ(LoadTextFile(control, "long"), 0);
  Engine& e = EngineOf(control);
  ParkTextRest(e, 100);
  ASSERT_TRUE(e.store.text_parked);
  PrepareRecovery(dir / "long.bas", home.path(), temp.path());
  const char* path = WriteRecoveryFile();
  UnparkText(e);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(dir.Read("long.bas.save"), text + std::string(1, '\0'));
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

// The recovery name never holds part of a text, not even for a moment: the file is written under
// another name and appears under its own by one rename, once it is complete.
TEST_F(RecoveryTest, TheRecoveryNameAppearsOnlyWhenComplete) {
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, dir.path().c_str(),
                              IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO),
            0);
  PrepareRecovery(dir / "prog.bas", home.path(), temp.path());
  ASSERT_NE(WriteRecoveryFile(), nullptr);
  std::string events;  // what happened to the recovery name, in order
  alignas(inotify_event) char buffer[16384];
  for (ssize_t got; (got = read(watch, buffer, sizeof buffer)) > 0;)
    for (char* at = buffer; at < buffer + got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      if (event->len > 0 && std::string(event->name) == "prog.bas.save")
        events += (event->mask & IN_MOVED_TO) ? "renamed " : "written ";
      at += sizeof(inotify_event) + event->len;
    }
  close(watch);
  EXPECT_EQ(events, "renamed ");
  EXPECT_EQ(dir.Read("prog.bas.save"), std::string("10 END\r\n\0", 9));
}

// The names in a directory, sorted.
std::vector<std::string> Names(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Every one of the names beside the file is taken: the text goes to the home directory, under
// its first name.
TEST_F(RecoveryTest, TakenNamesBesideTheFileSendItHome) {
  dir.Write("prog.bas.save", "old");
  for (int n = 1; n <= 99; ++n) dir.Write("prog.bas.save." + std::to_string(n), "old");
  PrepareRecovery(dir / "prog.bas", home.path(), temp.path());
  const char* path = WriteRecoveryFile();
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(std::string(path), home / "prog.bas.save");
  EXPECT_EQ(Names(dir.path()).size(), 101u) << "nothing left beside the file";
}

// Another user who takes every predictable name in the shared directory for temporary files (one
// of them a link to a file of the user's) does not make the text lost: it gets an unpredictable
// name there, mode 0600, and what was there stays as it was. The next recovery gets another one.
TEST_F(RecoveryTest, TakenNamesInTheTemporaryDirectoryGiveAnUnpredictableName) {
  temp.Write("prog.bas.save", "someone else's");
  for (int n = 1; n <= 99; ++n)
    if (n != 7) temp.Write("prog.bas.save." + std::to_string(n), "taken");
  dir.Write("mine", "the user's own");
  ASSERT_EQ(symlink((dir / "mine").c_str(), (temp / "prog.bas.save.7").c_str()), 0);
  PrepareRecovery(dir / "gone/prog.bas", dir / "gone/too", temp.path());
  const char* path = WriteRecoveryFile();
  ASSERT_NE(path, nullptr);
  const std::string first = path;
  const std::string stem = temp / "prog.bas.save-";
  ASSERT_EQ(first.substr(0, stem.size()), stem);
  const std::string random = first.substr(stem.size());
  EXPECT_EQ(random.size(), 8u);
  EXPECT_TRUE(std::all_of(random.begin(), random.end(), [](char c) { return std::isalnum(c); }))
      << random;
  EXPECT_EQ(temp.Read(first.substr(temp.path().size() + 1)), std::string("10 END\r\n\0", 9));
  struct stat info {};
  ASSERT_EQ(lstat(first.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(temp.Read("prog.bas.save"), "someone else's");
  EXPECT_EQ(dir.Read("mine"), "the user's own");

  const char* again = WriteRecoveryFile();
  ASSERT_NE(again, nullptr);
  EXPECT_NE(std::string(again), first);
  EXPECT_EQ(std::string(again).substr(0, stem.size()), stem);
  EXPECT_EQ(Names(temp.path()).size(), 102u) << "no temporary file left behind";
}

// A write that fails halfway (here at the file size limit; a full disk in use) leaves nothing
// behind in any place: neither the partial file nor a recovery name.
TEST_F(RecoveryTest, AWriteThatFailsHalfwayLeavesNothing) {
  std::string text;
  for (int line = 10; line < 400; line += 10) text += std::to_string(line) + " PRINT\r\n";
  dir.Write("long.bas", text);
  ASSERT_EQ(LoadTextFile(control, "long"), 0);
  PrepareRecovery(dir / "long.bas", home.path(), temp.path());
  const std::vector<std::string> before = Names(dir.path());
  void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
  rlimit limit{}, small{64, 64};
  getrlimit(RLIMIT_FSIZE, &limit);
  small.rlim_max = limit.rlim_max;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const char* path = WriteRecoveryFile();
  setrlimit(RLIMIT_FSIZE, &limit);
  signal(SIGXFSZ, previous);
  EXPECT_EQ(path, nullptr);
  EXPECT_EQ(Names(dir.path()), before);
  EXPECT_TRUE(Names(home.path()).empty());
  EXPECT_TRUE(Names(temp.path()).empty());
}

TEST_F(RecoveryTest, FailingEverywhereLeavesNothing) {
  PrepareRecovery(dir / "gone/prog.bas", dir / "gone/too", dir / "gone/either");
  EXPECT_EQ(WriteRecoveryFile(), nullptr);
}

TEST_F(RecoveryTest, NeededOnlyWhenModified) { EXPECT_FALSE(RecoveryNeeded()); }

// ---- Signals that come while the text changes ----

// What the hang-up handler of the test finds: each recovery file is read back at once and
// checked, inside the handler, against the texts the edits can make.
constexpr int kLines = 3500;
constexpr std::size_t kFileRoom = 64 * 1024;
struct Findings {
  std::atomic<int> exact{0}, wrong{0};
  char first_wrong[kFileRoom];
  std::size_t first_wrong_size = 0;
};
Findings findings;

// A line of the text: "10 PRINT x" or "10 PRINT yy", the first line perhaps with a 'z' in
// front, each ended by CR LF, and the end byte behind the last.
bool Exact(const char* bytes, std::size_t size) {
  if (size == 0 || bytes[size - 1] != 0x1A) return false;
  std::size_t at = 0;
  for (int line = 0; line < kLines; ++line) {
    if (line == 0 && at < size && bytes[at] == 'z') ++at;
    constexpr std::string_view kHead = "10 PRINT ";
    if (size - at < kHead.size() || std::memcmp(bytes + at, kHead.data(), kHead.size()) != 0)
      return false;
    at += kHead.size();
    if (size - at >= 3 && std::memcmp(bytes + at, "x\r\n", 3) == 0)
      at += 3;
    else if (size - at >= 4 && std::memcmp(bytes + at, "yy\r\n", 4) == 0)
      at += 4;
    else
      return false;
  }
  return at == size - 1;
}

void WriteAndCheck(int) {
  if (!RecoveryNeeded()) return;
  const char* path = WriteRecoveryFile();
  if (!path) {
    findings.wrong.fetch_add(1);
    return;
  }
  static char bytes[kFileRoom];
  std::size_t size = 0;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  for (ssize_t got = 1; fd >= 0 && got > 0 && size < kFileRoom;
       size += static_cast<std::size_t>(got))
    got = read(fd, bytes + size, kFileRoom - size), got = got < 0 ? 0 : got;
  if (fd >= 0) close(fd);
  unlink(path);
  if (Exact(bytes, size)) {
    findings.exact.fetch_add(1);
  } else if (findings.wrong.fetch_add(1) == 0) {
    std::memcpy(findings.first_wrong, bytes, size);
    findings.first_wrong_size = size;
  }
}

class RecoverySignalTest : public testing::EditorTest {};

// A thousand hang-up signals come at random moments while the text changes on a nearly full
// text: replacements of every line (x by yy and back), a line stored by Down with a new
// length, saves. Every recovery file written holds a text the edits can make, never one
// caught halfway through a move.
TEST_F(RecoverySignalTest, EveryRecoveryFileIsExact) {
  constexpr int kSignals = 1000;
  std::string text;
  for (int line = 0; line < kLines; ++line) text += "10 PRINT x\r\n";
  // x by yy in the whole text without questions, then back; at the start of the text a 'z'
  // typed into the first line, stored by Down, and taken away again.
  const std::string keys = "^Q^Ax^Myy^Mgn^M^Q^Ayy^Mx^Mgn^M^Q^Rz<Down><Up><Home><Del><Down><Up>";
  // fsync is cheap on a memory file system, where there is one.
  char pattern[] = "/dev/shm/corvane-recovery-XXXXXX";
  const bool shm = mkdtemp(pattern) != nullptr;
  const std::string recovery_dir = shm ? pattern : dir.path();
  PrepareRecovery(recovery_dir + "/edit.bas", "", "");

  struct sigaction action {
  }, previous{};
  action.sa_handler = WriteAndCheck;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ASSERT_EQ(sigaction(SIGHUP, &action, &previous), 0);
  const pthread_t editing = pthread_self();
  std::atomic<bool> sent{false};
  std::thread sender([&] {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);  // every signal goes to the editing thread
    std::mt19937 random(20261224);
    std::uniform_int_distribution<int> pause_us(10, 400);
    for (int i = 0; i < kSignals; ++i) {
      std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
      pthread_kill(editing, SIGHUP);
    }
    sent = true;
  });
  int runs = 0;
  while (!sent) {
    Edit(text, keys);
    ASSERT_EQ(SaveTextFile(control, true), 0);
    ++runs;
  }
  sender.join();
  sigaction(SIGHUP, &previous, nullptr);
  if (shm) rmdir(recovery_dir.c_str());

  std::printf("%d runs, %d exact recovery files\n", runs, findings.exact.load());
  EXPECT_GT(findings.exact.load(), 0);
  EXPECT_EQ(findings.wrong.load(), 0)
      << "a recovery file caught the text halfway; the first of them ends with: "
      << std::string(findings.first_wrong +
                         (findings.first_wrong_size > 60 ? findings.first_wrong_size - 60 : 0),
                     std::min<std::size_t>(60, findings.first_wrong_size));
}

}  // namespace
}  // namespace corvane
