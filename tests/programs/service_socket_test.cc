#include "programs/service_socket.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "corvane/services.h"
#include "protocol/service_frame.h"
#include "support/machine_fixture.h"

namespace corvane {
namespace {

using testing::MachineTest;

// A stand-in service on 60h: AX becomes 1234h, and the text at DS:SI is upper-cased in place.
void UpperService(void*, ServiceRegisters& registers, GuestMemory& memory) {
  // BX is left alone on purpose: CallUpper checks that it comes back as it was sent.
  registers.ax = 0x1234;
  for (std::uint32_t at = GuestMemory::Linear(registers.ds, registers.si);; ++at) {
    const std::uint8_t c = memory.Read(at);
    if (c == 0) break;
    if (c >= 'a' && c <= 'z') memory.Write(at, static_cast<std::uint8_t>(c - 32));
  }
}

class ServiceSocketTest : public MachineTest {
 protected:
  void SetUp() override {
    directory = dir / "run";
    std::string why;
    socket = ServiceSocket::Open(directory, why);
    ASSERT_NE(socket, nullptr) << why;
    setenv("CORVANE_SERVICES", socket->path().c_str(), 1);
    // The forked children never run this handler themselves; it works in the parent, on the
    // machine passed to ServePending.
    machine.vectors.Set(0x60, InterruptVector{&UpperService, nullptr});
  }
  // The environment belongs to the whole test process, so a variable left set would point later
  // tests at a socket that is gone.
  void TearDown() override { unsetenv("CORVANE_SERVICES"); }

  // Starts a child process that runs body and exits with its result.
  pid_t Start(const std::function<int()>& body) {
    const pid_t pid = fork();
    // _exit keeps the child from returning into the test and from flushing output that was
    // buffered before the fork a second time. An exit status holds 8 bits, so body must return 0
    // to 255.
    if (pid == 0) _exit(body());
    return pid;
  }

