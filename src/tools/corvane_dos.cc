// corvane-dos: runs one DOS program on the machine in the terminal, without the editor, or as a
// tool when there is no terminal (console output to stdout, keys from stdin). The exit code is
// the program's return code.
#include <langinfo.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "dos/cpu.h"
#include "dos/dos_machine.h"
#include "platform/command_line.h"
#include "platform/dos_errors.h"
#include "platform/dos_files.h"
#include "platform/host_ports.h"
#include "platform/machine.h"
#include "platform/output_target.h"
#include "services/services.h"
#include "terminal/batch_console.h"
#include "terminal/live_machine.h"
#include "terminal/terminal.h"

extern char** environ;

namespace {

constexpr const char* kUsage =
    "Usage: corvane-dos [OPTIONS] PROGRAM [ARGUMENTS...]\n"
    "\n"
    "Runs the DOS program PROGRAM (.COM or .EXE) on Corvane's PC in this terminal:\n"
    "a text screen of the terminal's rows (80 x 25 once the program sets mode 3),\n"
    "the PC keyboard, and drive C: = the current directory, Z: = the host root.\n"
    "PROGRAM is a DOS path (TOOLS\\PB.COM) or, when it contains '/', a host path;\n"
    "without an extension .COM and then .EXE are tried. The ARGUMENTS become the\n"
    "command tail, joined by blanks (one holding a blank in double quotes): options\n"
    "go before PROGRAM, and -- ends them (for a PROGRAM whose name begins with '-').\n"
    "\n"
    "When standard input or output is not a terminal (a pipe, a file, make), or with\n"
    "--batch, the program runs as a tool: what it writes to the console goes to\n"
    "standard output (handle 2 to standard error) as it is written, code page 437 as\n"
    "UTF-8 in a UTF-8 locale and CR LF as LF; what it drew on the screen otherwise\n"
    "follows as text rows when it ends. Its keys are the bytes of standard input, LF\n"
    "as Enter; at their end DOS reads give nothing and a wait for a key ends it.\n"
    "\n"
    "Options:\n"
    "  -h, --help     this text\n"
    "  --version      the version\n"
    "  --batch        run as a tool even on a terminal\n"
    "  --raw          as a tool: the bytes as written (no UTF-8, CR LF kept)\n"
    "  --no-screen    as a tool: no screen rows at the end\n"
    "\n"
    "Exit status: the program's return code; 127 when it cannot be started, 130 when\n"
    "Ctrl-C ended it, 255 when it was stopped after a fault, 2 for wrong usage, 3\n"
    "when, run as a tool, it waited for a key after the end of its input.\n"
    "\n"
    "Settings (environment, all optional):\n"
    "  CORVANE_DRIVE_<L>=DIR   map drive letter L (D to Y) to the host directory DIR\n"
    "  CORVANE_PRINTER=FILE    printer output is appended to FILE (else the spooler)\n"
    "  CORVANE_LPT1=WIRE       what LPT1 (CORVANE_LPT2, CORVANE_LPT3 for the others)\n"
    "                          is wired to: printer (LPT1's default: bytes strobed\n"
    "                          out are printed), a ppdev device (/dev/parport0,\n"
    "                          claimed while a DOS program runs), unix:PATH (a peer\n"
    "                          on a socket plays the device) or none (absent, the\n"
    "                          default of LPT2 and LPT3)\n"
    "  CORVANE_COM1=WIRE       what COM1 (CORVANE_COM2 to CORVANE_COM4) is wired to:\n"
    "                          a tty device (/dev/ttyUSB0, opened exclusively while\n"
    "                          a DOS program runs, at the speed and framing the\n"
    "                          program sets), pty (a pseudo-terminal, its name\n"
    "                          on stderr), unix:PATH or none (absent, the default)\n"
    "  CORVANE_SOUND=DEVICE    the speaker plays on the ALSA device DEVICE (\"default\"\n"
    "                          without it); off, or no sound device, keeps it silent\n"
    "  CORVANE_DOS_TRACE=FILE  append a line per interrupt call and port access to\n"
    "                          FILE, marking what the machine does not serve\n"
    "  CORVANE_DOS_CPU=CORE    the processor: unicorn (a translator, the default,\n"
    "                          with an x87) or x86emu (an interpreter, many times\n"
    "                          slower)\n"
    "  NO_COLOR=1              no colours (set, not empty): monochrome attributes\n";

// What the options in front of PROGRAM ask for.
struct Options {
  bool help = false;
  bool version = false;
  bool batch = false;
  bool raw = false;
  bool no_screen = false;
};

// long name, short name, the flag it sets
constexpr corvane::OptionRow<Options> kOptions[] = {
    {"--help", "-h", &Options::help},         {"--version", "", &Options::version},
    {"--batch", "", &Options::batch},         {"--raw", "", &Options::raw},
    {"--no-screen", "", &Options::no_screen},
};

// The exit code of a program run as a tool that waited for a key after the end of its input.
constexpr int kInputEndedExit = 3;

// The program's DOS path: a host path in DOS form, and .COM or .EXE added when the name has no
// extension and the name itself does not exist.
std::string ProgramPath(corvane::DosFiles& files, std::string name) {
  if (name.find('/') != std::string::npos) name = files.DosFormOfHostPath(name);
  const std::size_t last = name.find_last_of("\\:");
  const bool has_extension =
      name.find('.', last == std::string::npos ? 0 : last + 1) != std::string::npos;
  corvane::DosFiles::FileInfo info;
  if (has_extension || files.Stat(name, info) == 0) return name;
  for (const char* extension : {".COM", ".EXE"})
    if (files.Stat(name + extension, info) == 0) return name + extension;
  return name;
}

// Whether the file is a DOS program as the editor tells one: an "MZ" header, or a .COM or .EXE
// name. Anything else would only run its bytes as machine code.
bool IsDosProgram(corvane::DosFiles& files, const std::string& dos_path) {
  std::string extension = dos_path.size() >= 4 ? dos_path.substr(dos_path.size() - 4) : "";
  for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (extension == ".COM" || extension == ".EXE") return true;
  const std::optional<std::string> host = files.HostPath(dos_path);
  if (!host) return true;  // missing: the run reports it
  std::FILE* file = std::fopen(host->c_str(), "rb");
  if (!file) return true;
  char magic[2] = {};
  const bool mz = std::fread(magic, 1, 2, file) == 2 && magic[0] == 'M' && magic[1] == 'Z';
  std::fclose(file);
  return mz;
}

// Whether the locale's character set is UTF-8. The program itself keeps the C locale, so that
// nothing the machine does depends on the user's.
bool Utf8Locale() {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  const bool utf8 = codeset && std::strcmp(codeset, "UTF-8") == 0;
  std::setlocale(LC_CTYPE, "C");
  return utf8;
}

// Runs the program on machine with the services on 60h-62h.
// The arguments after the program as its command tail, each after a blank; one that holds a
// blank or a tab is put in double quotes, as a DOS command line would spell it, so that the
// program's runtime takes it as one argument.
std::string CommandTail(const std::vector<std::string>& words) {
  std::string tail;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    const bool quote =
        word.find_first_of(" \t") != std::string::npos && word.find('"') == std::string::npos;
    tail += quote ? " \"" + word + "\"" : " " + word;
  }
  return tail;
}

