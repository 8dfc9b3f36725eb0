// The pseudo-terminal harness: process start in a fresh terminal session, the read loop that
// feeds libvterm, the waits with deadlines, and the readers of screen cells and tty modes.
#include "e2e/pty_session.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace corvane::testing {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Start uses this twice: as the PATH given to the program and as the fallback for finding it, so
// the test machine's own PATH has no influence.
constexpr const char* kCleanPath = "/usr/local/bin:/usr/bin:/bin";
// Variables of the test process passed on unchanged: they steer the sanitizers, not the program.
constexpr const char* kPassedVariables[] = {"HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS",
                                            "LSAN_OPTIONS"};
// Where pidfd_open is missing the process's end is noticed at this interval.
constexpr milliseconds kReapInterval{10};
// Bytes of output shown at the end of a screen dump.
constexpr std::size_t kDumpTailBytes = 400;

// name, mask: the one-bit tty mode flags, per field.
struct FlagName {
  const char* name;
  tcflag_t mask;
};
constexpr FlagName kInputFlags[] = {{"IGNBRK", IGNBRK}, {"BRKINT", BRKINT},   {"IGNPAR", IGNPAR},
                                    {"PARMRK", PARMRK}, {"INPCK", INPCK},     {"ISTRIP", ISTRIP},
                                    {"INLCR", INLCR},   {"IGNCR", IGNCR},     {"ICRNL", ICRNL},
                                    {"IUCLC", IUCLC},   {"IXON", IXON},       {"IXANY", IXANY},
                                    {"IXOFF", IXOFF},   {"IMAXBEL", IMAXBEL}, {"IUTF8", IUTF8}};
constexpr FlagName kOutputFlags[] = {{"OPOST", OPOST}, {"OLCUC", OLCUC}, {"ONLCR", ONLCR},
                                     {"OCRNL", OCRNL}, {"ONOCR", ONOCR}, {"ONLRET", ONLRET},
                                     {"OFILL", OFILL}, {"OFDEL", OFDEL}};
// Fields wider than one bit, such as the character size and the baud bits, are not in this table,
// since a mask with several bits has no plain "set" or "cleared". DescribeFlags prints those in
// octal as "other bits".
constexpr FlagName kControlFlags[] = {{"CSTOPB", CSTOPB},  {"CREAD", CREAD}, {"PARENB", PARENB},
                                      {"PARODD", PARODD},  {"HUPCL", HUPCL}, {"CLOCAL", CLOCAL},
                                      {"CRTSCTS", CRTSCTS}};
constexpr FlagName kLocalFlags[] = {{"ISIG", ISIG},       {"ICANON", ICANON}, {"ECHO", ECHO},
                                    {"ECHOE", ECHOE},     {"ECHOK", ECHOK},   {"ECHONL", ECHONL},
                                    {"NOFLSH", NOFLSH},   {"TOSTOP", TOSTOP}, {"ECHOCTL", ECHOCTL},
                                    {"ECHOPRT", ECHOPRT}, {"ECHOKE", ECHOKE}, {"FLUSHO", FLUSHO},
                                    {"PENDIN", PENDIN},   {"IEXTEN", IEXTEN}, {"EXTPROC", EXTPROC}};

// name, index: the control characters.
struct ControlCharName {
  const char* name;
  int index;
};
// Slots of c_cc without an entry here are still compared; TermiosDifference prints their index
// instead of a name.
constexpr ControlCharName kControlChars[] = {
    {"VINTR", VINTR},       {"VQUIT", VQUIT},     {"VERASE", VERASE}, {"VKILL", VKILL},
    {"VEOF", VEOF},         {"VTIME", VTIME},     {"VMIN", VMIN},     {"VSTART", VSTART},
    {"VSTOP", VSTOP},       {"VSUSP", VSUSP},     {"VEOL", VEOL},     {"VREPRINT", VREPRINT},
    {"VDISCARD", VDISCARD}, {"VWERASE", VWERASE}, {"VLNEXT", VLNEXT}, {"VEOL2", VEOL2}};