  // Serves requests until the child ends; returns its exit status.
  int ServeUntilExit(pid_t child, int* served = nullptr) {
    for (;;) {
      pollfd fd{socket->wake_fd(), POLLIN, 0};
      // The 20 ms limit lets the loop look at the child again even when the socket stays quiet;
      // without it, a child that ends without a request would hang the test.
      poll(&fd, 1, 20);
      while (socket->ServePending(machine))
        if (served) ++*served;
      int status = 0;
      // This also reaps the child, so a caller must not wait for the same pid again. A child ended
      // by a signal gives -1, which no exit status can equal.
      if (waitpid(child, &status, WNOHANG) == child)
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
  }

  std::string directory;
  std::unique_ptr<ServiceSocket> socket;
};

// The call a client child makes: "abc" at 1000h:0010h through INT 60h. Exit 0 when the reply
// carries the service's work, else the client's result code (+ 10 for a wrong reply).
int CallUpper() {
  std::uint8_t memory[64] = {};
  // Four bytes take the NUL along, and UpperService needs it to stop.
  std::memcpy(memory + 0x10, "abc", 4);
  corvane_registers registers{};
  registers.ds = 0x1000;
  registers.si = 0x10;
  registers.bx = 0x7777;
  // The block places the local array at segment 1000h, so 1000h:0010h is memory + 0x10. The result
  // is checked there too, which shows that changed bytes travel back to the client.
  corvane_block block{0x1000, sizeof memory, memory};
  const int result = corvane_raise(0x60, &registers, &block, 1, nullptr);
  if (result != CORVANE_OK) return result;
  const bool right = registers.ax == 0x1234 && registers.bx == 0x7777 &&
                     std::strcmp(reinterpret_cast<char*>(memory + 0x10), "ABC") == 0;
  return right ? 0 : 10;
}

TEST_F(ServiceSocketTest, TheRunningProgramIsServed) {
  const pid_t child = Start([] {
    // Wait until the parent has named this process the running program.
    usleep(50000);
    return CallUpper();
  });
  // The pid is known only after the fork, hence the child's sleep: a request sent before this call
  // could meet an editor without a program.
  socket->SetProgram(child);
  int served = 0;
  EXPECT_EQ(ServeUntilExit(child, &served), 0);
  EXPECT_EQ(served, 1);
}

TEST_F(ServiceSocketTest, ADescendantOfTheProgramIsServed) {
  const pid_t child = Start([] {
    const pid_t grandchild = fork();
    if (grandchild == 0) {
      usleep(50000);
      _exit(CallUpper());
    }
    int status = 0;
    waitpid(grandchild, &status, 0);
    // 99 stands for a grandchild ended by a signal, so a crash there is not taken for a client
    // result code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
  });
  socket->SetProgram(child);
  EXPECT_EQ(ServeUntilExit(child), 0);
}

// A request of 256 KiB, more than the socket takes before the editor reads: the editor refuses
// the caller without reading it, and the client still reads the refusal.
int CallWithALargeBlock() {
  std::vector<std::uint8_t> memory(CORVANE_FRAME_MAX_DATA);
  corvane_registers registers{};
  corvane_block block{0x1000, static_cast<std::uint32_t>(memory.size()), memory.data()};
  return corvane_raise(0x60, &registers, &block, 1, nullptr);
}

TEST_F(ServiceSocketTest, RequestsAreRefusedWhenNoProgramRunsOrTheCallerIsNotOfIt) {
  const pid_t alone = Start(CallUpper);
  EXPECT_EQ(ServeUntilExit(alone), CORVANE_NO_PROGRAM);

  const pid_t program = Start([] {
    pause();
    return 0;
  });
  socket->SetProgram(program);
  // Siblings of the program, not its descendants.
  for (int (*call)() : {CallUpper, CallWithALargeBlock}) {
    int served = 0;
    EXPECT_EQ(ServeUntilExit(Start(call), &served), CORVANE_NOT_RELATED);
    EXPECT_EQ(served, 0);
  }
  kill(program, SIGKILL);
  waitpid(program, nullptr, 0);
}

TEST_F(ServiceSocketTest, OnlyTheServiceInterruptsAreRaised) {
  const pid_t child = Start([] {
    usleep(50000);
    corvane_registers registers{};
    return corvane_raise(0x21, &registers, nullptr, 0, nullptr);
  });
  socket->SetProgram(child);
  int served = 0;
  EXPECT_EQ(ServeUntilExit(child, &served), CORVANE_NOT_SERVICE);
  // The result code alone would not show this: ServePending must not have reported a served
  // request either.
  EXPECT_EQ(served, 0);
}

TEST_F(ServiceSocketTest, NoEditorWithoutTheSocket) {
  unsetenv("CORVANE_SERVICES");
  corvane_registers registers{};
  EXPECT_EQ(corvane_raise(0x60, &registers, nullptr, 0, nullptr), CORVANE_NO_EDITOR);
  EXPECT_STREQ(corvane_result_text(CORVANE_NO_EDITOR),
               "no editor is reachable (CORVANE_SERVICES is not set)");
  setenv("CORVANE_SERVICES", "", 1);
  EXPECT_STREQ(corvane_result_text(CORVANE_NO_EDITOR),
               "no editor is reachable (CORVANE_SERVICES is not set)");
  setenv("CORVANE_SERVICES", (dir / "nothing-here").c_str(), 1);
  EXPECT_EQ(corvane_raise(0x60, &registers, nullptr, 0, nullptr), CORVANE_NO_EDITOR);
  EXPECT_STREQ(corvane_result_text(CORVANE_NO_EDITOR),
               "no editor is reachable (CORVANE_SERVICES names no running editor)");
}

int Connect(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address starts zeroed and the last byte is never written, so the path stays NUL-terminated
  // even when it is cut.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// True when the editor closes fd within a second (read gives end of file).
bool ClosedByEditor(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 1000) <= 0) return false;
  char byte = 0;
  // A reply byte wakes the poll as well, but then read gives 1 and the answer is false.
  return read(fd, &byte, 1) == 0;
}

// The bytes the editor sends on fd until it closes it; nullopt when it has not closed it within
// a second.
std::optional<std::vector<std::uint8_t>> ReadUntilClosed(int fd) {
  std::vector<std::uint8_t> bytes;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) return std::nullopt;
    std::uint8_t buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) return bytes;
    if (n < 0) return std::nullopt;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
}

