// Host programs in a pseudo-terminal. The child becomes the leader of a session of its own on
// the terminal's slave side; the editor keeps the master side, the emulator and its own tty.
#include "programs/host_program.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/machine.h"
#include "programs/child_terminal.h"

extern char** environ;

namespace corvane {

namespace {

constexpr int kIdleWaitMs = 10;
// The child's output reaches the screen once a frame, or as soon as the child waits.
constexpr std::uint64_t kFrameMs = 16;
// Output is read in pieces of up to this many bytes (the terminal hands out a few KiB a read),
// and at most kReadLimit bytes before keys are looked at again.
constexpr std::size_t kPieceBytes = 256 * 1024;
constexpr std::size_t kReadLimit = 4 * 1024 * 1024;
// After the child's end: how long the rest of its output may take, and how long whatever it
// left on the terminal gets to end after each signal.
constexpr int kDrainWaitMs = 50;
constexpr int kEndWaitMs = 200;
// Ctrl-C this many times within kBreakWindowMs ends the child's run.
constexpr std::size_t kBreakPresses = 3;
constexpr std::uint64_t kBreakWindowMs = 1000;

// The host child that runs, for the fatal-signal path (EndHostChildOnSignal): its process id,
// which is its process group's too, and the master side of its terminal. Set only while the
// child is unreaped, so that no other process can have taken either id.
std::atomic<pid_t> g_child_pid{0};
std::atomic<int> g_child_master{-1};

// True once the child has ended; it stays a zombie, so its process group cannot be reused.
// Async-signal-safe.
bool ChildExited(pid_t pid) {
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
    return errno == ECHILD;
  return info.si_pid == pid;
}

// True when nothing holds the slave side of the terminal any more. Async-signal-safe.
bool TerminalFree(int master) {
  pollfd fd = {master, 0, 0};
  return poll(&fd, 1, 0) == 1 && (fd.revents & POLLHUP) != 0;
}

// Sends signal to the child's process group and to the foreground group of its terminal (a job
// of a shell it runs), never to the editor's own. Async-signal-safe.
void SignalGroups(pid_t pid, int master, int signal) {
  kill(-pid, signal);
  const pid_t foreground = tcgetpgrp(master);
  if (foreground > 1 && foreground != pid && foreground != getpgrp()) kill(-foreground, signal);
}

// The session of process pid, read from /proc/PID/stat ("pid (name) state ppid pgrp session
// ..."); 0 when it cannot be read. Async-signal-safe: fixed buffers, open and read.
pid_t SessionOf(pid_t pid) {
  char path[32] = "/proc/";
  char digits[16];
  int count = 0;
  for (pid_t rest = pid; rest > 0 && count < 16; rest /= 10)
    digits[count++] = static_cast<char>('0' + rest % 10);
  std::size_t length = 6;
  while (count > 0) path[length++] = digits[--count];
  std::memcpy(path + length, "/stat", 6);
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char stat[512];
  const ssize_t got = read(fd, stat, sizeof stat - 1);
  close(fd);
  if (got <= 0) return 0;
  stat[got] = '\0';
  const char* at = std::strrchr(stat, ')');  // the name may hold blanks and parentheses
  if (at == nullptr) return 0;
  for (int field = 0; field < 4; ++field) {  // to the blank before the session
    at = std::strchr(at + 1, ' ');
    if (at == nullptr) return 0;
  }
  pid_t session = 0;
  for (++at; *at >= '0' && *at <= '9'; ++at) session = session * 10 + (*at - '0');
  return session;
}

// Sends signal to every process of the child's session: its process group, and also the jobs a
// shell it runs put in process groups of their own. What moved to a session of its own (setsid)
// is not reached; the editor's session is another. The child, unreaped, keeps the session's id
// from being taken. Async-signal-safe: /proc is listed with open and getdents64 (a system call
// that takes a fixed buffer) and each process's session read from its stat file.
void SignalSession(pid_t pid, int master, int signal) {
  SignalGroups(pid, master, signal);  // at once, before the listing
  const int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0) return;
  alignas(dirent64) char entries[8192];
  for (ssize_t got; (got = getdents64(proc, entries, sizeof entries)) > 0;) {
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
      at += entry->d_reclen;
      pid_t other = 0;
      const char* name = entry->d_name;
      for (; *name >= '0' && *name <= '9'; ++name) other = other * 10 + (*name - '0');
      if (*name != '\0' || other <= 1 || other == pid) continue;
      if (SessionOf(other) == pid) kill(other, signal);
    }
  }
  close(proc);
}