// Writes one line for a field that changed and nothing for one that did not. That silence matters:
// SameTtyModes takes an empty text as equality. N is deduced, so a table can grow without a count
// to update.
template <std::size_t N>
void DescribeFlags(const char* field, tcflag_t before, tcflag_t after, const FlagName (&names)[N],
                   std::ostringstream& out) {
  if (before == after) return;
  std::string set, cleared;
  tcflag_t named = 0;
  for (const FlagName& flag : names) {
    named |= flag.mask;
    // The xor picks the flags that differ, and the new value tells the direction. With before =
    // ICANON|ECHO and after = ICANON, ECHO differs and is absent from after, so the line reads
    // "c_lflag: ECHO cleared;".
    if ((before ^ after) & flag.mask)
      ((after & flag.mask) ? set : cleared) += " " + std::string(flag.name);
  }
  out << field << ":";
  if (!set.empty()) out << set << " set;";
  if (!cleared.empty()) out << cleared << " cleared;";
  // Bits outside the table must show up too, or a change in them alone would print a bare field
  // name with no reason.
  if ((before & ~named) != (after & ~named)) {
    char hex[64];
    std::snprintf(hex, sizeof hex, " other bits %#o -> %#o;", before & ~named, after & ~named);
    out << hex;
  }
  out << "\n";
}

// Makes terminal output printable on one line: ESC [ 2 J CR becomes \e[2J\r, and the two UTF-8
// bytes of é become \xc3\xa9. A backslash is doubled so that a literal one cannot be mistaken for
// an escape. The loop variable is unsigned because a negative char would be widened to a long
// ffffff.. value by %02x.
std::string EscapeBytes(std::string_view bytes) {
  std::string text;
  for (unsigned char ch : bytes) {
    if (ch == '\\') {
      text += "\\\\";
    } else if (ch == 0x1b) {
      text += "\\e";
    } else if (ch == '\r') {
      text += "\\r";
    } else if (ch == '\n') {
      text += "\\n";
    } else if (ch >= 0x20 && ch < 0x7f) {
      text.push_back(static_cast<char>(ch));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", ch);
      text += hex;
    }
  }
  return text;
}

// Encodes one code point in one to four bytes. U+00E9 takes the second branch: 0xC0 | 3 and 0x80 |
// 0x29 give C3 A9. U+20AC takes the third and gives E2 82 AC. Surrogates and values above U+10FFFF
// are not rejected, so the caller must pass valid code points.
void AppendUtf8(char32_t code_point, std::string& out) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

// Inside single quotes the shell interprets nothing, so only the quote itself needs care: it
// closes the string, adds an escaped quote and opens a new string. it's becomes 'it'\''s', and an
// empty word becomes '', which still counts as an argument.
std::string ShellQuote(std::string_view word) {
  std::string quoted = "'";
  for (char ch : word) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return quoted + "'";
}

