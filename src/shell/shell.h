// The application shell: start-up, the main loop that runs the editor and acts on each exit
// key, and shutdown. The shell owns the one EditorControl and the shell values.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/control.h"
#include "editor/host.h"
#include "platform/console.h"
#include "platform/vectors.h"
#include "programs/programs.h"
#include "services/services.h"

namespace corvane {

class DosFiles;
class Machine;

constexpr std::string_view kVersionText = CORVANE_VERSION;  // set by the build
constexpr std::uint16_t kTextBufferSize = 64000;

struct ShellValues {
  EditorControl control{};
  std::string SourceName;
  std::string EditedName;
  std::string ParameterLine;
  std::string CompilerCommand;
  bool saved_compile_screen_exists = false;
  ScreenArea saved_compile_screen{};
  int saved_compile_screen_columns = 0, saved_compile_screen_rows = 0;  // the screen's size then
  std::string VersionText;
  InputColors input_colours{};
  ColourSettings colours{};
  InterruptVector saved_vectors[3]{};
  RuntimeVectors runtime_vectors{};
  // The services installed on 60h to 62h, which take their start-up values from the shell.
  Services* services = nullptr;
};

// Ends the program with an exit code from anywhere in the shell; RunShell catches it. reason,
// when not empty, is the host's reason for the end, for stderr once the terminal is restored.
struct ProgramEnd {
  int exit_code;
  std::string reason;
};

// The shell's exit keys: Ctrl-K Ctrl-Q, F9, F2, F10, Alt-X, Alt-C, F7, F8, F5, F1, F3.
extern const std::uint8_t kExitKeyTable[34];

// Runs the program on words (the command-line words after the program name) and gives the
// exit code. The interrupt vectors are put back on every way out. reason, when given, receives
// the host's reason for an end after a message ("C:\ADIR.BAS: Is a directory"), or "".
int RunShell(Machine& machine, const std::vector<std::string>& words,
             std::string* reason = nullptr);

// The shell's messages on the console's last row (row 25 of an 80 x 25 screen): plain text in
// bright white through the console, and a status line in the block colour padded to the
// console's width.
void ShowMessage(Machine& machine, std::string_view text);
void ShowStatus(Machine& machine, std::string_view text);
ConsoleRow MessageRow(const Machine& machine);
// Runs draw and waits for a whole key (both parts of an extended one); a new screen size
// meanwhile runs draw again.
void WaitKeyDrawing(Machine& machine, const std::function<void()>& draw);
// Shows text with ShowStatus and waits as WaitKeyDrawing does; a new screen size clears the row
// the text was on, runs redraw (when given) and shows the text on the new last row.
void WaitKeyAtStatus(Machine& machine, std::string_view text,
                     const std::function<void()>& redraw = {});
// Shows text as ShowMessage does and ends the program with exit code 1; reason goes to RunShell's
// caller.
[[noreturn]] void EndWithMessage(Machine& machine, std::string_view text, std::string reason = "");

// HandleExitCode and its helpers: true when the program is to end.
bool HandleExitCode(Machine& machine, ShellValues& shell, EditorExitCode code);
// A Y/N question on the last row. With the editor given, a new screen size while it waits draws
// the editor at that size and the question again on the new last row.
bool AskYesNo(Machine& machine, std::string_view question, EditorControl* editor = nullptr);
// The saving steps give true when the text is saved. A failed save ends the program once the
// text is in a recovery file; when none can be written they give false after a key, and the
// editor runs on with the text.
bool SaveAndReport(Machine& machine, ShellValues& shell);
bool SaveIfModified(Machine& machine, ShellValues& shell);
bool ReportSaveResult(Machine& machine, std::uint16_t result, std::string_view name);
// The report on a LoadTextFile result for name; a result that ends the program ends it. With
// name_too_large, a file too large for the buffer is named in the message.
void ReportLoadResult(Machine& machine, ShellValues& shell, std::uint16_t result,
                      const std::string& name, bool name_too_large = false);

// The external tools: compile, send, receive and the command shell, each back to the editor.
void Compile(Machine& machine, ShellValues& shell);
void SendProgram(Machine& machine, ShellValues& shell);
void ReceiveSource(Machine& machine, ShellValues& shell);
void CommandShell(Machine& machine, ShellValues& shell);
// The report on a DOS error of a start (nothing for 0); program_name is what error 2 names.
void ReportDosError(Machine& machine, std::uint16_t error, std::string_view program_name);

// Where the editor's cursor goes after a compile: reads the line number the compiler left on
// the row two above the cursor and sets control.CursorOffset to the start of that line. Gives
// the row that was read (1-based), or 0 when none could be. read_text is ReadScreenText
// (count, row, column) of the screen whose cursor is on cursor_row.
using ScreenTextReader =
    std::function<std::string(int count, ConsoleRow row, ConsoleColumn column)>;
int FindErrorLine(int cursor_row, const ScreenTextReader& read_text, EditorControl& control);
int FindErrorLine(Console& console, EditorControl& control);
// The line number text of the 20 cells read from column 0: nullopt when it has none, else the
// number it reads as (0 when it is not one).
std::optional<std::int16_t> ErrorLineNumber(std::string_view cells);
// The names a transfer uses for EditedName: the name and ".COM" to send, the name and its
// extension to receive; both without the directory, from the first 79 characters.
std::string SendName(std::string_view edited_name);
std::string ReceiveName(std::string_view edited_name);
// The file F7 sends: SendName of EditedName as the current directory spells it (an existing
// file's own spelling, else the one a new file gets). The help screen names it too.
std::string ProgramToSend(DosFiles& files, const ShellValues& shell);

}  // namespace corvane