// Waits up to wait_ms, in naps of 5 ms, until done() holds; whether it does. Async-signal-safe
// when done() is.
template <typename Done>
bool NapUntil(int wait_ms, Done done) {
  constexpr int kNapMs = 5;
  for (int waited_ms = 0;; waited_ms += kNapMs) {
    if (done()) return true;
    if (waited_ms >= wait_ms) return false;
    const timespec nap = {0, kNapMs * 1'000'000L};
    nanosleep(&nap, nullptr);
  }
}

std::uint16_t DosErrorOfExec(int error) {
  switch (error) {
    case ENOMEM:
    case EAGAIN:
      return dos::kInsufficientMemory;
    case E2BIG:
      return 10;
    case EACCES:
    case EPERM:
      return dos::kAccessDenied;
    default:  // ENOEXEC, a missing interpreter (ENOENT for a file that exists), ...
      return 11;
  }
}

std::string_view NameOf(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// The editor's environment with the command's entries and TERM put in. A size the shell
// exported for the editor's own terminal is replaced by the child's.
std::vector<std::string> ChildEnvironment(const HostCommand& command, const Screen& screen) {
  std::vector<std::string> added = command.environment;
  added.push_back(std::string("TERM=") + kChildTerm);
  std::vector<std::string> result;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view name = NameOf(*entry);
    bool replaced = false;
    for (const std::string& a : added) replaced = replaced || NameOf(a) == name;
    if (replaced) continue;
    if (name == "COLUMNS") {
      result.emplace_back("COLUMNS=" + std::to_string(screen.columns()));
    } else if (name == "LINES") {
      result.emplace_back("LINES=" + std::to_string(screen.rows()));
    } else {
      result.emplace_back(*entry);
    }
  }
  result.insert(result.end(), added.begin(), added.end());
  return result;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// In the child, between fork and exec: only async-signal-safe calls.
// The child waits at gate_fd until the parent has named it the running program, so a service
// request it makes at once is never refused.
[[noreturn]] void StartChild(int slave, int status_fd, int gate_fd, const char* path,
                             char* const argv[], char* const envp[], const char* directory) {
  // Forked with every signal held: the editor's handlers go before any signal can reach them.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &default_action, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  char go = 0;
  while (read(gate_fd, &go, 1) < 0 && errno == EINTR) {
  }
  close(gate_fd);
  setsid();
  ioctl(slave, TIOCSCTTY, 0);
  dup2(slave, STDIN_FILENO);
  dup2(slave, STDOUT_FILENO);
  dup2(slave, STDERR_FILENO);
  close_range(3, static_cast<unsigned>(status_fd) - 1, 0);
  close_range(static_cast<unsigned>(status_fd) + 1, ~0u, 0);
  // The DOS machine's translating core turns transparent huge pages off for the editor; the
  // program has them on again.
  prctl(PR_SET_THP_DISABLE, 0, 0, 0, 0);
  int error = 0;
  if (directory[0] != '\0' && chdir(directory) != 0) {
    error = errno;
  } else {
    execve(path, argv, envp);
    error = errno;
  }
  [[maybe_unused]] const ssize_t written = write(status_fd, &error, sizeof error);
  _exit(127);
}

class HostRun {
 public:
  HostRun(Machine& machine, int master, pid_t pid)
      : machine_(machine),
        master_(master),
        pid_(pid),
        terminal_(machine.screen, machine.console.colour()),
        seen_breaks_(machine.keyboard.break_presses()) {}

  void Run() {
    if (machine_.child_services) machine_.child_services->SetProgram(pid_);
    try {
      while (!Exited()) {
        const bool output = ReadOutput(kIdleWaitMs);
        if (!output || MonotonicMs() - flushed_ms_ >= kFrameMs) Flush();
        ForwardKeys(!output);
        if (BreakPressedThrice()) EndOnBreak();
      }
      EndWhatIsLeft();
    } catch (...) {
      // Whatever stopped the editor's side ends the child's side too.
      SignalSession(pid_, master_, SIGKILL);
      End();
      throw;
    }
    End();
  }

 private:
  void End() {
    Flush();
    if (machine_.child_services) machine_.child_services->SetProgram(0);
    g_child_pid.store(0);  // before the reap frees its ids
    g_child_master.store(-1);
    int status = 0;
    waitpid(pid_, &status, 0);
    terminal_.RestoreCursorShape();
  }

  bool Exited() const { return ChildExited(pid_); }

  // Ctrl-C three times within a second (counted as the keyboard takes them, whether or not the
  // child takes them too).
  bool BreakPressedThrice() {
    const std::uint32_t presses = machine_.keyboard.break_presses();
    if (presses == seen_breaks_ && break_presses_ms_.empty()) return false;
    const std::uint64_t now_ms = machine_.clock.NowMs();
    for (; seen_breaks_ != presses; ++seen_breaks_) break_presses_ms_.push_back(now_ms);
    std::erase_if(break_presses_ms_,
                  [now_ms](std::uint64_t at_ms) { return now_ms - at_ms > kBreakWindowMs; });
    if (break_presses_ms_.size() < kBreakPresses) return false;
    break_presses_ms_.clear();
    return true;
  }

  // Ends the run when the user asks for it with Ctrl-C, also when the child has let go of its
  // terminal, so that no key reaches it: its process group (and the terminal's foreground group)
  // get SIGTERM, then SIGKILL, each followed by up to kEndWaitMs for the child to end.
  void EndOnBreak() {
    machine_.keyboard.Clear();
    for (int signal : {SIGTERM, SIGKILL}) {
      SignalGroups(pid_, master_, signal);
      const std::uint64_t deadline_ms = MonotonicMs() + kEndWaitMs;
      while (!Exited() && MonotonicMs() < deadline_ms) ReadOutput(kIdleWaitMs);
      if (Exited()) return;
    }
  }

  // Waits up to wait_ms for output (serving the child's service requests meanwhile) and shows
  // what came; false when none came.
  bool ReadOutput(int wait_ms) {
    ChildServices* services = machine_.child_services;
    std::array<pollfd, 2> fds{{{output_open_ ? master_ : -1, POLLIN, 0},
                               {services ? services->wake_fd() : -1, POLLIN, 0}}};
    if (poll(fds.data(), fds.size(), wait_ms) <= 0) return false;
    if ((fds[1].revents & POLLIN) && services) {
      Flush();  // the service sees (and draws over) the output the child sent before it
      if (services->ServePending(machine_)) terminal_.Resync();
    }
    if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) return false;
    std::size_t total = 0, filled = 0;
    for (;;) {
      const ssize_t n = read(master_, piece_.data() + filled, piece_.size() - filled);
      if (n > 0) {
        filled += static_cast<std::size_t>(n);
        total += static_cast<std::size_t>(n);
        if (filled < piece_.size()) continue;
        terminal_.Output(piece_.data(), filled);
        filled = 0;
        if (total >= kReadLimit || MonotonicMs() - flushed_ms_ >= kFrameMs) break;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) break;
      output_open_ = false;  // EIO: nothing holds the terminal any more
      break;
    }
    terminal_.Output(piece_.data(), filled);
    return total > 0;
  }

  void Flush() {
    terminal_.Flush();
    flushed_ms_ = MonotonicMs();
  }

  // Hands the keys typed meanwhile to the child. When no output came, the frontend gets a turn
  // to draw and take keys; while output streams, keys are only polled.
  void ForwardKeys(bool idle) {
    Keyboard& keyboard = machine_.keyboard;
    if (idle)
      machine_.frontend.Pump(machine_.screen, keyboard, 0);
    else
      keyboard.KeyPending();
    if (terminal_.FollowScreenSize()) {
      // The terminal was resized: so is the child's, which sends it SIGWINCH.
      winsize size{};
      size.ws_row = static_cast<unsigned short>(terminal_.rows());
      size.ws_col = static_cast<unsigned short>(terminal_.columns());
      ioctl(master_, TIOCSWINSZ, &size);
    }
    while (keyboard.buffered() > 0) terminal_.Key(keyboard.ReadKey());
    pending_input_ += terminal_.TakeInput();
    while (!pending_input_.empty() && output_open_) {
      const ssize_t n = write(master_, pending_input_.data(), pending_input_.size());
      if (n <= 0) break;  // the child reads nothing now: the rest waits
      pending_input_.erase(0, static_cast<std::size_t>(n));
    }
  }

  // Reads output until the terminal is free or wait_ms pass without any.
  bool DrainUntilFree(int wait_ms) {
    while (output_open_)
      if (!ReadOutput(wait_ms)) return !output_open_;
    return true;
  }

  // The child has ended: its remaining output is shown; while anything still holds the
  // terminal, the child's session (its process group, a shell's jobs) is ended.
  void EndWhatIsLeft() {
    if (DrainUntilFree(kDrainWaitMs)) return;
    for (int signal : {SIGTERM, SIGKILL}) {
      SignalSession(pid_, master_, signal);
      if (DrainUntilFree(kEndWaitMs)) return;
    }
  }

  Machine& machine_;
  int master_;
  pid_t pid_;
  ChildTerminal terminal_;
  bool output_open_ = true;
  std::string pending_input_;
  std::uint32_t seen_breaks_;                    // the keyboard's Ctrl-C count already looked at
  std::vector<std::uint64_t> break_presses_ms_;  // when the last Ctrl-C keys came
  std::vector<char> piece_ = std::vector<char>(kPieceBytes);
  std::uint64_t flushed_ms_ = 0;
};

}  // namespace