// The path execve needs for a program name, looked up in search_path when it has no '/'.
std::string ResolveProgram(const std::string& name, const std::string& search_path) {
  if (name.find('/') != std::string::npos) return name;
  std::size_t start = 0;
  // For "/usr/bin:/bin" (13 characters) the first pass ends at 8 and tries /usr/bin/name, the
  // second runs from 9 to 13 and tries /bin/name; start is then 14 and the loop stops.
  while (start <= search_path.size()) {
    std::size_t end = search_path.find(':', start);
    if (end == std::string::npos) end = search_path.size();
    std::string candidate = search_path.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  // Not found is no error here: the name goes on unchanged, and the failure shows later, when the
  // child tries to run it.
  return name;
}

// A path that cannot be resolved comes back as it was given, so the result is usable for
// comparison in either case.
std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// The binary a process is running right now, which changes at its exec. The result is empty when
// the link cannot be read, for example because the process has ended; ProgramPid relies on that to
// skip such entries.
std::string ExeOf(pid_t pid) {
  char target[PATH_MAX];
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  // readlink does not add a terminating zero, so the string is built from the returned length.
  ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
  return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

// A file that is missing or shorter than two bytes leaves the stream in a failed state and counts
// as no script.
bool IsScript(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char magic[2] = {};
  in.read(magic, 2);
  return in && magic[0] == '#' && magic[1] == '!';
}

struct ProcessEntry {
  pid_t pid, parent, session;
};

// The processes of the host, read from /proc.
std::vector<ProcessEntry> ListProcesses() {
  std::vector<ProcessEntry> processes;
  DIR* proc = opendir("/proc");
  if (!proc) return processes;
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    // /proc also holds names such as "self" or "meminfo". The name must be a number to its last
    // character to be a process.
    if (pid <= 0 || *end != '\0') continue;
    // Read with plain read(): a process that ends meanwhile makes the read fail (ESRCH), on
    // which a file stream would throw.
    std::string stat;
    const int fd =
        open((std::string("/proc/") + entry->d_name + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buffer[1024];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
      stat.append(buffer, static_cast<std::size_t>(got));
    close(fd);
    // pid (comm) state ppid pgrp session ...; comm may hold blanks and parentheses.
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    // Searching from the right finds the end of the name: in "42 (a) b) S 7 42 40" the rest is " S
    // 7 42 40", which gives parent 7, group 42 and session 40. Splitting the whole line at blanks
    // would shift the fields.
    std::istringstream fields(stat.substr(close + 1));
    char state = 0;
    long parent = 0, group = 0, session = 0;
    if (fields >> state >> parent >> group >> session)
      processes.push_back(
          {static_cast<pid_t>(pid), static_cast<pid_t>(parent), static_cast<pid_t>(session)});
  }
  closedir(proc);
  return processes;
}

// Reads the descriptor flags first so that the others are kept.
void SetCloseOnExec(int fd) { fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC); }

}  // namespace

// Bridges libvterm's C callbacks to the session.
struct VTermCallbacks {
  // Called by libvterm from inside vterm_input_write, so it runs under Feed. The bytes go to the
  // master and reach the program as if typed.
  static void Output(const char* bytes, std::size_t length, void* user) {
    // Answers to the program's queries (device attributes, cursor reports), as a terminal gives.
    auto* session = static_cast<PtySession*>(user);
    while (length > 0) {
      ssize_t written = write(session->master_fd_, bytes, length);
      if (written <= 0) return;
      bytes += written;
      length -= static_cast<std::size_t>(written);
    }
  }
  // Copies the properties the tests ask about into the session; returning 1 tells libvterm that
  // the property was accepted.
  static int TermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* session = static_cast<PtySession*>(user);
    switch (prop) {
      case VTERM_PROP_CURSORVISIBLE:
        session->cursor_visible_ = value->boolean;
        break;
      case VTERM_PROP_CURSORBLINK:
        session->cursor_blink_ = value->boolean;
        break;
      case VTERM_PROP_CURSORSHAPE:
        session->cursor_shape_ = value->number;
        break;
      case VTERM_PROP_ALTSCREEN:
        session->alternate_screen_ = value->boolean;
        break;
      default:
        break;
    }
    return 1;
  }
  // libvterm keeps the pointer to this table, hence the static lifetime. The scrollback callbacks
  // are null: lines that leave the top of the screen are found only in the raw output.
  static constexpr VTermScreenCallbacks kScreen = {
      .damage = nullptr,
      .moverect = nullptr,
      .movecursor = nullptr,
      .settermprop = TermProp,
      .bell = nullptr,
      .resize = nullptr,
      .sb_pushline = nullptr,
      .sb_popline = nullptr,
  };
};

// Expects a status from a waitpid without WUNTRACED, as Reap makes it, so the process has either
// exited or been killed. On Linux a raw status of 768 is exit code 3, and 9 is signal 9.
ExitStatus ExitStatus::FromWaitStatus(int wait_status) {
  if (WIFSIGNALED(wait_status)) return Signal(WTERMSIG(wait_status));
  return Code(WEXITSTATUS(wait_status));
}

std::string Describe(const ExitStatus& status) {
  if (status.signaled)
    return "killed by signal " + std::to_string(status.value) + " (" + strsignal(status.value) +
           ")";
  return "exit code " + std::to_string(status.value);
}

void PrintTo(const ExitStatus& status, std::ostream* out) { *out << Describe(status); }

// A snapshot of direct children, not of deeper descendants. A child that has ended but was not yet
// waited for is still listed in /proc and counts.
std::vector<pid_t> ChildProcesses(pid_t parent) {
  std::vector<pid_t> children;
  for (const ProcessEntry& process : ListProcesses())
    if (process.parent == parent) children.push_back(process.pid);
  return children;
}

// The int{} conversions make the channels print as numbers, where a byte type would print as a
// character.
void PrintTo(const Rgb& colour, std::ostream* out) {
  *out << "rgb(" << int{colour.red} << ", " << int{colour.green} << ", " << int{colour.blue} << ")";
}

void PrintTo(const CursorPosition& position, std::ostream* out) {
  *out << "(row " << position.row << ", column " << position.column << ")";
}

