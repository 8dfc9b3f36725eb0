// The external tools: compiling with the compiler and putting the cursor on the line it
// reports, sending and receiving through the transfer program, and the command shell.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "platform/dos_errors.h"
#include "platform/machine.h"
#include "programs/programs.h"
#include "shell/shell.h"

namespace corvane {

namespace {

constexpr std::uint8_t kBrightWhite = 15;
constexpr std::string_view kTransferProgram = "FT.COM";
constexpr std::size_t kTransferNameSource = 79;
// Where the compiler's report of the failing line stands: from column 5 of the row two above
// the cursor, up to a ":" in columns 6 to 19.
constexpr int kReportRowsAbove = 2;
constexpr int kReportCells = 20;
constexpr int kNumberColumn = 5;

void LineEnd(Console& console) { console.ConsoleWrite("", true); }

// Text in lines of at most width characters, each broken after the last blank that fits (a
// word longer than a line is cut).
std::vector<std::string> WrapAtWords(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  while (text.size() > width) {
    std::size_t end = text.rfind(' ', width);
    const bool at_blank = end != std::string_view::npos && end > 0;
    if (!at_blank) end = width;
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(at_blank ? end + 1 : end);
  }
  lines.emplace_back(text);
  return lines;
}

// The run-time's handlers are exchanged around the program.
std::uint16_t RunWithRuntimeVectors(Machine& machine, ShellValues& shell, std::string_view path,
                                    std::string_view tail) {
  ExchangeRuntimeVectors(machine, shell.runtime_vectors);
  const std::uint16_t error = RunProgram(machine, path, tail);
  ExchangeRuntimeVectors(machine, shell.runtime_vectors);
  return error;
}

void SaveCompileScreen(Machine& machine, ShellValues& shell) {
  const Screen& screen = machine.screen;
  // The copy's memory is kept for later copies; a screen larger than it had room for takes new
  // memory, and while none can be had the copy before stays.
  ScreenArea& saved = shell.saved_compile_screen;
  const std::size_t cells =
      static_cast<std::size_t>(screen.columns()) * static_cast<std::size_t>(screen.rows());
  if (saved.cells == nullptr || saved.count < cells) {
    ScreenArea larger;
    if (!machine.console.SaveScreenArea(1, 1, screen.columns(), screen.rows(), true, larger))
      return;
    if (saved.cells != nullptr) machine.heap.Free(saved.cells, saved.count * sizeof(Cell));
    saved = larger;
  } else {
    machine.console.SaveScreenArea(1, 1, screen.columns(), screen.rows(), false, saved);
  }
  shell.saved_compile_screen_exists = true;
  shell.saved_compile_screen_columns = screen.columns();
  shell.saved_compile_screen_rows = screen.rows();
}

// The steps after a compile or a command shell.
void AfterRun(Machine& machine, ShellValues& shell) {
  Console& console = machine.console;
  SaveCompileScreen(machine, shell);
  if (FindErrorLine(console, shell.control) == console.rows()) LineEnd(console);
  WaitKeyAtStatus(machine, "Press any key to return to editor ");
}

// The parts of a DOS file name: directory (with its last separator), name, and extension
// (with its dot).
struct NameParts {
  std::string directory, name, extension;
};

NameParts SplitName(std::string_view full) {
  full = full.substr(0, kTransferNameSource);
  const std::size_t separator = full.find_last_of("\\:/");
  const std::size_t name_start = separator == std::string_view::npos ? 0 : separator + 1;
  NameParts parts;
  parts.directory = std::string(full.substr(0, name_start));
  const std::string_view file = full.substr(name_start);
  const std::size_t dot = file.find_last_of('.');
  parts.name = std::string(file.substr(0, dot));
  if (dot != std::string_view::npos) parts.extension = std::string(file.substr(dot));
  return parts;
}

// The transfer name as the current directory spells it: an existing file's own spelling, else
// the one a new file gets. DOS names ignore case, the host's do not: a host transfer program
// given "PROG.BAS" beside prog.bas would write a second file instead of that one.
std::string SpelledHere(DosFiles& files, const std::string& name) {
  const std::optional<std::string> host = files.HostPath(name);
  if (!host) return name;
  const std::string spelled = host->substr(host->find_last_of('/') + 1);
  if (spelled.size() != name.size()) return name;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (AsciiUpper(static_cast<std::uint8_t>(spelled[i])) !=
        AsciiUpper(static_cast<std::uint8_t>(name[i])))
      return name;
  return spelled;
}

void Transfer(Machine& machine, ShellValues& shell, bool send) {
  Console& console = machine.console;
  // A text that could not be saved (nor kept in a recovery file) stays in the editor: no
  // program runs on the file as it was.
  if (!SaveIfModified(machine, shell)) return;
  const std::string name = send ? ProgramToSend(machine.files, shell)
                                : SpelledHere(machine.files, ReceiveName(shell.EditedName));
  if (!send) shell.SourceName = name;
  ShowStatus(machine, (send ? "Transmitting: " : "Receiving: ") + name);
  ShowMessage(machine, "");
  LineEnd(console);
  LineEnd(console);
  // A serial port on a pseudo-terminal: its name, for the program on the other end, kept on
  // the last row while the transfer program runs (a program that clears the screen or scrolls
  // it does not take it away; one that writes on that row has it).
  std::string note;
  for (const std::string& each : machine.host_ports.PseudoTerminalNotes())
    note += (note.empty() ? "" : "; ") + each;
  machine.run_note = note;
  const std::string tail = std::string(send ? "/T" : "/R") + " " + name;
  const std::uint16_t error = RunWithRuntimeVectors(machine, shell, kTransferProgram, tail);
  machine.run_note.clear();
  ReportDosError(machine, error, kTransferProgram);
  const std::uint16_t loaded = LoadTextFile(shell.control, shell.SourceName);
  ReportLoadResult(machine, shell, loaded, EditorFileName(shell.control), true);
  // And once more in the report, for a run to try again.
  if (!note.empty()) {
    ShowMessage(machine, note);
    LineEnd(console);
  }
  ShowMessage(machine, "");
  LineEnd(console);
  LineEnd(console);
  WaitKeyAtStatus(machine, "Press any key to return to editor");
}

}  // namespace

void ReportDosError(Machine& machine, std::uint16_t error, std::string_view program_name) {
  if (error == 0) return;
  Console& console = machine.console;
  console.SetForeground(kBrightWhite);
  LineEnd(console);
  std::string text = "DOS Error #" + std::to_string(error) + " - ";
  switch (error) {
    case dos::kFileNotFound:
      text += "Can not locate " + std::string(program_name);
      break;
    case dos::kInsufficientMemory:
      text += "Insufficent Memory";
      break;
    case dos::kBadEnvironment:
      text += "Invalid Environment";
      break;
    case dos::kBadFormat:
      text += "Invalid Format";
      break;
    case dos::kNotReady:  // a port's device: which, and why
      text += machine.host_ports.problem;
      break;
    default:
      break;
  }
  // A long reason (a device's path and the system's words) goes on at a word's start.
  for (const std::string& line :
       WrapAtWords(text, static_cast<std::size_t>(std::max(1, console.columns() - 1))))
    console.ConsoleWrite(line, true);
}

std::optional<std::int16_t> ErrorLineNumber(std::string_view cells) {
  if (cells.size() <= static_cast<std::size_t>(kNumberColumn)) return std::nullopt;
  const std::size_t colon = cells.substr(0, kReportCells).find(':', kNumberColumn + 1);
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view text = cells.substr(kNumberColumn, colon - kNumberColumn);

  // Blanks in front, a sign, then decimal digits or "$" and hexadecimal digits; anything else
  // makes it 0. Only the low 16 bits of the value count.
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == text.size()) return std::int16_t{0};
  std::uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (digit < 0) return std::int16_t{0};
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
  }
  if (negative) value = ~value + 1;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
}

