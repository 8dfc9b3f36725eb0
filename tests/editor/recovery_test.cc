// Recovery files: where they go and what they hold.
#include "editor/recovery.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "editor/engine.h"
#include "editor/host.h"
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

TEST_F(RecoveryTest, HoldsTheRestOfTheTextAReplaceHasParked) {
  std::string text;
  for (int line = 10; line < 400; line += 10) text += std::to_string(line) + " PRINT\r\n";
  dir.Write("long.bas", text);
  ASSERT_EQ(LoadTextFile(control, "long"), 0);
  Engine& e = EngineOf(control);
  ParkTextRest(e, 100);
  ASSERT_TRUE(e.text_parked);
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