// An empty result means that the two agree in what is compared here; otherwise there is one line
// per difference.
std::string TermiosDifference(const termios& before, const termios& after) {
  std::ostringstream out;
  DescribeFlags("c_iflag", before.c_iflag, after.c_iflag, kInputFlags, out);
  DescribeFlags("c_oflag", before.c_oflag, after.c_oflag, kOutputFlags, out);
  DescribeFlags("c_cflag", before.c_cflag, after.c_cflag, kControlFlags, out);
  DescribeFlags("c_lflag", before.c_lflag, after.c_lflag, kLocalFlags, out);
  if (before.c_line != after.c_line)
    out << "c_line: " << int{before.c_line} << " -> " << int{after.c_line} << "\n";
  for (int index = 0; index < NCCS; ++index) {
    if (before.c_cc[index] == after.c_cc[index]) continue;
    const char* name = nullptr;
    for (const ControlCharName& cc : kControlChars)
      if (cc.index == index) name = cc.name;
    out << "c_cc[" << (name ? name : std::to_string(index)) << "]: " << int{before.c_cc[index]}
        << " -> " << int{after.c_cc[index]} << "\n";
  }
  if (cfgetispeed(&before) != cfgetispeed(&after) || cfgetospeed(&before) != cfgetospeed(&after))
    out << "speed changed\n";
  return out.str();
}