int FindErrorLine(int cursor_row, const ScreenTextReader& read_text, EditorControl& control) {
  const int row = cursor_row - kReportRowsAbove;
  if (row < 1) return 0;
  const std::optional<std::int16_t> number =
      ErrorLineNumber(read_text(kReportCells, ConsoleRow(row), ConsoleColumn(0)));
  if (!number || *number == 0) return row;
  const std::int16_t line = *number;
  std::uint16_t offset = control.TextLength;
  if (line == 1) {
    offset = 0;
  } else if (line > 1) {
    int feeds = 0;
    for (std::uint16_t i = 0; i < control.TextLength; ++i) {
      if (control.Text[i] == 0x0A && ++feeds == line - 1) {
        offset = static_cast<std::uint16_t>(i + 1);
        break;
      }
    }
  }
  control.CursorOffset = offset;
  return row;
}

int FindErrorLine(Console& console, EditorControl& control) {
  return FindErrorLine(
      console.CursorRow(),
      [&console](int count, ConsoleRow row, ConsoleColumn column) {
        return console.ReadScreenText(count, row, column);
      },
      control);
}

std::string SendName(std::string_view edited_name) { return SplitName(edited_name).name + ".COM"; }

std::string ReceiveName(std::string_view edited_name) {
  const NameParts parts = SplitName(edited_name);
  return parts.name + parts.extension;
}

std::string ProgramToSend(DosFiles& files, const ShellValues& shell) {
  return SpelledHere(files, SendName(shell.EditedName));
}

void Compile(Machine& machine, ShellValues& shell) {
  Console& console = machine.console;
  if (!SaveIfModified(machine, shell)) return;
  ShowStatus(machine, "Executing: " + shell.CompilerCommand + " " + shell.EditedName + " " +
                          shell.ParameterLine);
  ShowMessage(machine, "");
  LineEnd(console);
  LineEnd(console);
  const std::string program = shell.CompilerCommand + ".COM";
  const std::uint16_t error =
      RunWithRuntimeVectors(machine, shell, program, shell.SourceName + " " + shell.ParameterLine);
  ReportDosError(machine, error, program);
  AfterRun(machine, shell);
}

void SendProgram(Machine& machine, ShellValues& shell) { Transfer(machine, shell, true); }

void ReceiveSource(Machine& machine, ShellValues& shell) { Transfer(machine, shell, false); }

namespace {

// The program RunCommandShell starts: COMSPEC, else $SHELL, else /bin/sh.
std::string CommandShellName() {
  for (const char* variable : {"COMSPEC", "SHELL"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return value;
  }
  return "/bin/sh";
}

}  // namespace

void CommandShell(Machine& machine, ShellValues& shell) {
  Console& console = machine.console;
  if (!SaveIfModified(machine, shell)) return;
  ShowStatus(machine, "Executing DOS: Enter EXIT to return to Corvane");
  ShowMessage(machine, "");
  console.RestoreStartupColor();
  LineEnd(console);
  // A shell that cannot be started is reported like a compiler that cannot, so the user learns
  // why nothing ran; what a shell that did run returns is not looked at.
  const std::uint16_t error = RunCommandShell(machine, shell.runtime_vectors, "");
  if (error != 0) ReportDosError(machine, error, CommandShellName());
  AfterRun(machine, shell);
}

}  // namespace corvane