TEST_F(ServiceSocketTest, AnUnrelatedProcessTakesNoConnectionSlot) {
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  const pid_t child = Start([&go] {
    close(go[1]);
    char byte = 0;
    if (read(go[0], &byte, 1) != 1) return 20;
    return CallUpper();
  });
  close(go[0]);
  socket->SetProgram(child);
  // This process is the program's parent, not its descendant: more connections than there are
  // slots, each answered with its refusal and closed at once, without a request.
  std::vector<int> held;
  for (int i = 0; i < 40; ++i) {
    const int fd = Connect(socket->path());
    ASSERT_GE(fd, 0);
    held.push_back(fd);
    std::optional<std::vector<std::uint8_t>> reply = ReadUntilClosed(fd);
    ASSERT_TRUE(reply.has_value()) << "connection " << i << " was left open";
    corvane_frame frame{};
    std::size_t consumed = 0;
    ASSERT_EQ(corvane_frame_decode_reply(reply->data(), reply->size(), &frame, &consumed),
              CORVANE_FRAME_OK)
        << "connection " << i;
    EXPECT_EQ(frame.status, CORVANE_STATUS_NOT_RELATED);
  }
  // The program's own call is served while this process still holds all those connections.
  ASSERT_EQ(write(go[1], "x", 1), 1);
  EXPECT_EQ(ServeUntilExit(child), 0);
  close(go[1]);
  for (const int fd : held) close(fd);
}

TEST_F(ServiceSocketTest, AStalledClientDoesNotHoldUpAnotherAndAMalformedOneIsClosed) {
  // This process is the program here, so its own connections are the program's.
  socket->SetProgram(getpid());
  const int stalled = Connect(socket->path());
  ASSERT_GE(stalled, 0);
  const std::uint8_t half[] = {200, 0, 0, 0, 1, 'Q', 0x60};  // a frame's first bytes only
  ASSERT_EQ(write(stalled, half, sizeof half), static_cast<ssize_t>(sizeof half));

  const pid_t child = Start(CallUpper);  // a descendant of the program
  EXPECT_EQ(ServeUntilExit(child), 0);

  const int malformed = Connect(socket->path());
  ASSERT_GE(malformed, 0);
  const std::uint8_t bad[] = {26, 0, 0, 0, 9, 'Q', 0x60, 0};  // version 9
  ASSERT_EQ(write(malformed, bad, sizeof bad), static_cast<ssize_t>(sizeof bad));
  EXPECT_TRUE(ClosedByEditor(malformed));
  close(malformed);
  close(stalled);
}

TEST_F(ServiceSocketTest, APeerOfAnotherUserIsClosedAtOnce) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
  // Open the way to the socket for the other user, so that only the uid check stands.
  chmod(dir.path().c_str(), 0755);
  chmod(directory.c_str(), 0755);
  chmod(socket->path().c_str(), 0666);
  const std::string path = socket->path();
  const pid_t child = Start([path] {
    // The group goes first, because a process that has given up root may no longer change it. Exit
    // codes 50 to 52 tell which step failed.
    if (setgid(65534) != 0 || setuid(65534) != 0) return 50;
    const int fd = Connect(path);
    if (fd < 0) return 51;
    return ClosedByEditor(fd) ? 0 : 52;
  });
  socket->SetProgram(child);
  int served = 0;
  EXPECT_EQ(ServeUntilExit(child, &served), 0);
  EXPECT_EQ(served, 0);
}

