// The application shell: start-up, the main loop that runs the editor and acts on each exit
// key, and shutdown. The shell owns the one EditorControl and the shell values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "editor/control.h"
#include "editor/host.h"
#include "platform/console.h"
#include "platform/vectors.h"

namespace corvane {

class Machine;

constexpr std::string_view kVersionText = CORVANE_VERSION;  // set by the build
constexpr std::uint16_t kTextBufferSize = 64000;

// PromptColor, FieldColor and ControlCharColor for line input, chosen by video mode.
struct InputColors {
  std::uint8_t PromptColor = 0x0E;
  std::uint8_t FieldColor = 0x71;
  std::uint8_t ControlCharColor = 0x1F;
};

struct ShellValues {
  EditorControl control{};
  std::string SourceName;
  std::string EditedName;
  std::string ParameterLine;
  std::string CompilerCommand;
  bool saved_compile_screen_exists = false;
  ScreenArea saved_compile_screen{};
  std::string VersionText;
  InputColors input_colours{};
  ColourSettings colours{};
  InterruptVector saved_vectors[3]{};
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

// Row-25 messages: plain text in bright white through the console, and a status line in the
// block colour padded to 80 columns.
void ShowMessage(Machine& machine, std::string_view text);
void ShowStatus(std::string_view text);
// Shows text as ShowMessage does and ends the program with exit code 1; reason goes to RunShell's
// caller.
[[noreturn]] void EndWithMessage(Machine& machine, std::string_view text, std::string reason = "");

// HandleExitCode and its helpers: true when the program is to end.
bool HandleExitCode(Machine& machine, ShellValues& shell, EditorExitCode code);
bool AskYesNo(Machine& machine, std::string_view question);
// The saving steps give true when the text is saved. A failed save ends the program once the
// text is in a recovery file; when none can be written they give false after a key, and the
// editor runs on with the text.
bool SaveAndReport(Machine& machine, ShellValues& shell);
bool SaveIfModified(Machine& machine, ShellValues& shell);
bool ReportSaveResult(Machine& machine, std::uint16_t result, std::string_view name);

}  // namespace corvane