void EndHostChildOnSignal() {
  const pid_t pid = g_child_pid.load();
  const int master = g_child_master.load();
  if (pid <= 0 || master < 0) return;
  // The child first, as though it had ended by itself; then, as after its own end, its session
  // while anything still holds its terminal. What left the session (setsid), or let go of the
  // terminal (nohup) while nothing else holds it, is the user's.
  for (int signal : {SIGTERM, SIGKILL}) {
    if (ChildExited(pid)) break;
    kill(pid, signal);
    NapUntil(kEndWaitMs, [pid] { return ChildExited(pid); });
  }
  if (NapUntil(kDrainWaitMs, [master] { return TerminalFree(master); })) return;
  for (int signal : {SIGTERM, SIGKILL}) {
    SignalSession(pid, master, signal);
    if (NapUntil(kEndWaitMs, [master] { return TerminalFree(master); })) return;
  }
}

std::vector<std::string> SplitTail(const std::string& tail) {
  std::vector<std::string> words;
  std::string word;
  for (char c : tail) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

std::uint16_t RunHostCommand(Machine& machine, const HostCommand& command) {
  std::vector<std::string> arg_strings{command.path};
  arg_strings.insert(arg_strings.end(), command.args.begin(), command.args.end());
  std::vector<std::string> env_strings = ChildEnvironment(command, machine.screen);
  std::vector<char*> argv = Pointers(arg_strings);
  std::vector<char*> envp = Pointers(env_strings);

  winsize size{};
  size.ws_row = static_cast<unsigned short>(machine.screen.rows());
  size.ws_col = static_cast<unsigned short>(machine.screen.columns());
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return dos::kInsufficientMemory;
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  int status_pipe[2];
  int gate[2];
  if (pipe2(status_pipe, O_CLOEXEC) != 0) {
    close(master);
    close(slave);
    return dos::kInsufficientMemory;
  }
  if (pipe2(gate, O_CLOEXEC) != 0) {
    close(status_pipe[0]);
    close(status_pipe[1]);
    close(master);
    close(slave);
    return dos::kInsufficientMemory;
  }
  // Every signal is held across the fork: the child must not run the editor's handlers, and a
  // fatal signal must find the child named below.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = fork();
  if (pid == 0) {
    close(gate[1]);
    StartChild(slave, status_pipe[1], gate[0], command.path.c_str(), argv.data(), envp.data(),
               command.directory.c_str());
  }
  if (pid > 0) {
    g_child_master.store(master);
    g_child_pid.store(pid);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  close(slave);
  close(status_pipe[1]);
  close(gate[0]);
  if (pid > 0 && machine.child_services) machine.child_services->SetProgram(pid);
  close(gate[1]);  // the child goes on
  if (pid < 0) {
    close(status_pipe[0]);
    close(master);
    return dos::kInsufficientMemory;
  }
  // The pipe closes on a successful exec; a failed one sends its errno first.
  int error = 0;
  ssize_t got = 0;
  do {
    got = read(status_pipe[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  close(status_pipe[0]);
  if (got == sizeof error) {
    if (machine.child_services) machine.child_services->SetProgram(0);
    g_child_pid.store(0);
    g_child_master.store(-1);
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    return DosErrorOfExec(error);
  }

  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  struct CloseOnExit {
    int fd;
    ~CloseOnExit() { close(fd); }
  } master_closer{master};
  HostRun(machine, master, pid).Run();
  return dos::kOk;
}

}  // namespace corvane
