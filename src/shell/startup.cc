// Start-up, the main loop and shutdown: the spine of the program.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "editor/recovery.h"
#include "editor/run.h"
#include "platform/machine.h"
#include "platform/scan_codes.h"
#include "services/services.h"
#include "shell/shell.h"

namespace corvane {

const std::uint8_t kExitKeyTable[34] = {
    0x02, 0x0B, 0x11,               // 0 Ctrl-K Ctrl-Q: quit
    0x02, 0x00, scan::F(9),         // 1 F9: compile
    0x02, 0x00, scan::F(2),         // 2 F2: save if modified, exit
    0x02, 0x00, scan::F(10),        // 3 F10: parameter line
    0x02, 0x00, scan::Letter('X'),  // 4 Alt-X: save if modified, exit
    0x02, 0x00, scan::Letter('C'),  // 5 Alt-C: compile
    0x02, 0x00, scan::F(7),         // 6 F7: send
    0x02, 0x00, scan::F(8),         // 7 F8: receive
    0x02, 0x00, scan::F(5),         // 8 F5: saved compile screen
    0x02, 0x00, scan::F(1),         // 9 F1: help
    0x02, 0x00, scan::F(3),         // 10 F3: command shell
    0x00,
};

namespace {

constexpr std::uint8_t kBrightWhite = 15;

void SetColours(ShellValues& shell, std::uint8_t video_mode) {
  // The settings start as 0F 07 07 70 (twice) and 0E 07 03 1E; start-up adjusts them.
  ColourSettings& c = shell.colours;
  const std::uint8_t mono[4] = {0x0F, 0x07, 0x70, 0x70};
  const std::uint8_t colour[4] = {0x1F, 0x0E, 0x71, 0x04};
  std::copy(std::begin(mono), std::end(mono), c.MonoPalette);
  std::copy(std::begin(mono), std::end(mono), c.GreyPalette);
  std::copy(std::begin(colour), std::end(colour), c.ColourPalette);
  const Palette* chosen = &c.ColourPalette;
  if (video_mode == 2) chosen = &c.GreyPalette;
  if (video_mode == 7) chosen = &c.MonoPalette;
  shell.input_colours = InputColors{(*chosen)[1], (*chosen)[2], (*chosen)[0]};
}

void ReportInitResult(Machine& machine, std::uint16_t result) {
  if (result == 0) return;
  EndWithMessage(machine,
                 result == 1 ? "Insufficient heap space for text buffer" : "Unknown load error");
}

// Why the file that did not load cannot be edited as a new file, in the host's words, or ""
// when a file of that name can be created. Something that is there and did not open for
// editing (a directory, a FIFO, a read-only file) is never touched; the check for a new name
// leaves nothing changed on disk, a dangling link included.
std::string WhyNotNew(DosFiles& files, const std::string& name) {
  if (name.empty()) return std::strerror(ENAMETOOLONG);
  std::string problem = files.RegularFileProblem(name);
  if (!problem.empty()) return problem;
  if (files.CanCreate(name) == dos::kOk) return "";
  return files.last_error_reason();
}

}  // namespace

void ReportLoadResult(Machine& machine, ShellValues& shell, std::uint16_t result,
                      const std::string& name, bool name_too_large) {
  Console& console = machine.console;
  switch (result) {
    case 0:
      console.PlaceCursor(ConsoleColumn{1}, ConsoleRow{1});
      console.ClearToLineEnd();
      return;
    case 1:
      if (const std::string why = WhyNotNew(machine.files, name); !why.empty()) {
        const std::string shown = name.empty() ? shell.SourceName : name;
        EndWithMessage(machine, "Illegal file name " + shown, shown + ": " + why);
      }
      console.ConsoleWrite("New File");
      console.PauseMs(2000);
      console.ConsoleWrite("\r");
      console.ClearToLineEnd();
      console.PlaceCursor(ConsoleColumn{1}, ConsoleRow{1});
      console.ClearToLineEnd();
      return;
    case 2:
      EndWithMessage(machine, name_too_large ? "Insufficient text buffer size: " + name
                                             : "Insufficient text buffer size");
    default:
      EndWithMessage(machine, "Unknown read error");
  }
}

namespace {

void InstallVectors(Machine& machine, ShellValues& shell) {
  for (int i = 0; i < 3; ++i) {
    const std::uint8_t number = kServiceInterrupts[i];
    shell.saved_vectors[i] = machine.vectors.Get(number);
    machine.vectors.Set(number, shell.services->Vector(number));
  }
}

void RestoreVectors(Machine& machine, const ShellValues& shell) {
  for (int i = 0; i < 3; ++i) machine.vectors.Set(kServiceInterrupts[i], shell.saved_vectors[i]);
}

int Run(Machine& machine, ShellValues& shell, const std::vector<std::string>& words) {
  Console& console = machine.console;
  ServiceValues& service_values = shell.services->values;
  service_values.StoredByte = 0;
  service_values.StoredFlag = 0;
  shell.VersionText = kVersionText;
  service_values.VersionText = shell.VersionText;
  SetColours(shell, machine.screen.video_mode());
  service_values.input_colours = shell.input_colours;

  if (!words.empty()) {
    shell.SourceName = words[0];
  } else {
    console.ConsoleWrite("Enter file name to edit: ");
    shell.SourceName = console.ConsoleReadLine();
    // Ctrl-C at the prompt cancels, as an empty name does.
    if (shell.SourceName.find('\x03') != std::string::npos) return 0;
  }
  if (shell.SourceName.empty()) return 0;
  if (shell.SourceName.find_first_of("?*") != std::string::npos) {
    machine.screen.set_ending_row(machine.screen.cursor_row());
    console.ConsoleWrite("Wildcards are not allowed in filename", true);
    return 0;
  }

  // The whole screen, whatever its size; the window follows the screen when it changes.
  const Screen& screen = machine.screen;
  ReportInitResult(machine,
                   InitEditor(shell.control, machine, kTextBufferSize, 1, 1, screen.columns(),
                              screen.rows(), true, mode::kInsertMode | mode::kTabMode, ".BAS",
                              kExitKeyTable, nullptr, shell.colours));
  // A command-line word is one name, blanks and all; a name it cannot hold is refused rather
  // than cut into another file's name (a control character typed at the prompt too: it would
  // end the name early and leave only the extension, a hidden ".bas").
  const bool one_word = !words.empty();
  if (std::any_of(shell.SourceName.begin(), shell.SourceName.end(),
                  [](char ch) { return static_cast<unsigned char>(ch) < 0x20; }))
    EndWithMessage(machine, "Illegal file name " + shell.SourceName,
                   "a file name cannot hold control characters");
  // main has refused a setting that is neither.
  SetCharsetChoice(
      shell.control,
      CharsetChoiceOf(std::getenv("CORVANE_CHARSET")).value_or(CharsetChoice::kDetect));
  const std::uint16_t loaded = LoadTextFile(shell.control, shell.SourceName, one_word);
  ReportLoadResult(machine, shell, loaded, EditorFileName(shell.control));

  shell.ParameterLine.clear();
  for (std::size_t i = 1; i < words.size(); ++i) shell.ParameterLine += words[i] + " ";
  shell.CompilerCommand = "PB";
  shell.saved_compile_screen_exists = false;
  shell.EditedName = EditorFileName(shell.control);
  const char* home = std::getenv("HOME");
  const char* temp = std::getenv("TMPDIR");
  PrepareRecovery(machine.files.HostPath(shell.EditedName).value_or(""), home ? home : "",
                  temp && *temp ? temp : "/tmp");

  bool done = false;
  // After ^K^S the editor comes back where it was: its view is not reset.
  bool keep_view = false;
  while (!done) {
    if (!keep_view) ResetEditorView(shell.control);
    const EditorExitCode code = RunEditor(shell.control, "");
    keep_view = code == kSaveAndGoOn;
    done = HandleExitCode(machine, shell, code);
  }

  ReleaseEditor(shell.control);
  machine.screen.set_ending_row(console.rows() - 1);
  ShowMessage(machine, "Corvane Editor " + shell.VersionText + " - thank you for editing with us");
  console.ClearToLineEnd();
  console.RestoreStartupColor();
  console.ConsoleWrite("", true);
  return 0;
}

}  // namespace

void ShowMessage(Machine& machine, std::string_view text) {
  Console& console = machine.console;
  console.PlaceCursor(ConsoleColumn{1}, MessageRow(machine));
  console.SetForeground(kBrightWhite);
  console.ConsoleWrite(text);
}

void ShowStatus(Machine& machine, std::string_view text) {
  const std::size_t width = static_cast<std::size_t>(machine.console.columns());
  WriteAt(ConsoleColumn{1}, MessageRow(machine),
          "\xFF\x03" + Console::PadRight(std::string(text), ' ', width));
}

ConsoleRow MessageRow(const Machine& machine) { return ConsoleRow{machine.console.rows()}; }

void WaitKeyDrawing(Machine& machine, const std::function<void()>& draw) {
  Console& console = machine.console;
  draw();
  while (!console.KeyWaiting() && !machine.keyboard.WaitPendingOrResize()) draw();
  if (console.WaitKey() == 0) console.WaitKey();
}

void WaitKeyAtStatus(Machine& machine, std::string_view text, const std::function<void()>& redraw) {
  int row = 0;
  WaitKeyDrawing(machine, [&] {
    Screen& screen = machine.screen;
    if (row > 0) {
      if (row <= screen.rows())
        for (int column = 0; column < screen.columns(); ++column)
          screen.SetCell(row - 1, column, Cell{' ', 0x07});
      if (redraw) redraw();
    }
    ShowStatus(machine, text);
    row = machine.console.rows();
  });
}

void EndWithMessage(Machine& machine, std::string_view text, std::string reason) {
  if (machine.screen.ending_row() < 0) machine.screen.set_ending_row(machine.console.rows() - 1);
  ShowMessage(machine, text);
  machine.console.PlaceCursor(ConsoleColumn{1}, MessageRow(machine));
  throw ProgramEnd{1, std::move(reason)};
}

int RunShell(Machine& machine, const std::vector<std::string>& words, std::string* reason) {
  Services services(machine);
  ShellValues shell;
  shell.services = &services;
  shell.runtime_vectors.Capture(machine.vectors);
  InstallVectors(machine, shell);
  int code = 0;
  if (reason) reason->clear();
  try {
    code = Run(machine, shell, words);
  } catch (const ProgramEnd& end) {
    code = end.exit_code;
    if (reason) *reason = end.reason;
  } catch (...) {
    ReleaseEditor(shell.control);
    RestoreVectors(machine, shell);
    throw;
  }
  // An end after a message leaves the editor set up; its memory goes with it.
  ReleaseEditor(shell.control);
  RestoreVectors(machine, shell);
  return code;
}

}  // namespace corvane
