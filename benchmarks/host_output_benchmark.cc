// A host compiler that prints a lot, shown by the editor and by tmux, in one run: F9 in the
// editor (an 80 x 25 pseudo-terminal, TERM=xterm-256color) runs a host PB.COM that prints
// --lines lines (2,000,000 unless told), and the time is taken from the key to "Press any key"
// on the wire; tmux (when installed, its own server, status line off) runs the same program in
// a pane of the same size followed by the same words. The same program in a bare
// pseudo-terminal shows what the output costs with nobody drawing it. Bytes are all the
// bytes each one wrote to its terminal in that time.
//
//   cmake -S . -B build-bench -DCORVANE_BENCHMARKS=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench -j --target host_output_benchmark corvane
//   build-bench/benchmarks/host_output_benchmark [--runs N] [--lines N] [--corvane PATH]
//
// PB.COM is this program itself, copied under that name: run so, it prints the lines.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::string_view kPressAnyKey = "Press any key";

// The printer: one line per "compiled" line, through stdio as a C program prints (line
// buffered on a terminal).
int PrintLines(long count) {
  for (long i = 1; i <= count; ++i) std::printf("%7ld  PRINT \"TOTAL:\"; T  compiled\n", i);
  return 0;
}

class Session {
 public:
  Session(const std::vector<std::string>& args, const std::string& dir,
          const std::vector<std::string>& env = {}) {
    winsize size{25, 80, 0, 0};
    pid_ = forkpty(&fd_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      setenv("HOME", dir.c_str(), 1);
      setenv("TERM", "xterm-256color", 1);
      setenv("LANG", "C.UTF-8", 1);
      setenv("LC_ALL", "C.UTF-8", 1);
      unsetenv("TMUX");
      unsetenv("COLORTERM");
      unsetenv("CORVANE_COLORS");
      for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> argv;
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
  }
  ~Session() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) close(fd_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Reads until the output has been quiet for quiet_ms.
  void ReadUntilQuiet(int quiet_ms) {
    pollfd fd{fd_, POLLIN, 0};
    while (poll(&fd, 1, quiet_ms) > 0)
      if (Read() <= 0) break;
  }
  // Reads until what (after the byte count was reset) has come or the output ends; false when
  // it did not come within timeout_ms.
  bool ReadUntil(std::string_view what, int timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    pollfd fd{fd_, POLLIN, 0};
    while (Clock::now() < deadline) {
      if (poll(&fd, 1, 100) <= 0) continue;
      if (Read() <= 0) return false;
      if (tail_.find(what) != std::string::npos) return true;
    }
    return false;
  }
  void Send(std::string_view bytes) {
    if (write(fd_, bytes.data(), bytes.size()) < 0) std::perror("write");
  }
  void ResetCount() {
    bytes_ = 0;
    tail_.clear();
  }
  std::size_t bytes() const { return bytes_; }
  // Reads to the end of the output (the program in it ended).
  void ReadToEnd() {
    while (Read() > 0) {
    }
  }

 private:
  ssize_t Read() {
    char buffer[65536];
    const ssize_t count = read(fd_, buffer, sizeof buffer);
    if (count <= 0) return count;
    bytes_ += static_cast<std::size_t>(count);
    tail_.append(buffer, static_cast<std::size_t>(count));
    if (tail_.size() > 4096) tail_.erase(0, tail_.size() - 4096);
    return count;
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  std::size_t bytes_ = 0;
  std::string tail_;  // the last bytes read, to look for a text that may come split
};

struct Result {
  double seconds = 0;
  std::size_t bytes = 0;
  bool ok = false;
};

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

Result RunCorvane(const std::string& corvane, const std::string& dir) {
  Session session({corvane, "prog.bas"}, dir);
  session.ReadUntilQuiet(500);
  session.ResetCount();
  const auto start = Clock::now();
  session.Send("\x1b[20~");  // F9
  Result result;
  result.ok = session.ReadUntil(kPressAnyKey, 600'000);
  result.seconds = Since(start);
  result.bytes = session.bytes();
  return result;
}

Result RunTmux(const std::string& dir, long lines) {
  const std::string server = "corvane-bench-" + std::to_string(getpid());
  Session session({"tmux", "-L", server, "-f", "/dev/null", "new-session",
                   "./PB.COM " + std::to_string(lines) + "; echo Press any key; sleep 600", ";",
                   "set-option", "status", "off"},
                  dir);
  const auto start = Clock::now();
  Result result;
  result.ok = session.ReadUntil(kPressAnyKey, 600'000);
  result.seconds = Since(start);
  result.bytes = session.bytes();
  if (std::system(("tmux -L " + server + " kill-server 2>/dev/null").c_str()) != 0) {
  }
  return result;
}

Result RunBare(const std::string& dir, long lines) {
  const auto start = Clock::now();
  Session session({"./PB.COM", std::to_string(lines)}, dir);
  session.ReadToEnd();
  Result result;
  result.ok = true;
  result.seconds = Since(start);
  result.bytes = session.bytes();
  return result;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string self = argv[0];
  if (std::filesystem::path(self).filename() == "PB.COM") {
    // As the compiler: the lines to print come from the benchmark's command line, or from
    // the environment when the editor starts it with its own arguments.
    const char* count = std::getenv("CORVANE_BENCH_LINES");
    if (argc > 1 && std::strspn(argv[1], "0123456789") == std::strlen(argv[1])) count = argv[1];
    return PrintLines(count ? std::atol(count) : 2'000'000);
  }
  int runs = 3;
  long lines = 2'000'000;
  std::string corvane = CORVANE_BINARY;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view option = argv[i];
    if (option == "--runs") runs = std::atoi(argv[i + 1]);
    if (option == "--lines") lines = std::atol(argv[i + 1]);
    if (option == "--corvane") corvane = argv[i + 1];
  }
  char pattern[] = "/tmp/corvane-host-output-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::string dir = pattern;
  std::filesystem::copy_file(std::filesystem::canonical("/proc/self/exe"), dir + "/PB.COM");
  std::ofstream(dir + "/prog.bas", std::ios::binary) << "10 PRINT \"TOTAL:\"; T\r\n20 END\r\n";
  setenv("CORVANE_BENCH_LINES", std::to_string(lines).c_str(), 1);
  const bool tmux = std::system("command -v tmux >/dev/null 2>&1") == 0;

  std::vector<double> corvane_s, tmux_s, bare_s;
  std::size_t corvane_bytes = 0, tmux_bytes = 0;
  for (int run = 0; run < runs; ++run) {
    const Result c = RunCorvane(corvane, dir);
    if (!c.ok) std::fprintf(stderr, "run %d: the editor showed no \"Press any key\"\n", run + 1);
    corvane_s.push_back(c.seconds);
    corvane_bytes = c.bytes;
    if (tmux) {
      const Result t = RunTmux(dir, lines);
      if (!t.ok) std::fprintf(stderr, "run %d: tmux showed no \"Press any key\"\n", run + 1);
      tmux_s.push_back(t.seconds);
      tmux_bytes = t.bytes;
    }
    bare_s.push_back(RunBare(dir, lines).seconds);
  }
  std::filesystem::remove_all(dir);

  std::printf("%ld lines, medians of %d runs\n", lines, runs);
  std::printf("%-28s %10s %14s\n", "", "seconds", "bytes out");
  std::printf("%-28s %10.2f %14zu\n", "corvane (F9 to the prompt)", Median(corvane_s),
              corvane_bytes);
  if (tmux) std::printf("%-28s %10.2f %14zu\n", "tmux", Median(tmux_s), tmux_bytes);
  std::printf("%-28s %10.2f %14s\n", "bare pseudo-terminal", Median(bare_s), "-");
  if (tmux) std::printf("corvane / tmux: %.2fx\n", Median(corvane_s) / Median(tmux_s));
  return 0;
}
