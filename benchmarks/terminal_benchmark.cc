// What the live editor costs on the wire and in CPU, against a peer editor, in one run: each
// program runs in its own 80 x 25 pseudo-terminal (or the size --size gives) (TERM=xterm-256color)
// on the same BASIC text, gets the same WordStar keys one at a time (each key sent once the output
// of the one before has been quiet), and every byte it writes is counted; CPU is the process's
// scheduled time
// (/proc/PID/task/*/schedstat) over each phase; a key's latency is the time from its write to
// the last byte of its frame. The peer is jstar (Debian's joe in its WordStar mode), run as
// `HOME=$(mktemp -d) jstar --wordwrap FILE` when it is installed.
//
//   cmake -S . -B build-bench -DCORVANE_BENCHMARKS=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench -j --target terminal_benchmark corvane
//   build-bench/benchmarks/terminal_benchmark [--runs N] [--size COLUMNSxROWS] [--corvane PATH]
//                                             [--jstar PATH|--no-jstar]
#include <dirent.h>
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
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The pseudo-terminal's size.
int g_columns = 80, g_rows = 25;

// ---- The texts ----

// A BASIC program of numbered lines, about one PRINT in two lines (1,065 in 56,000 bytes), cut at a
// line end at most size bytes long and padded with a REM line to size exactly.
std::string BasicText(std::size_t size) {
  constexpr const char* kStatements[] = {
      "PRINT \"TOTAL:\"; T",
      "FOR I = 1 TO N",
      "  PRINT I, A(I) * 2",
      "NEXT I: PRINT",
      "IF X > 10 THEN PRINT \"LARGE\" ELSE PRINT \"SMALL\"",
      "GOSUB 1000: REM READ THE NEXT RECORD",
      "LET A$ = LEFT$(B$, 3) + MID$(C$, 2, 4)",
      "  PRINT USING \"###.##\"; V",
      "INPUT \"NAME\"; N$",
      "DATA 3, 5, 7, 11, 13, 17",
      "WHILE K < 100: K = K * 2: WEND",
      "PRINT TAB(10); \"COLUMN\"; TAB(30); \"VALUE\"",
      "PRINT",
  };
  constexpr std::size_t kCount = sizeof kStatements / sizeof kStatements[0];
  std::string text;
  for (int line = 1;; ++line) {
    std::string row = std::to_string(line * 10) + " " + kStatements[(line * 7) % kCount] + "\r\n";
    if (text.size() + row.size() + 12 > size) break;
    text += row;
  }
  std::string last = "1 REM";
  last.append(size - text.size() - last.size() - 2, 'X');
  return text + last + "\r\n";
}

std::size_t Count(std::string_view text, std::string_view what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos;
       at = text.find(what, at + what.size()))
    ++count;
  return count;
}

// ---- A program in a pseudo-terminal ----