::testing::AssertionResult SameTtyModes(const termios& before, const termios& after) {
  std::string difference = TermiosDifference(before, after);
  if (difference.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the tty modes differ from before:\n" << difference;
}

PtySession::PtySession() = default;

PtySession::~PtySession() {
  // No process was started, or Start failed before the fork succeeded: there is nothing to kill.
  if (pid_ > 0) {
    if (!exit_status_) {
      // The session's process group is ours while its leader is unreaped.
      kill(-pid_, SIGKILL);
      // The child becomes a group leader only once login_tty has run. Before that the group kill
      // finds no such group, and this one still reaches the child, so the blocking Reap below
      // comes to an end.
      kill(pid_, SIGKILL);
      Reap(true);
    }
    // What outlived the leader (a program under a shell that was killed): the session id stays
    // reserved while any member lives, so these are ours.
    for (const ProcessEntry& process : ListProcesses())
      if (process.session == pid_ && process.pid != pid_) kill(process.pid, SIGKILL);
  }
  // Reap and CloseTerminal set the descriptors they close to -1, so none is closed a second time
  // here.
  if (pid_fd_ >= 0) close(pid_fd_);
  if (slave_fd_ >= 0) close(slave_fd_);
  if (master_fd_ >= 0) close(master_fd_);
  if (vterm_) vterm_free(vterm_);
}

::testing::AssertionResult PtySession::Start(Options options) {
  // One object serves one process; pid_ is not cleared after the end, so a second run needs a new
  // session.
  if (pid_ > 0) return ::testing::AssertionFailure() << "the session was started already";
  if (options.args.empty()) return ::testing::AssertionFailure() << "no program given";

  // The clean environment, then the test's own variables.
  std::vector<std::pair<std::string, std::string>> variables = {
      {"PATH", kCleanPath}, {"TERM", "xterm-256color"}, {"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}};
  for (const char* name : kPassedVariables)
    if (const char* value = std::getenv(name)) variables.emplace_back(name, value);
  // A test's variable replaces the default of the same name instead of being added after it,
  // because a program given duplicates may pick either one.
  for (auto& [name, value] : options.env) {
    auto same = std::find_if(variables.begin(), variables.end(),
                             [&](const auto& variable) { return variable.first == name; });
    if (same != variables.end())
      same->second = value;
    else
      variables.emplace_back(name, value);
  }
  // The program is looked up in the PATH it will itself receive, so a test that sets PATH changes
  // the lookup as well.
  std::string search_path = kCleanPath;
  for (auto& [name, value] : variables)
    if (name == "PATH") search_path = value;

  // The lookup happens here because execve does not search PATH. Without a shell argv[0] stays as
  // the test wrote it.
  program_path_ = ResolveProgram(options.args[0], search_path);
  std::vector<std::string> argv_strings;
  under_shell_ = options.under_shell;
  // For args {"/bin/prog", "a b"} and the epilogue "echo done" the command is '/bin/prog' 'a b';
  // status=$?; echo done; exit $status. The words are quoted, while the epilogue is passed as
  // shell code.
  if (under_shell_) {
    std::string command = ShellQuote(program_path_);
    for (std::size_t i = 1; i < options.args.size(); ++i)
      command += " " + ShellQuote(options.args[i]);
    // Saving the status lets the epilogue run without changing the exit code. The commands after
    // the program also keep the shell from replacing itself with it, so the program stays a child
    // that ProgramPid can find. A program killed by a signal then shows as the shell's exit code
    // above 128, not as a signal.
    command += "; status=$?; ";
    if (!options.shell_epilogue.empty()) command += options.shell_epilogue + "; ";
    command += "exit $status";
    argv_strings = {"/bin/sh", "-c", command};
  } else {
    argv_strings = options.args;
  }
  std::string exec_path = under_shell_ ? "/bin/sh" : program_path_;
  std::vector<std::string> env_strings;
  for (auto& [name, value] : variables) env_strings.push_back(name + "=" + value);
  // These arrays point into argv_strings and env_strings, which must not change from here on. They
  // are built before the fork so that the child need not allocate memory, which could hang if
  // another thread held the allocator's lock at the fork.
  std::vector<char*> argv, envp;
  for (std::string& arg : argv_strings) argv.push_back(arg.data());
  argv.push_back(nullptr);
  for (std::string& variable : env_strings) envp.push_back(variable.data());
  envp.push_back(nullptr);

  winsize size{};
  rows_ = options.rows;
  columns_ = options.columns;
  size.ws_row = static_cast<unsigned short>(rows_);
  size.ws_col = static_cast<unsigned short>(columns_);
  // The size is passed at creation, so the program sees the right one at its first query and gets
  // no SIGWINCH for it.
  if (openpty(&master_fd_, &slave_fd_, nullptr, nullptr, &size) != 0)
    return ::testing::AssertionFailure() << "openpty: " << std::strerror(errno);
  // A copy of the master in some started program would keep the terminal alive after
  // CloseTerminal. The child still gets its terminal: login_tty duplicates the slave onto 0, 1 and
  // 2, and duplicates do not inherit this flag.
  SetCloseOnExec(master_fd_);
  SetCloseOnExec(slave_fd_);
  // Drain reads until EAGAIN; on a blocking descriptor its last read would hang. Send needs it
  // too, to notice a full input queue.
  fcntl(master_fd_, F_SETFL, fcntl(master_fd_, F_GETFL) | O_NONBLOCK);
  // Taken before the fork, so these are the modes the program finds at its start. On Linux the
  // master answers with the modes of the slave side.
  tcgetattr(master_fd_, &initial_modes_);

  vterm_ = vterm_new(rows_, columns_);
  vterm_set_utf8(vterm_, 1);
  vterm_output_set_callback(vterm_, VTermCallbacks::Output, this);
  screen_ = vterm_obtain_screen(vterm_);
  // Set before the reset below, so that the cursor properties it establishes reach the session
  // through TermProp.
  vterm_screen_set_callbacks(screen_, &VTermCallbacks::kScreen, this);
  // Without this libvterm ignores the switch to the alternate screen, and alternate_screen_ would
  // stay unchanged.
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);

  const char* directory = options.cwd.empty() ? nullptr : options.cwd.c_str();
  pid_t pid = fork();
  if (pid < 0) return ::testing::AssertionFailure() << "fork: " << std::strerror(errno);
  if (pid == 0) {
    // The child: a new session whose controlling terminal is the slave, default signal handling.
    close(master_fd_);
    if (login_tty(slave_fd_) != 0) _exit(126);
    // Ignored signals stay ignored across exec, so a setting of the test runner would leak into
    // the program. For SIGKILL and SIGSTOP the call just fails, which does no harm.
    for (int number = 1; number < NSIG; ++number) signal(number, SIG_DFL);
    // The signal mask survives exec as well and is emptied for the same reason.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (directory && chdir(directory) != 0) {
      // Descriptor 2 is the terminal by now, so the message appears on the screen and in Dump.
      // Exit code 126 stands for a failed setup and 127 for a failed exec.
      const char message[] = "pty_session: cannot enter the working directory\r\n";
      (void)!write(2, message, sizeof message - 1);
      _exit(126);
    }
    execve(exec_path.c_str(), argv.data(), envp.data());
    const char message[] = "pty_session: cannot run the program\r\n";
    (void)!write(2, message, sizeof message - 1);
    // _exit, not exit: the child holds a copy of the test process, whose exit handlers and
    // buffered output must not run or be written twice.
    _exit(127);
  }
  pid_ = pid;
  // The descriptor becomes readable when the process ends, which lets Pump wait for output and for
  // the end in one poll. On failure it is -1 and Pump looks at intervals instead.
  pid_fd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  if (pid_fd_ >= 0) SetCloseOnExec(pid_fd_);
  return ::testing::AssertionSuccess();
}

// The two records of the output: output_ keeps the raw bytes and is only appended to, so positions
// in it stay valid; libvterm turns the same bytes into the screen.
void PtySession::Feed(const char* bytes, std::size_t length) {
  output_.append(bytes, length);
  vterm_input_write(vterm_, bytes, length);
}

// Reads what is there now without waiting. After CloseTerminal the descriptor is -1, the read
// fails and the call does nothing.
void PtySession::Drain() {
  char buffer[4096];
  for (;;) {
    ssize_t got = read(master_fd_, buffer, sizeof buffer);
    if (got > 0) {
      Feed(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    return;  // EAGAIN: nothing more for now
  }
}

// Collects the exit status once; later calls return at the top, since the pid may belong to
// another process after it was reaped. With block false it only looks.
void PtySession::Reap(bool block) {
  if (pid_ <= 0 || exit_status_) return;
  int status = 0;
  pid_t done;
  do {
    done = waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (done < 0 && errno == EINTR);
  // With WNOHANG a result of 0 means still running; exit_status_ stays empty and the caller tries
  // again later.
  if (done != pid_) return;
  exit_status_ = ExitStatus::FromWaitStatus(status);
  if (pid_fd_ >= 0) {
    close(pid_fd_);
    pid_fd_ = -1;
  }
}

// One step of waiting: returns after output, after the process's end or after the timeout, without
// saying which. Callers loop and check their own condition and deadline.
void PtySession::Pump(milliseconds timeout) {
  if (pid_ <= 0) return;
  if (master_fd_ < 0) {
    // The terminal is closed: only the process's end is left to wait for.
    if (exit_status_) return;
    pollfd fd = {pid_fd_, POLLIN, 0};
    if (pid_fd_ < 0) timeout = std::min(timeout, kReapInterval);
    // The lower bound of 0 matters because poll takes a negative timeout as "wait for ever". With
    // no pid_fd_ the count is 0 and poll is a plain sleep.
    poll(&fd, pid_fd_ >= 0 ? 1 : 0, static_cast<int>(std::max<long>(0, timeout.count())));
    Reap(false);
    return;
  }
  bool watch_exit = !exit_status_ && pid_fd_ >= 0;
  if (!exit_status_ && pid_fd_ < 0) timeout = std::min(timeout, kReapInterval);
  // The session keeps its own slave descriptor open, so the master reports no hangup when the
  // program ends. The end has to be learned from the pidfd or from Reap.
  pollfd fds[2] = {{master_fd_, POLLIN, 0}, {pid_fd_, POLLIN, 0}};
  int ready = poll(fds, watch_exit ? 2 : 1, static_cast<int>(std::max<long>(0, timeout.count())));
  if (ready > 0 && (fds[0].revents & POLLIN)) Drain();
  // Output was drained first, but the program may have written more between that read and its end,
  // hence the second Drain once it is reaped.
  if (!exit_status_ && (pid_fd_ < 0 || (watch_exit && fds[1].revents))) {
    Reap(false);
    // What the program wrote just before it ended.
    if (exit_status_) Drain();
  }
}

// Closing the master hangs up the terminal, as when a terminal window is closed, and the kernel
// sends SIGHUP. The emulator is kept, so the last screen can still be read and the exit still be
// waited for.
void PtySession::CloseTerminal() {
  if (slave_fd_ >= 0) close(slave_fd_);
  if (master_fd_ >= 0) close(master_fd_);
  slave_fd_ = master_fd_ = -1;
}

// Changes both views of the size: the emulator's and the kernel's. Output not yet read at this
// point is laid out at the new size.
void PtySession::Resize(int rows, int columns) {
  if (master_fd_ < 0) return;
  rows_ = rows;
  columns_ = columns;
  vterm_set_size(vterm_, rows, columns);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  // When the size differs, the kernel sends SIGWINCH to the terminal's foreground process group.
  ioctl(master_fd_, TIOCSWINSZ, &size);
}

// Reports trouble as a non-fatal test failure, so the test goes on after it. Returning without one
// means that the terminal took the bytes, not that the program has read them.
void PtySession::Send(std::string_view bytes) {
  if (master_fd_ < 0) {
    ADD_FAILURE() << "Send before Start";
    return;
  }
  auto deadline = Clock::now() + kDefaultDeadline;
  while (!bytes.empty()) {
    ssize_t written = write(master_fd_, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno != EAGAIN) {
      ADD_FAILURE() << "writing to the terminal: " << std::strerror(errno);
      return;
    }
    // The input queue is full: keep reading the program's output until it takes more.
    if (Clock::now() >= deadline) {
      ADD_FAILURE() << "the program took no input for " << kDefaultDeadline.count() << " ms\n"
                    << Dump();
      return;
    }
    // Waiting for output as well avoids a deadlock: a program blocked on writing to a full
    // terminal does not read its input until someone reads its output. The 100 ms limit brings the
    // loop back to the deadline check.
    pollfd fds[1] = {{master_fd_, POLLIN | POLLOUT, 0}};
    if (poll(fds, 1, 100) > 0 && (fds[0].revents & POLLIN)) Drain();
  }
}

::testing::AssertionResult PtySession::WaitFor(
    const std::function<bool(const PtySession&)>& predicate, std::string_view description,
    milliseconds deadline) {
  if (!vterm_) return ::testing::AssertionFailure() << "WaitFor before Start";
  auto end = Clock::now() + deadline;
  for (;;) {
    // Draining first means the predicate is tried at least once on current output, even with a
    // deadline of 0. It sees the screen only between drains: text drawn and erased within one
    // drain is missed, and OutputSince is the way to find that.
    Drain();
    if (predicate(*this)) return ::testing::AssertionSuccess();
    // Checked after the predicate, so what a program wrote just before it ended still satisfies
    // the wait.
    if (exit_status_)
      return ::testing::AssertionFailure() << "the program ended (" << Describe(*exit_status_)
                                           << ") before " << description << "\n"
                                           << Dump();
    // The cast drops fractions: with 0.9 ms left the count is 0 and the wait is over.
    auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now());
    if (left.count() <= 0)
      return ::testing::AssertionFailure()
             << "no " << description << " within " << deadline.count() << " ms\n"
             << Dump();
    Pump(left);
  }
}

::testing::AssertionResult PtySession::WaitFor(std::string_view text, milliseconds deadline) {
  std::string wanted(text);
  return WaitFor([wanted](const PtySession& session) { return session.ScreenContains(wanted); },
                 "\"" + wanted + "\" on the screen", deadline);
}

::testing::AssertionResult PtySession::WaitForGone(std::string_view text, milliseconds deadline) {
  // Succeeds at once when the text has not appeared yet, so a test should first wait for it to be
  // shown.
  std::string unwanted(text);
  return WaitFor(
      [unwanted](const PtySession& session) { return !session.ScreenContains(unwanted); },
      "\"" + unwanted + "\" gone from the screen", deadline);
}

// Keeps reading output while it waits, because a program blocked on a full terminal would not get
// to its exit. An empty result means not started or still running at the deadline; with a deadline
// of 0 only an end noticed earlier is reported.
std::optional<ExitStatus> PtySession::WaitExit(milliseconds deadline) {
  if (pid_ <= 0) return std::nullopt;
  auto end = Clock::now() + deadline;
  while (!exit_status_) {
    auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now());
    if (left.count() <= 0) break;
    Pump(left);
  }
  Drain();
  return exit_status_;
}

pid_t PtySession::ProgramPid(milliseconds deadline) {
  if (!under_shell_ || pid_ <= 0) return pid_;
  if (program_pid_ > 0) return program_pid_;
  // The shell's child once it runs the program (before its exec it is still a copy of the
  // shell). A script shows as its interpreter, so then any exec away from the shell counts.
  std::string program = RealPath(program_path_);
  // For a script /proc names the interpreter, which would not match the script's own path.
  bool script = IsScript(program_path_);
  std::string shell = ExeOf(pid_);
  auto end = Clock::now() + deadline;
  for (;;) {
    for (const ProcessEntry& process : ListProcesses()) {
      // Requiring both parent and session limits the search to what this shell started in its own
      // terminal session.
      if (process.parent != pid_ || process.session != pid_) continue;
      std::string exe = ExeOf(process.pid);
      if (exe == program || (script && !exe.empty() && exe != shell)) {
        program_pid_ = process.pid;
        return program_pid_;
      }
    }
    // Tested after the scan, so the process list is read at least once even with a deadline of 0.
    if (exit_status_ || Clock::now() >= end) return -1;
    // No event announces an exec; look again shortly, reading output meanwhile.
    Pump(kReapInterval);
  }
}

::testing::AssertionResult PtySession::Kill(int signal) {
  pid_t pid = ProgramPid();
  // This guard must stay ahead of kill: a pid of -1, which ProgramPid returns on failure, would
  // signal every process the user may signal, and 0 the test's own process group.
  if (pid <= 0) return ::testing::AssertionFailure() << "no running program to signal\n" << Dump();
  if (kill(pid, signal) != 0)
    return ::testing::AssertionFailure() << "kill: " << std::strerror(errno);
  return ::testing::AssertionSuccess();
}

// Returns the row as UTF-8 with its trailing blanks. Offsets in it are bytes, not columns: after
// one é the text is a byte ahead, and a wide glyph fills two columns but appears once.
std::string PtySession::RowText(int row) const {
  std::string text;
  if (!screen_) return text;
  for (int column = 0; column < columns_; ++column) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
    if (cell.chars[0] == static_cast<std::uint32_t>(-1)) continue;  // right half of a wide glyph
    // A cell that was not written holds no character; a blank in its place keeps the later text in
    // position.
    if (cell.chars[0] == 0) {
      text.push_back(' ');
      continue;
    }
    // A cell may hold a base character followed by combining marks; they are written in order up
    // to the first zero.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i)
      AppendUtf8(cell.chars[i], text);
  }
  return text;
}

std::string PtySession::ScreenText() const {
  std::string text;
  for (int row = 0; row < rows_; ++row) text += RowText(row) + "\n";
  return text;
}

// Searches row by row, so text that wraps onto the next line is not found. An empty text matches
// the first row.
bool PtySession::ScreenContains(std::string_view text) const {
  for (int row = 0; row < rows_; ++row)
    if (RowText(row).find(text) != std::string::npos) return true;
  return false;
}

CellView PtySession::Cell(int row, int column) const {
  CellView view;
  if (!screen_) return view;
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
  // The right half of a wide glyph reads as a blank here, while RowText leaves it out.
  if (cell.chars[0] == 0 || cell.chars[0] == static_cast<std::uint32_t>(-1))
    view.glyph = " ";
  else
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i)
      AppendUtf8(cell.chars[i], view.glyph);
  // The default and indexed properties must be read before the conversion below, which overwrites
  // the colour with plain RGB and loses them.
  view.default_fg = VTERM_COLOR_IS_DEFAULT_FG(&cell.fg);
  view.default_bg = VTERM_COLOR_IS_DEFAULT_BG(&cell.bg);
  if (VTERM_COLOR_IS_INDEXED(&cell.fg)) view.fg_index = cell.fg.indexed.idx;
  if (VTERM_COLOR_IS_INDEXED(&cell.bg)) view.bg_index = cell.bg.indexed.idx;
  vterm_screen_convert_color_to_rgb(screen_, &cell.fg);
  vterm_screen_convert_color_to_rgb(screen_, &cell.bg);
  view.fg = {cell.fg.rgb.red, cell.fg.rgb.green, cell.fg.rgb.blue};
  view.bg = {cell.bg.rgb.red, cell.bg.rgb.green, cell.bg.rgb.blue};
  view.bold = cell.attrs.bold;
  view.underline = cell.attrs.underline != 0;
  view.blink = cell.attrs.blink;
  // Reported as a flag only: fg and bg are not swapped for a reversed cell.
  view.reverse = cell.attrs.reverse;
  return view;
}

