// Program entry: the command line, the live terminal and the machine around the shell.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "editor/recovery.h"
#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/machine.h"
#include "platform/printer.h"
#include "platform/terminal.h"
#include "shell/shell.h"

extern char** environ;

namespace {

constexpr const char* kUsage =
    "Usage: corvane [FILE [PARAMETERS...]]\n"
    "       corvane --help | --version\n"
    "\n"
    "A full-screen editor for BASIC programs. FILE is the file to edit (\".BAS\" is added\n"
    "to a name without extension); the further words are the compiler's parameter line.\n"
    "Without FILE the editor asks for the name.\n"
    "\n"
    "Files: drive C: is the directory the editor was started in, drive Z: the host root.\n"
    "A FILE containing '/' is taken as a host path.\n"
    "\n"
    "Settings (environment, all optional):\n"
    "  CORVANE_DRIVE_<L>=DIR   map drive letter L (D to Y) to the host directory DIR\n"
    "  CORVANE_PRINTER=FILE    printouts (Ctrl-K Ctrl-P) are appended to FILE; without it they\n"
    "                          go to the print spooler (lp) if it is installed, else nowhere\n"
    "  CORVANE_COLORS=exact    the exact CGA colours (24-bit) on a terminal with direct colour\n"
    "                          (COLORTERM=truecolor); by default the terminal's own 16 colours,\n"
    "                          so its colour scheme applies\n"
    "  CORVANE_ESCDELAY=MS     how long a lone Esc waits before it counts as the Esc key\n"
    "                          (0 to 10000 ms, default 50)\n";

// Maps the drives named by CORVANE_DRIVE_<L> settings.
void MapDrivesFromEnvironment(corvane::DosFiles& files) {
  constexpr std::string_view kPrefix = "CORVANE_DRIVE_";
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view setting(*entry);
    if (setting.substr(0, kPrefix.size()) != kPrefix) continue;
    const std::string_view rest = setting.substr(kPrefix.size());
    if (rest.size() < 3 || rest[1] != '=') continue;
    char letter = rest[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'D' || letter > 'Y') continue;
    files.MapDrive(letter, std::string(rest.substr(2)));
  }
}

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
// recovery file before the terminal is restored. Async-signal-safe.
void RecoverOnSignal(int) {
  if (corvane::RecoveryNeeded()) corvane::WriteRecoveryFile();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  if (words.size() == 1 && (words[0] == "--help" || words[0] == "--version")) {
    if (words[0] == "--help")
      std::fputs(kUsage, stdout);
    else
      std::printf("corvane %s\n", CORVANE_VERSION);
    return 0;
  }

  char* cwd = getcwd(nullptr, 0);
  if (!cwd) {
    std::fprintf(stderr, "corvane: cannot read the working directory: %s\n", std::strerror(errno));
    return 1;
  }
  corvane::DosFiles files(cwd, cwd);
  std::free(cwd);
  MapDrivesFromEnvironment(files);
  if (!words.empty() && words[0].find('/') != std::string::npos)
    words[0] = files.DosFormOfHostPath(words[0]);

  const int escape_delay_ms = EscapeDelayFromEnvironment();
  if (escape_delay_ms == -2) {
    std::fputs("corvane: CORVANE_ESCDELAY must be a number of milliseconds from 0 to 10000\n",
               stderr);
    return 1;
  }
  if (const char* colours = std::getenv("CORVANE_COLORS");
      colours != nullptr && std::string_view(colours) != "exact") {
    std::fputs("corvane: CORVANE_COLORS must be \"exact\" or unset\n", stderr);
    return 1;
  }

  std::string error;
  std::unique_ptr<corvane::Terminal> terminal =
      corvane::Terminal::Open(STDIN_FILENO, STDOUT_FILENO, error);
  if (!terminal) {
    std::fprintf(stderr, "corvane: %s\n", error.c_str());
    return 1;
  }
  if (escape_delay_ms >= 0) terminal->set_escape_delay_ms(escape_delay_ms);
  corvane::Terminal::SetEmergencyHook(&RecoverOnSignal);
  corvane::SystemClock clock;
  corvane::Machine machine(*terminal, clock, files);
  const char* printer = std::getenv("CORVANE_PRINTER");
  const char* path = std::getenv("PATH");
  machine.SetPrinter(corvane::MakePrinter(printer ? printer : "", path ? path : ""));
  machine.screen.set_video_mode(terminal->video_mode());
  const int code = corvane::RunShell(machine, words);
  terminal->Close(machine.screen);
  return code;
}