class Session {
 public:
  Session(const std::vector<std::string>& args, const std::string& dir) {
    winsize size{static_cast<unsigned short>(g_rows), static_cast<unsigned short>(g_columns), 0, 0};
    pid_ = forkpty(&fd_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      setenv("HOME", dir.c_str(), 1);
      setenv("TERM", "xterm-256color", 1);
      setenv("LANG", "C.UTF-8", 1);
      setenv("LC_ALL", "C.UTF-8", 1);
      unsetenv("COLORTERM");
      unsetenv("CORVANE_COLORS");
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

  bool ok() const { return pid_ > 0; }

  // Reads until the output has been quiet for quiet_ms; the time of the last byte read.
  std::optional<Clock::time_point> ReadUntilQuiet(int quiet_ms) {
    std::optional<Clock::time_point> last;
    pollfd fd{fd_, POLLIN, 0};
    while (poll(&fd, 1, quiet_ms) > 0) {
      char buffer[65536];
      const ssize_t count = read(fd_, buffer, sizeof buffer);
      if (count <= 0) break;
      bytes_ += static_cast<std::size_t>(count);
      last = Clock::now();
    }
    return last;
  }

  // Sends a key and reads its frame; the time from the write to the frame's last byte, in ms.
  double Key(std::string_view bytes, int quiet_ms) {
    const Clock::time_point sent = Clock::now();
    if (write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return -1;
    const std::optional<Clock::time_point> last = ReadUntilQuiet(quiet_ms);
    if (!last) return 0;
    return std::chrono::duration<double, std::milli>(*last - sent).count();
  }

  std::size_t bytes() const { return bytes_; }

  // The CPU time the process has had, in ms.
  double CpuMs() const {
    double total_ns = 0;
    const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) return 0;
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
      double ns = 0;
      if (stat >> ns) total_ns += ns;
    }
    closedir(dir);
    return total_ns / 1e6;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::size_t bytes_ = 0;
};

// ---- Phases ----

struct Phase {
  std::string name;
  std::vector<std::string> setup;  // keys sent first, not counted
  std::vector<std::string> keys;   // the keys measured
  int quiet_ms = 25;               // how long the output must rest before the next key
};

struct Figures {
  std::size_t bytes = 0;
  double cpu_ms = 0;
  double worst_ms = 0;  // the slowest key, from its write to its frame's last byte
  std::size_t keys = 0;
};

std::vector<std::string> Repeat(std::string_view key, int times) {
  return std::vector<std::string>(static_cast<std::size_t>(times), std::string(key));
}

// One editor through its phases. Start-up counts until the first screen has been quiet 500 ms.
std::vector<Figures> Run(const std::vector<std::string>& args, const std::string& text,
                         const std::vector<Phase>& phases) {
  char pattern[] = "/tmp/corvane-terminal-bench-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  std::ofstream(dir + "/PROG.BAS", std::ios::binary) << text;
  std::vector<Figures> figures;
  {
    std::vector<std::string> argv = args;
    argv.push_back("PROG.BAS");
    Session session(argv, dir);
    if (!session.ok()) return figures;
    Figures start;
    const Clock::time_point begin = Clock::now();
    const std::optional<Clock::time_point> last = session.ReadUntilQuiet(500);
    start.bytes = session.bytes();
    start.cpu_ms = session.CpuMs();
    if (last) start.worst_ms = std::chrono::duration<double, std::milli>(*last - begin).count();
    figures.push_back(start);
    for (const Phase& phase : phases) {
      for (const std::string& key : phase.setup) session.Key(key, phase.quiet_ms);
      Figures f;
      const std::size_t bytes = session.bytes();
      const double cpu = session.CpuMs();
      for (const std::string& key : phase.keys)
        f.worst_ms = std::max(f.worst_ms, session.Key(key, phase.quiet_ms));
      f.bytes = session.bytes() - bytes;
      f.cpu_ms = session.CpuMs() - cpu;
      f.keys = phase.keys.size();
      figures.push_back(f);
    }
  }
  std::filesystem::remove_all(dir);
  return figures;
}

// Runs the editor runs times; each figure is the median of the runs.
std::vector<Figures> MedianRun(int runs, const std::vector<std::string>& args,
                               const std::string& text, const std::vector<Phase>& phases) {
  std::vector<std::vector<Figures>> all;
  for (int i = 0; i < runs; ++i) {
    std::vector<Figures> figures = Run(args, text, phases);
    if (figures.size() != phases.size() + 1) return {};
    all.push_back(std::move(figures));
  }
  std::vector<Figures> median(phases.size() + 1);
  const auto middle = [&all](std::size_t phase, const std::function<double(const Figures&)>& of) {
    std::vector<double> values;
    for (const std::vector<Figures>& figures : all) values.push_back(of(figures[phase]));
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  for (std::size_t phase = 0; phase < median.size(); ++phase) {
    median[phase].bytes = static_cast<std::size_t>(
        middle(phase, [](const Figures& f) { return static_cast<double>(f.bytes); }));
    median[phase].cpu_ms = middle(phase, [](const Figures& f) { return f.cpu_ms; });
    median[phase].worst_ms = middle(phase, [](const Figures& f) { return f.worst_ms; });
    median[phase].keys = all[0][phase].keys;
  }
  return median;
}

std::string Ratio(double ours, double theirs) {
  if (theirs <= 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", ours / theirs);
  return text;
}

std::string Number(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

bool OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  return false;
}

// The phases of the table, as keys for Corvane and for jstar (whose replace asks differently).
std::vector<Phase> TablePhases(bool jstar, std::string_view find, std::string_view replace) {
  std::vector<Phase> phases;
  phases.push_back({"300 x ^X (line down, scrolling)", {}, Repeat("\x18", 300)});
  phases.push_back({"type 200 letters mid-line", Repeat("\x04", 10), Repeat("a", 200)});
  phases.push_back({"200 x Backspace", {}, Repeat("\x7f", 200)});
  phases.push_back({"20 x ^C (page down)", {}, Repeat("\x03", 20)});
  Phase replace_all;
  replace_all.quiet_ms = 300;
  const std::string f(find), r(replace);
  if (jstar) {
    replace_all.setup = {"\x11", "a", f, "\r", "\r", r, "\r"};
    replace_all.keys = {"r"};  // the rest without questions
  } else {
    replace_all.setup = {"\x11", "a", f, "\r", r, "\r", "G", "N"};
    replace_all.keys = {"\r"};
  }
  phases.push_back(replace_all);
  return phases;
}

}  // namespace

int main(int argc, char** argv) {
  std::string corvane = CORVANE_BINARY;
  std::string jstar = OnPath("jstar") ? "jstar" : "";
  int runs = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--corvane" && i + 1 < argc) {
      corvane = argv[++i];
    } else if (arg == "--jstar" && i + 1 < argc) {
      jstar = argv[++i];
    } else if (arg == "--no-jstar") {
      jstar.clear();
    } else if (arg == "--size" && i + 1 < argc &&
               std::sscanf(argv[i + 1], "%dx%d", &g_columns, &g_rows) == 2 && g_columns > 0 &&
               g_rows > 0) {
      ++i;
    } else {
      std::fprintf(stderr,
                   "usage: %s [--runs N] [--size COLUMNSxROWS] [--corvane PATH] "
                   "[--jstar PATH|--no-jstar]\n",
                   argv[0]);
      return 2;
    }
  }

  const std::string text = BasicText(56000);
  std::printf(
      "Text: %zu bytes, %zu x PRINT; a %d x %d terminal; each figure the median of %d run%s\n\n",
      text.size(), Count(text, "PRINT"), g_columns, g_rows, runs, runs == 1 ? "" : "s");
  const std::vector<std::string> names = {"start-up",
                                          "300 x ^X (line down, scrolling)",
                                          "type 200 letters mid-line",
                                          "200 x Backspace",
                                          "20 x ^C (page down)",
                                          "replace-all PRINT->PRT, no questions"};
  const std::vector<Figures> ours =
      MedianRun(runs, {corvane}, text, TablePhases(false, "PRINT", "PRT"));
  std::vector<Figures> theirs;
  if (!jstar.empty())
    theirs = MedianRun(runs, {jstar, "--wordwrap"}, text, TablePhases(true, "PRINT", "PRT"));
  if (ours.size() != names.size()) {
    std::fprintf(stderr, "%s did not run\n", corvane.c_str());
    return 1;
  }

  std::printf(
      "| phase | Corvane bytes | jstar bytes | ratio | Corvane CPU ms | jstar CPU ms | ratio | "
      "Corvane worst key ms | jstar worst key ms |\n|---|---|---|---|---|---|---|---|---|\n");
  for (std::size_t i = 0; i < names.size(); ++i) {
    const Figures& o = ours[i];
    const Figures t = i < theirs.size() ? theirs[i] : Figures{};
    const bool replace = i + 1 == names.size();
    std::printf(
        "| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", names[i].c_str(),
        replace ? "-" : std::to_string(o.bytes).c_str(),
        replace || theirs.empty() ? "-" : std::to_string(t.bytes).c_str(),
        replace ? "-" : Ratio(static_cast<double>(o.bytes), static_cast<double>(t.bytes)).c_str(),
        Number(o.cpu_ms, 1).c_str(), theirs.empty() ? "-" : Number(t.cpu_ms, 1).c_str(),
        Ratio(o.cpu_ms, t.cpu_ms).c_str(), Number(o.worst_ms, 1).c_str(),
        theirs.empty() ? "-" : Number(t.worst_ms, 1).c_str());
  }

  // The full text space, every blank replaced by an underscore without questions.
  const std::string full = BasicText(59868);
  std::vector<Phase> blanks = TablePhases(false, " ", "_");
  blanks.erase(blanks.begin(), blanks.end() - 1);
  const std::vector<Figures> all = MedianRun(runs, {corvane}, full, blanks);
  std::vector<Figures> all_theirs;
  if (!jstar.empty()) {
    std::vector<Phase> jstar_blanks = TablePhases(true, " ", "_");
    jstar_blanks.erase(jstar_blanks.begin(), jstar_blanks.end() - 1);
    all_theirs = MedianRun(runs, {jstar, "--wordwrap"}, full, jstar_blanks);
  }
  if (all.size() == 2) {
    std::printf(
        "\nReplace every blank by _ in %zu bytes (%zu matches), no questions: Corvane %s "
        "ms CPU, %s ms from the key to the frame",
        full.size(), Count(full, " "), Number(all[1].cpu_ms, 1).c_str(),
        Number(all[1].worst_ms, 1).c_str());
    if (all_theirs.size() == 2)
      std::printf("; jstar %s ms CPU", Number(all_theirs[1].cpu_ms, 1).c_str());
    std::printf("\n");
  }
  double worst = 0;
  for (std::size_t i = 1; i + 1 < ours.size(); ++i) worst = std::max(worst, ours[i].worst_ms);
  std::printf("Corvane's slowest key of the typing phases: %s ms from its write to its frame\n",
              Number(worst, 1).c_str());
  return 0;
}