TEST_F(ServiceSocketTest, TheSocketFileIsPrivateAndGoesWithTheSocket) {
  struct stat st {};
  ASSERT_EQ(lstat(socket->path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(lstat(directory.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A copy is needed, since the path is looked up again after the socket object is destroyed.
  const std::string path = socket->path();
  socket.reset();
  EXPECT_NE(lstat(path.c_str(), &st), 0);
}

TEST(ServiceDirectoryTest, SocketsOfEndedEditorsAreRemoved) {
  testing::TempDir dir;
  const std::string directory = dir / "run";
  std::string why;
  // An editor that was killed left its socket behind.
  const pid_t ended = fork();
  if (ended == 0) {
    std::unique_ptr<ServiceSocket> socket = ServiceSocket::Open(directory, why);
    _exit(socket ? 0 : 1);  // no destructor runs: the file stays
  }
  int status = 0;
  // The process must be ended and reaped before the second Open, as an unreaped child still holds
  // its pid.
  waitpid(ended, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string stale = directory + "/" + std::to_string(ended);
  struct stat st {};
  ASSERT_EQ(lstat(stale.c_str(), &st), 0);
  dir.Write("run/notes", "kept");
  std::unique_ptr<ServiceSocket> socket = ServiceSocket::Open(directory, why);
  ASSERT_NE(socket, nullptr) << why;
  EXPECT_NE(lstat(stale.c_str(), &st), 0) << "the ended editor's socket is gone";
  EXPECT_EQ(lstat(socket->path().c_str(), &st), 0);
  EXPECT_TRUE(dir.Exists("run/notes")) << "only sockets named for a process are removed";
}

TEST(ServiceDirectoryTest, OnlyAPrivateDirectoryOfOursIsUsed) {
  testing::TempDir dir;
  std::string why;
  const std::string open = dir / "open";
  mkdir(open.c_str(), 0755);
  // mkdir's mode is reduced by the umask; chmod makes it exactly 0755, whatever the umask is.
  chmod(open.c_str(), 0755);
  EXPECT_FALSE(ServiceSocket::CheckPrivateDirectory(open, why));
  EXPECT_NE(why.find("0700"), std::string::npos) << why;

  const std::string real = dir / "real";
  mkdir(real.c_str(), 0700);
  const std::string link = dir / "link";
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  // The link's target passes the same check below, so the refusal comes from the link itself.
  EXPECT_FALSE(ServiceSocket::CheckPrivateDirectory(link, why));
  EXPECT_NE(why.find("symbolic link"), std::string::npos) << why;

  const std::string file = dir / "file";
  dir.Write("file", "x");
  EXPECT_FALSE(ServiceSocket::CheckPrivateDirectory(file, why));

  EXPECT_TRUE(ServiceSocket::CheckPrivateDirectory(real, why)) << why;
  // A directory that does not exist yet is accepted too.
  EXPECT_TRUE(ServiceSocket::CheckPrivateDirectory(dir / "new", why)) << why;

  // Giving a directory to another user takes root, so this part is passed over otherwise.
  if (geteuid() == 0) {
    const std::string foreign = dir / "foreign";
    mkdir(foreign.c_str(), 0700);
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(ServiceSocket::CheckPrivateDirectory(foreign, why));
    EXPECT_NE(why.find("another user"), std::string::npos) << why;
    EXPECT_EQ(ServiceSocket::Open(foreign, why), nullptr);
  }
}

// Sets an environment variable for the length of a scope, and puts the old value back.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(ServiceDirectoryTest, AnUnusableDirectoryGivesWayToAPrivateOne) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;  // makes the shared directory unusable
  };
  const Case kCases[] = {
      {"open to others",
       [](const std::string& path) {
         mkdir(path.c_str(), 0755);
         chmod(path.c_str(), 0755);
       }},
      {"a link to another's directory",
       [](const std::string& path) { ASSERT_EQ(symlink("/tmp", path.c_str()), 0); }},
      {"another user's",
       [](const std::string& path) {
         mkdir(path.c_str(), 0700);
         ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
       }},
  };
  const std::string uid = std::to_string(geteuid());
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    if (std::string(c.what) == "another user's" && geteuid() != 0) continue;
    testing::TempDir dir;
    dir.MakeDir("tmp");
    const std::string shared = dir / "corvane";
    c.make(shared);
    const ScopedEnvironment runtime("XDG_RUNTIME_DIR", dir.path());
    const ScopedEnvironment temporary("TMPDIR", dir / "tmp");
    std::string why;
    std::unique_ptr<ServiceSocket> socket = ServiceSocket::OpenDefault(why);
    ASSERT_NE(socket, nullptr) << why;
    const std::string path = socket->path();
    const std::string own = path.substr(0, path.rfind('/'));
    EXPECT_EQ(own.rfind(dir / "tmp/corvane-" + uid + "-", 0), 0u) << path;
    struct stat st {};
    ASSERT_EQ(lstat(own.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_NE(lstat((shared + "/" + std::to_string(getpid())).c_str(), &st), 0);
    // The private directory goes with the socket.
    socket.reset();
    EXPECT_NE(lstat(path.c_str(), &st), 0);
    EXPECT_NE(lstat(own.c_str(), &st), 0);
  }

  // Neither the shared directory nor a private one: no socket, and why tells of both.
  testing::TempDir dir;
  mkdir((dir / "corvane").c_str(), 0755);
  chmod((dir / "corvane").c_str(), 0755);
  const ScopedEnvironment runtime("XDG_RUNTIME_DIR", dir.path());
  const ScopedEnvironment temporary("TMPDIR", dir / "missing");
  std::string why;
  EXPECT_EQ(ServiceSocket::OpenDefault(why), nullptr);
  EXPECT_NE(why.find("0700"), std::string::npos) << why;
  EXPECT_NE(why.find(dir / "missing/corvane-"), std::string::npos) << why;
  EXPECT_NE(why.find("No such file or directory"), std::string::npos) << why;
}

}  // namespace
}  // namespace corvane
