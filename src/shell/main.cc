// Program entry: the command line, the live terminal and the machine around the shell.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "editor/recovery.h"
#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/dos_files.h"
#include "platform/machine.h"
#include "platform/printer.h"
#include "platform/terminal.h"
#include "shell/shell.h"

extern char** environ;

namespace {

constexpr const char* kUsage =
    "Usage: corvane [FILE [PARAMETERS...]]\n"
    "       corvane --help | -h | --version\n"
    "\n"
    "A full-screen editor for BASIC programs. FILE is the file to edit (\".BAS\" is added\n"
    "to a name without extension); the further words are the compiler's parameter line.\n"
    "Without FILE the editor asks for the name.\n"
    "\n"
    "Leaving and the shell's keys:\n"
    "  ^K^D  save and end      ^K^Q  end (a modified text is offered for saving)\n"
    "  F2, Alt-X  save if modified and end\n"
    "  F1   help screen               F10   edit the parameter line\n"
    "  F5   show the screen the last compile left\n"
    "  F9, Alt-C  compile   F7  send   F8  receive   F3  command shell\n"
    "\n"
    "Moving (control key, or PC key):\n"
    "  ^S ^D  Left Right  character     ^A ^F  Ctrl-Left Ctrl-Right  word\n"
    "  ^E ^X  Up Down  line             ^W ^Z  scroll the window a line\n"
    "  ^R ^C  PgUp PgDn  page           ^Q^S ^Q^D  Home End  line start, line end\n"
    "  ^Q^E ^Q^X  Ctrl-Home Ctrl-End  window top, window bottom\n"
    "  ^Q^R ^Q^C  Ctrl-PgUp Ctrl-PgDn  text start, text end\n"
    "  ^Q^B ^Q^K  block begin, block end   ^Q^P  previous position\n"
    "  ^Q0 ^Q1 ^Q2 ^Q3  place marker 0 to 3   Alt-E  previous error\n"
    "\n"
    "Editing:\n"
    "  Enter, ^M  new line              ^N  insert a line break at the cursor\n"
    "  ^G, Del  delete the character    Backspace, ^H  delete the character left\n"
    "  ^T  delete word   ^Y  delete line   ^Q^Y  delete to the line end\n"
    "  ^Q^L  restore the line   ^I, Tab  tab   ^P  type the next key literally\n"
    "  ^V, Ins  insert / overwrite   ^Q^I  auto-indent   ^O^T  tab mode\n"
    "\n"
    "Find:\n"
    "  ^Q^F  find   ^Q^A  find and replace   ^L  find again\n"
    "  options: a count, W whole words, U ignore case, N no questions, G whole text,\n"
    "  B backwards, L in the block, S sounds alike\n"
    "\n"
    "Blocks:\n"
    "  ^K^B ^K^K  mark begin, end   ^K^T  mark a word   ^K^H  show or hide\n"
    "  ^K^C copy   ^K^V move   ^K^Y delete   ^K^R read a file   ^K^W write to a file\n"
    "  ^K^P print   ^K0 ^K1 ^K2 ^K3  set place marker 0 to 3\n"
    "\n"
    "Files: drive C: is the directory the editor was started in, drive Z: the host root.\n"
    "A FILE containing '/' is taken as a host path. A save renames the old file to\n"
    "a .BAK backup and writes the text with one 1Ah end byte behind it.\n"
    "\n"
    "Settings (environment, all optional):\n"
    "  CORVANE_DRIVE_<L>=DIR   map drive letter L (D to Y) to the host directory DIR\n"
    "  CORVANE_PRINTER=FILE    printouts (Ctrl-K Ctrl-P) are appended to FILE; without it they\n"
    "                          go to the print spooler (lp) if it is installed, else nowhere\n";

// Maps the drives named by CORVANE_DRIVE_<L> settings.
void MapDrivesFromEnvironment(corvane::DosFiles& files) {
  constexpr std::string_view kPrefix = "CORVANE_DRIVE_";
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view setting(*entry);
    if (setting.substr(0, kPrefix.size()) != kPrefix) continue;
    const std::string_view rest = setting.substr(kPrefix.size());
    if (rest.size() < 3 || rest[1] != '=') continue;
    char letter = rest[0];
    letter = corvane::AsciiUpper(letter);
    if (letter < 'D' || letter > 'Y') continue;
    files.MapDrive(letter, std::string(rest.substr(2)));
  }
}

// A hang-up, a termination or a crash while the text is modified: the text goes to a
// recovery file before the terminal is restored. Async-signal-safe.
void RecoverOnSignal(int) {
  if (corvane::RecoveryNeeded()) corvane::WriteRecoveryFile();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  if (words.size() == 1 && (words[0] == "--help" || words[0] == "-h" || words[0] == "--version")) {
    if (words[0] != "--version")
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

  std::string error;
  std::unique_ptr<corvane::Terminal> terminal =
      corvane::Terminal::Open(STDIN_FILENO, STDOUT_FILENO, error);
  if (!terminal) {
    std::fprintf(stderr, "corvane: %s\n", error.c_str());
    return 1;
  }
  corvane::Terminal::SetEmergencyHook(&RecoverOnSignal);
  corvane::SystemClock clock;
  corvane::Machine machine(*terminal, clock, files);
  const char* printer = std::getenv("CORVANE_PRINTER");
  const char* path = std::getenv("PATH");
  machine.SetPrinter(corvane::MakePrinter(printer ? printer : "", path ? path : ""));
  machine.screen.set_video_mode(terminal->video_mode());
  std::string reason;
  const int code = corvane::RunShell(machine, words, &reason);
  terminal->Close(machine.screen);
  if (!reason.empty()) std::fprintf(stderr, "corvane: %s\n", reason.c_str());
  return code;
}