CursorPosition PtySession::CursorPos() const {
  if (!vterm_) return {};
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
  return {position.row, position.col};
}

// Builds the text attached to failed waits. It does not read from the terminal, so it shows the
// state as of the last drain.
std::string PtySession::Dump() const {
  std::ostringstream out;
  CursorPosition cursor = CursorPos();
  out << "screen (cursor at row " << cursor.row << ", column " << cursor.column
      << (cursor_visible_ ? "" : ", hidden") << "):\n";
  out << "    +" << std::string(static_cast<std::size_t>(columns_), '-') << "+\n";
  for (int row = 0; row < rows_; ++row) {
    char number[16];
    // Three digits and a blank take the same four columns as the indent of the border lines, so
    // the frame lines up.
    std::snprintf(number, sizeof number, "%3d ", row);
    out << number << "|" << RowText(row) << "|\n";
  }
  out << "    +" << std::string(static_cast<std::size_t>(columns_), '-') << "+\n";
  out << "process: "
      << (pid_ <= 0      ? "not started"
          : exit_status_ ? "ended, " + Describe(*exit_status_)
                         : "running")
      << "\n";
  // With 1000 bytes recorded the tail is 400 and starts at offset 600; a shorter output is shown
  // whole.
  std::size_t tail = std::min(output_.size(), kDumpTailBytes);
  out << "last " << tail << " of " << output_.size() << " bytes written: \""
      << EscapeBytes(std::string_view(output_).substr(output_.size() - tail)) << "\"\n";
  return out.str();
}

// A mark past the end gives an empty view instead of the exception substr would throw. The view
// points into output_, so it must not be kept across a call that reads more output.
std::string_view PtySession::OutputSince(std::size_t mark) const {
  return std::string_view(output_).substr(std::min(mark, output_.size()));
}

// The current modes, whichever process set them; after CloseTerminal the result is all zeros.
termios PtySession::TtyModes() const {
  termios modes{};
  if (master_fd_ >= 0) tcgetattr(master_fd_, &modes);
  return modes;
}

}  // namespace corvane::testing
