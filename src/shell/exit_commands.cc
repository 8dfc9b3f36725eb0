// What each exit key does once the editor returns: leaving with or without saving, the
// parameter line, the saved compile screen and the help screen.
#include "editor/recovery.h"
#include "platform/machine.h"
#include "shell/shell.h"

namespace corvane {

namespace {

void WaitAnyKey(Console& console) {
  if (console.WaitKey() == 0) console.WaitKey();
}

void EditParameterLine(Machine& machine, ShellValues& shell) {
  Console& console = machine.console;
  console.edit_field_width = 69;
  bool escaped = false;
  const InputColors& colours = shell.input_colors;
  console.EditLine("Parameters:", 25, 1, 128, colours.PromptColor, colours.FieldColor,
                   colours.ControlCharColor, escaped, shell.ParameterLine);
}

void ShowSavedCompileScreen(Machine& machine, ShellValues& shell) {
  if (!shell.saved_compile_screen_exists) return;
  machine.console.RestoreScreenArea(1, 1, Screen::kColumns, Screen::kRows, false,
                                    shell.saved_compile_screen);
  WaitAnyKey(machine.console);
}

void ShowHelp(Machine& machine, ShellValues& shell) {
  Console& console = machine.console;
  ShowStatus("HELP for Corvane Editor");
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
      "F7   - Send " + shell.SourceName + ".COM to Portfolio",
      "F8   - Get File from Portfolio",
      "F9   - Compile - " + compile,
      "F10  - Edit Parameter Line",
      "^K^Q - Exit without Save",
      "<ALT>-C   - Compile - " + compile,
      "<ALT>-X   - Exit and Save",
  };
  for (const std::string& line : lines) console.ConsoleWrite(line, true);
  console.ConsoleWrite("", true);
  ShowStatus("Press any key to return to editor");
  WaitAnyKey(console);
}

}  // namespace

bool AskYesNo(Machine& machine, std::string_view question) {
  ShowMessage(machine, question);
  std::uint8_t answer = 0;
  do {
    answer = Console::UpperCaseChar(machine.console.WaitKey());
    if (machine.keyboard.last_key_pasted()) answer = 0;  // a pasted text answers no question
  } while (answer != 'Y' && answer != 'N');
  machine.console.ConsoleWrite(std::string(1, static_cast<char>(answer)));
  return answer == 'Y';
}

void ReportSaveResult(Machine& machine, std::uint16_t result, std::string_view name) {
  if (result == 0) return;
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
  // The program ends, but the text is not lost: it goes to a recovery file named below.
  Console& console = machine.console;
  console.ConsoleWrite("", true);
  if (const char* kept = WriteRecoveryFile())
    console.ConsoleWrite(std::string("The text was saved to ") + kept);
  else
    console.ConsoleWrite("The text could not be saved to a recovery file either");
  EndWithMessage(machine, "");
}

void SaveAndReport(Machine& machine, ShellValues& shell) {
  const std::uint16_t result = SaveTextFile(shell.control, true);
  ReportSaveResult(machine, result, EditorFileName(shell.control));
}

void SaveIfModified(Machine& machine, ShellValues& shell) {
  if (TextModified(shell.control)) SaveAndReport(machine, shell);
}

bool HandleExitCode(Machine& machine, ShellValues& shell, EditorExitCode code) {
  bool end = false;
  switch (code) {
    case -1:
      SaveAndReport(machine, shell);
      end = true;
      break;
    case 0:
      if (TextModified(shell.control) && AskYesNo(machine, "File modified. Save it? (Y/N) "))
        SaveAndReport(machine, shell);
      end = true;
      break;
    case 2:
    case 4:
      SaveIfModified(machine, shell);
      end = true;
      break;
    case 3:
      EditParameterLine(machine, shell);
      break;
    case 8:
      ShowSavedCompileScreen(machine, shell);
      break;
    case 9:
      ShowHelp(machine, shell);
      break;
    default:  // compile, transfers and the command shell come with the external tools
      break;
  }
  if (end) machine.console.PlaceCursor(1, 25);
  return end;
}

}  // namespace corvane
