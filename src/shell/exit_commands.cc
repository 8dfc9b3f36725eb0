// What each exit key does once the editor returns: leaving with or without saving, the
// parameter line, the saved compile screen and the help screen.
#include <algorithm>

#include "editor/recovery.h"
#include "editor/run.h"
#include "platform/cp437.h"
#include "platform/machine.h"
#include "shell/shell.h"

namespace corvane {

namespace {

// A key that reads as 0 brings a second code with it; that is taken here too, or the next reader
// would see it as a keystroke of its own.
void WaitAnyKey(Console& console) {
  if (console.WaitKey() == 0) console.WaitKey();
}

void EditParameterLine(Machine& machine, ShellValues& shell) {
  Console& console = machine.console;
  console.edit_field_width = 69;
  bool escaped = false;
  const InputColors& colours = shell.input_colours;
  console.EditLine("Parameters:", MessageRow(machine), ConsoleColumn{1}, 128, colours.PromptColor,
                   colours.FieldColor, colours.ControlCharColor, escaped, shell.ParameterLine);
}

// The copy goes back at the top left as it was taken; a screen that has grown since shows the
// rest blank, one that has shrunk what fits of it.
void DrawSavedCompileScreen(Machine& machine, ShellValues& shell) {
  Screen& screen = machine.screen;
  const int columns = shell.saved_compile_screen_columns, rows = shell.saved_compile_screen_rows;
  if (columns == screen.columns() && rows == screen.rows()) {
    machine.console.RestoreScreenArea(1, 1, columns, rows, false, shell.saved_compile_screen);
    return;
  }
  const Cell blank{' ', 0x07};
  for (int row = 0; row < screen.rows(); ++row)
    for (int column = 0; column < screen.columns(); ++column)
      screen.SetCell(
          row, column,
          row < rows && column < columns
              ? shell.saved_compile_screen.cells[static_cast<std::size_t>(row * columns + column)]
              : blank);
}

void ShowSavedCompileScreen(Machine& machine, ShellValues& shell) {
  if (!shell.saved_compile_screen_exists) return;
  WaitKeyDrawing(machine, [&] { DrawSavedCompileScreen(machine, shell); });
}

// Laid out for 80 x 25: on a larger screen it takes the top left 80 x 25.
void ShowHelp(Machine& machine, ShellValues& shell) {
  Console& console = machine.console;
  struct Area {
    Console& console;
    ~Area() { console.set_area(0, 0); }
  } area{console};
  console.set_area(Screen::kDefaultColumns, Screen::kDefaultRows);
  ShowStatus(machine, "HELP for Corvane Editor");
  ShowMessage(machine, "");
  console.ConsoleWrite("", true);
  console.ConsoleWrite("", true);
  console.ConsoleWrite("Corvane Editor " + shell.VersionText +
                           ": write BASIC on the PC, run it on the pocket computer.",
                       true);
  console.ConsoleWrite("Editing keys follow the classic control-key layout.", true);
  console.ConsoleWrite("", true);
  console.ConsoleWrite("", true);
  const std::string compile = "PB " + shell.SourceName + " " + shell.ParameterLine;
  const std::string lines[] = {
      "F1   - Help",
      "F2   - Exit and Save",
      "F3   - Shell to DOS",
      "F5   - Display Compile Screen",
      // The file F7 sends: SourceName holds the extension after a receive.
      "F7   - Send " + ProgramToSend(machine.files, shell) + " to Portfolio",
      "F8   - Get File from Portfolio",
      "F9   - Compile - " + compile,
      "F10  - Edit Parameter Line",
      "^K^Q - Exit without Save",
      "<ALT>-C   - Compile - " + compile,
      "<ALT>-X   - Exit and Save",
  };
  for (const std::string& line : lines) console.ConsoleWrite(line, true);
  console.ConsoleWrite("", true);
  ShowStatus(machine, "Press any key to return to editor");
  WaitAnyKey(console);
}

}  // namespace

bool AskYesNo(Machine& machine, std::string_view question, EditorControl* editor) {
  // A terminal too small for the screen lets every key through, the question beside its notice.
  const SmallTerminalKeysScope asking(machine.screen, SmallTerminalKeys::kQuestion);
  ShowMessage(machine, question);
  std::uint8_t answer = 0;
  do {
    while (editor && !machine.console.KeyWaiting() && !machine.keyboard.WaitPendingOrResize()) {
      RedrawEditor(*editor);
      ShowMessage(machine, question);
    }
    answer = UpperCaseChar(machine.console.WaitKey());
    if (machine.keyboard.last_key_pasted()) answer = 0;  // a pasted text answers no question
  } while (answer != 'Y' && answer != 'N');
  machine.console.ConsoleWrite(std::string(1, static_cast<char>(answer)));
  return answer == 'Y';
}

bool ReportSaveResult(Machine& machine, std::uint16_t result, std::string_view name) {
  if (result == 0) return true;
  // A read-only file is not saved: the editor says so on its status row and editing goes on.
  if (result == 4) return false;
  // A terminal too small for the screen lets every key through, the question beside its notice.
  const SmallTerminalKeysScope asking(machine.screen, SmallTerminalKeys::kQuestion);
  machine.screen.set_ending_row(machine.console.rows() - 1);
  const std::string reason = std::string(name) + ": " + machine.files.last_error_reason();
  const std::string file(name);
  switch (result) {
    case 1:
      ShowMessage(machine, "Unable to create output file " + file);
      break;
    case 2:
      ShowMessage(machine, "Error while writing output to " + file);
      break;
    case 3:
      ShowMessage(machine, "Unable to close output file " + file);
      break;
    default:
      ShowMessage(machine, "Unknown write error");
      break;
  }
  // The program ends, but the text is not lost: it goes to a recovery file named below. When
  // no recovery file can be written either, the program goes on with the text instead, so
  // that the user can make room or write the text elsewhere.
  Console& console = machine.console;
  console.ConsoleWrite("", true);
  if (const char* kept = WriteRecoveryFile()) {
    console.ConsoleWrite(std::string("The text was saved to ") + kept);
    EndWithMessage(machine, "", reason);
  }
  console.ConsoleWrite(
      "No recovery file could be written either. Press a key to return to the editor");
  machine.screen.set_ending_row(-1);
  WaitAnyKey(console);
  return false;
}

namespace {

constexpr std::uint8_t kEsc = 0x1B;

// A Ctrl-Z near the end of the text would end it when the file is loaded again, and what
// follows it would be lost. Before the save the status row says so and asks; Y saves all the
// same, N or Esc goes back to the editor with the cursor on the Ctrl-Z, to take it out.
bool KeepCtrlZ(Machine& machine, ShellValues& shell) {
  const EditorControl& control = shell.control;
  const std::optional<std::uint16_t> at = CtrlZEndingTheText(control);
  if (!at) return true;
  const auto line = 1 + std::count(control.Text, control.Text + *at, '\n');
  const std::string question = "A ^Z in line " + std::to_string(line) +
                               " would end the text when loaded again. Save anyway (Y/N)? ";
  const ConsoleRow row{control.WindowTop + 1};
  const ConsoleColumn column{control.WindowLeft + 1};
  const std::size_t width = std::size_t{control.WindowRight} - control.WindowLeft + 1u;
  WriteAt(column, row, "\xFF\x02" + Console::PadRight(question, ' ', width));
  Console& console = machine.console;
  console.PlaceCursor(ConsoleColumn{column.value + static_cast<int>(question.size())}, row);
  std::uint8_t answer = 0;
  while (answer != 'Y' && answer != 'N' && answer != kEsc) {
    answer = UpperCaseChar(console.WaitKey());
    if (answer == 0) console.WaitKey();                  // an extended key answers nothing
    if (machine.keyboard.last_key_pasted()) answer = 0;  // nor does a pasted text
  }
  if (answer == 'Y') {
    WriteAt(ConsoleColumn{column.value + static_cast<int>(question.size())}, row, "\xFF\x02Y");
    return true;
  }
  shell.control.CursorOffset = *at;
  return false;
}

}  // namespace

bool SaveAndReport(Machine& machine, ShellValues& shell) {
  // A read-only file is refused at once, without the question about a Ctrl-Z.
  if (!TextFileKindOf(shell.control).read_only && !KeepCtrlZ(machine, shell)) return false;
  const std::uint16_t result = SaveTextFile(shell.control, true);
  return ReportSaveResult(machine, result, EditorFileName(shell.control));
}

// An unmodified text counts as saved and nothing is written. Compile, Transfer and CommandShell go
// on only when this gives true.
bool SaveIfModified(Machine& machine, ShellValues& shell) {
  return !TextModified(shell.control) || SaveAndReport(machine, shell);
}

bool HandleExitCode(Machine& machine, ShellValues& shell, EditorExitCode code) {
  bool end = false;
  switch (code) {
    case -1:
      end = SaveAndReport(machine, shell);
      break;
    case kSaveAndGoOn:
      // Saved as ^K^D saves; the editor goes on in the same place.
      SaveAndReport(machine, shell);
      break;
    case 0:
      end = !TextModified(shell.control) ||
            !AskYesNo(machine, "File modified. Save it? (Y/N) ", &shell.control) ||
            SaveAndReport(machine, shell);
      break;
    case 2:
    case 4:
      end = SaveIfModified(machine, shell);
      break;
    case 3:
      EditParameterLine(machine, shell);
      break;
    case 1:
    case 5:
      Compile(machine, shell);
      break;
    case 6:
      SendProgram(machine, shell);
      break;
    case 7:
      ReceiveSource(machine, shell);
      break;
    case 8:
      ShowSavedCompileScreen(machine, shell);
      break;
    case 9:
      ShowHelp(machine, shell);
      break;
    case 10:
      CommandShell(machine, shell);
      break;
    default:
      break;
  }
  if (end) machine.console.PlaceCursor(ConsoleColumn{1}, MessageRow(machine));
  return end;
}

}  // namespace corvane