corvane::DosRunDetails Run(corvane::Machine& machine, const std::string& program,
                           const std::string& tail) {
  machine.screen.Fill(corvane::Cell{' ', 0x07});
  // The services on 60h-62h are the machine's own (screen, keyboard, speaker, files), so a
  // program that calls them behaves here as it does when the editor runs it.
  corvane::Services services(machine);
  for (const std::uint8_t number : {0x60, 0x61, 0x62})
    machine.vectors.Set(number, services.Vector(number));
  // The program gets its keys also while the terminal is too small for its screen.
  const corvane::SmallTerminalKeysScope keys(machine.screen, corvane::SmallTerminalKeys::kProgram);
  corvane::DosRunDetails run = corvane::RunDosProgramWithDetails(machine, program, tail);
  run.port_problem = machine.host_ports.problem;
  return run;
}

// The program as a tool: console streams for the terminal, the drawn screen at the end.
corvane::DosRunDetails RunAsTool(corvane::DosFiles& files, corvane::HostPorts& host_ports,
                                 const Options& options, const std::string& program,
                                 const std::string& tail, std::string& output_error) {
  corvane::BatchConsole console(STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO,
                                {.utf8 = Utf8Locale(), .raw = options.raw});
  corvane::SystemClock clock;
  corvane::Machine machine(console, clock, files);
  machine.console_stream = &console;
  corvane::UseDeviceSettings(machine);
  machine.host_ports = std::move(host_ports);
  machine.screen.set_video_mode(corvane::Screen::kColourMode);
  corvane::DosRunDetails run;
  try {
    run = Run(machine, program, tail);
  } catch (const corvane::EndOfInput&) {
    run.input_ended = true;
  } catch (const corvane::OutputFailed&) {
  }
  if (!options.no_screen && !run.result.dos_error && !console.WriteScreen(machine.screen))
    std::fputs("corvane-dos: the program left a graphics screen, which has no text to write\n",
               stderr);
  console.Finish(output_error);
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  Options options;
  const corvane::OptionsRead read = corvane::ReadOptions(arguments, kOptions, options);
  if (read.error.empty() && options.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (read.error.empty() && options.version) {
    std::printf("corvane-dos %s\n", CORVANE_VERSION);
    return 0;
  }
  if (!read.error.empty() || read.first_operand == arguments.size()) {
    std::fprintf(stderr, "corvane-dos: %s\n\n",
                 read.error.empty() ? "no PROGRAM is named" : read.error.c_str());
    std::fputs(kUsage, stderr);
    return 2;
  }
  // PROGRAM, then its arguments, which pass as they stand.
  const std::vector<std::string> words(arguments.begin() + static_cast<long>(read.first_operand),
                                       arguments.end());
  char* cwd = getcwd(nullptr, 0);
  if (!cwd) {
    std::fprintf(stderr, "corvane-dos: cannot read the working directory: %s\n",
                 std::strerror(errno));
    return 127;
  }
  corvane::DosFiles files(cwd, cwd);
  std::free(cwd);
  if (const std::vector<std::string> problems = MapDrivesFromEnvironment(files, environ);
      !problems.empty()) {
    for (const std::string& problem : problems)
      std::fprintf(stderr, "corvane-dos: %s\n", problem.c_str());
    return 127;
  }
  if (const std::vector<std::string> problems = corvane::OutputSettingProblems();
      !problems.empty()) {
    for (const std::string& problem : problems)
      std::fprintf(stderr, "corvane-dos: %s\n", problem.c_str());
    return 127;
  }
  if (const std::string problem = corvane::dos::CpuSettingProblem(); !problem.empty()) {
    std::fprintf(stderr, "corvane-dos: %s\n", problem.c_str());
    return 127;
  }
  // The ports' wiring; the pseudo-terminals are made now, so that a program can be attached to
  // them before this one runs.
  corvane::HostPorts host_ports;
  {
    std::vector<std::string> problems;
    host_ports.settings = corvane::ReadPortSettings(problems);
    std::string problem;
    if (problems.empty() && !host_ports.OpenPseudoTerminals(problem)) problems.push_back(problem);
    for (const std::string& each : problems)
      std::fprintf(stderr, "corvane-dos: %s\n", each.c_str());
    if (!problems.empty()) return 127;
    for (const std::string& note : host_ports.PseudoTerminalNotes())
      std::fprintf(stderr, "corvane-dos: %s\n", note.c_str());
  }
  const std::string program = ProgramPath(files, words[0]);
  if (!IsDosProgram(files, program)) {
    std::fprintf(stderr, "corvane-dos: %s: not a DOS program (a .COM or .EXE file)\n",
                 words[0].c_str());
    return 127;
  }
  const std::string tail = CommandTail(words);
  if (tail.size() > 126) {
    std::fprintf(stderr, "corvane-dos: the arguments are longer than 126 characters\n");
    return 127;
  }

  const bool as_tool = options.batch || !isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO);
  corvane::DosRunDetails run;
  std::string output_error;
  if (as_tool) {
    run = RunAsTool(files, host_ports, options, program, tail, output_error);
  } else {
    std::string error;
    const std::unique_ptr<corvane::LiveMachine> live = corvane::OpenLiveMachine(files, error);
    if (!live) {
      std::fprintf(stderr, "corvane-dos: %s\n", error.c_str());
      return 127;
    }
    live->machine->host_ports = std::move(host_ports);
    run = Run(*live->machine, program, tail);
    live->terminal->Close(live->machine->screen);
  }
  if (run.result.dos_error) {
    const auto error = static_cast<std::uint16_t>(run.result.dos_error);
    if (error == corvane::dos::kNotReady) {  // a port's device: named with the reason
      std::fprintf(stderr, "corvane-dos: %s\n", run.port_problem.c_str());
      return 127;
    }
    const char* reason =
        error == corvane::dos::kBadFormat ? "not a DOS program" : corvane::dos::DosErrorText(error);
    std::fprintf(stderr, "corvane-dos: %s: %s\n", words[0].c_str(), reason);
    return 127;
  }
  int code = run.result.return_code;
  if (run.input_ended) {
    std::fprintf(stderr, "corvane-dos: %s waited for a key after the end of its input\n",
                 words[0].c_str());
    code = kInputEndedExit;
  } else if (run.ended_by_break) {
    code = 130;
  }
  if (!output_error.empty()) {
    std::fprintf(stderr, "corvane-dos: %s\n", output_error.c_str());
    if (code == 0) code = 1;
  }
  return code;
}
