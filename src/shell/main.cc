// Program entry: the command line, the live terminal and the machine around the shell.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "dos/cpu.h"
#include "editor/recovery.h"
#include "editor/text_file.h"
#include "platform/command_line.h"
#include "platform/cp437.h"
#include "platform/dos_files.h"
#include "platform/host_ports.h"
#include "platform/machine.h"
#include "platform/output_target.h"
#include "programs/host_program.h"
#include "programs/service_socket.h"
#include "shell/shell.h"
#include "shell/usage.h"
#include "terminal/console_locks.h"
#include "terminal/live_machine.h"
#include "terminal/terminal.h"

extern char** environ;

namespace {

// The lone-Esc delay of CORVANE_ESCDELAY: -1 when unset, -2 when it is not 0 to 10000 ms.
int EscapeDelayFromEnvironment() {
  const char* text = std::getenv("CORVANE_ESCDELAY");
  if (text == nullptr) return -1;
  const std::string_view digits(text);
  if (digits.empty() || digits.size() > 5 ||
      digits.find_first_not_of("0123456789") != std::string_view::npos)
    return -2;
  const int ms = std::atoi(text);
  return ms <= 10000 ? ms : -2;
}

// A hang-up, a termination or a crash while the text is modified: the text goes to a
// recovery file before the terminal is restored, and once it is, stderr says where (or that
// none could be written). A host program that runs is ended then, with what it left on its
// terminal. Async-signal-safe: the notice is built in a static buffer.
const char* RecoverOnSignal(int) {
  static char notice[PATH_MAX + 64];
  const char* text = nullptr;
  if (corvane::RecoveryNeeded()) {
    if (const char* path = corvane::WriteRecoveryFile()) {
      constexpr char kSaved[] = "corvane: the text was saved to ";
      const std::size_t length = std::min(std::strlen(path), sizeof notice - sizeof kSaved - 1);
      std::memcpy(notice, kSaved, sizeof kSaved - 1);
      std::memcpy(notice + sizeof kSaved - 1, path, length);
      notice[sizeof kSaved - 1 + length] = '\n';
      notice[sizeof kSaved + length] = '\0';
      text = notice;
    } else {
      text = "corvane: the modified text is lost: no recovery file could be written\n";
    }
  }
  corvane::EndHostChildOnSignal();
  corvane::ServiceSocket::UnlinkOnSignal();
  return text;
}

// What the options in front of FILE ask for.
struct CommandLineOptions {
  bool help = false;
  bool version = false;
};

// long name, short name, the flag it sets
constexpr corvane::OptionRow<CommandLineOptions> kOptions[] = {
    {"--help", "-h", &CommandLineOptions::help},
    {"--version", "", &CommandLineOptions::version},
};

// The lock states of the Linux virtual console the editor runs on.
std::uint8_t ConsoleLockState(void*) { return corvane::ReadConsoleLocks(STDIN_FILENO).value_or(0); }

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  CommandLineOptions options;
  const corvane::OptionsRead read = corvane::ReadOptions(arguments, kOptions, options);
  if (!read.error.empty()) {
    std::fprintf(stderr, "corvane: %s (a FILE whose name begins with '-' goes behind --)\n%s",
                 read.error.c_str(), corvane::UsageSynopsis().c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(corvane::UsageText(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("corvane %s\n", CORVANE_VERSION);
    return 0;
  }
  // FILE and the compiler's parameter line, which pass as they stand.
  std::vector<std::string> words(arguments.begin() + static_cast<long>(read.first_operand),
                                 arguments.end());

  char* cwd = getcwd(nullptr, 0);
  if (!cwd) {
    std::fprintf(stderr, "corvane: cannot read the working directory: %s\n", std::strerror(errno));
    return 1;
  }
  corvane::DosFiles files(cwd, cwd);
  std::free(cwd);
  if (const std::vector<std::string> problems = MapDrivesFromEnvironment(files, environ);
      !problems.empty()) {
    for (const std::string& problem : problems)
      std::fprintf(stderr, "corvane: %s\n", problem.c_str());
    return 1;
  }
  // A name that ends in '/' names a directory (or nothing a file can be): refused, rather than
  // taken for the file of the name without it.
  if (!words.empty() && !words[0].empty() && words[0].back() == '/') {
    struct stat status {};
    const bool directory = stat(words[0].c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    std::fprintf(stderr, "corvane: %s: %s\n", words[0].c_str(),
                 std::strerror(directory ? EISDIR : ENOTDIR));
    return 1;
  }
  if (!words.empty() && words[0].find('/') != std::string::npos)
    words[0] = files.DosFormOfHostPath(words[0]);

  const int escape_delay_ms = EscapeDelayFromEnvironment();
  if (escape_delay_ms == -2) {
    std::fputs("corvane: CORVANE_ESCDELAY must be a number of milliseconds from 0 to 10000\n",
               stderr);
    return 1;
  }
  if (!corvane::CharsetChoiceOf(std::getenv("CORVANE_CHARSET"))) {
    std::fputs("corvane: CORVANE_CHARSET must be \"pc\", \"utf-8\" or unset\n", stderr);
    return 1;
  }
  if (const std::string problem = corvane::dos::CpuSettingProblem(); !problem.empty()) {
    std::fprintf(stderr, "corvane: %s\n", problem.c_str());
    return 1;
  }
  if (const char* colours = std::getenv("CORVANE_COLORS");
      colours != nullptr && std::string_view(colours) != "exact") {
    std::fputs("corvane: CORVANE_COLORS must be \"exact\" or unset\n", stderr);
    return 1;
  }
  if (const std::vector<std::string> problems = corvane::OutputSettingProblems();
      !problems.empty()) {
    for (const std::string& problem : problems)
      std::fprintf(stderr, "corvane: %s\n", problem.c_str());
    return 1;
  }

  // The ports' wiring; pseudo-terminals are made now, so that their names hold for the run.
  corvane::HostPorts host_ports;
  {
    std::vector<std::string> problems;
    host_ports.settings = corvane::ReadPortSettings(problems);
    std::string problem;
    if (problems.empty() && !host_ports.OpenPseudoTerminals(problem)) problems.push_back(problem);
    for (const std::string& each : problems) std::fprintf(stderr, "corvane: %s\n", each.c_str());
    if (!problems.empty()) return 1;
  }

  std::string error;
  const std::unique_ptr<corvane::LiveMachine> live = corvane::OpenLiveMachine(files, error, true);
  if (!live) {
    std::fprintf(stderr, "corvane: %s\n", error.c_str());
    return 1;
  }
  corvane::Terminal* terminal = live->terminal.get();
  corvane::Machine& machine = *live->machine;
  machine.host_ports = std::move(host_ports);
  if (escape_delay_ms >= 0) terminal->set_escape_delay_ms(escape_delay_ms);
  corvane::Terminal::SetEmergencyHook(&RecoverOnSignal);
  // The services for host programs: their socket is named to the children in
  // CORVANE_SERVICES. Without a private directory for it the editor runs without the socket
  // (and says so at the end), and no child may reach an editor further out through an
  // inherited name.
  std::string socket_error;
  std::unique_ptr<corvane::ServiceSocket> services =
      corvane::ServiceSocket::OpenDefault(socket_error);
  if (services)
    setenv("CORVANE_SERVICES", services->path().c_str(), 1);
  else
    unsetenv("CORVANE_SERVICES");
  machine.child_services = services.get();
  if (corvane::ReadConsoleLocks(STDIN_FILENO))
    machine.keyboard.set_lock_source(&ConsoleLockState, nullptr);
  std::string reason;
  const int code = corvane::RunShell(machine, words, &reason);
  terminal->Close(machine.screen);
  if (!reason.empty()) std::fprintf(stderr, "corvane: %s\n", reason.c_str());
  if (!services)
    std::fprintf(stderr, "corvane: the services were not offered to host programs: %s\n",
                 socket_error.c_str());
  return code;
}
