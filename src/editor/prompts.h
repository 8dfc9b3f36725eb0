// Messages and prompts on the status row (window row 0): a message, a prompt string read with
// the editing keys, the wait for Esc, the yes/no question, and the ^U that abandons a command.
#pragma once

#include <cstdint>
#include <string_view>

#include "editor/engine.h"

namespace corvane {

// Clears the status row for a message or a prompt (the status line is drawn again after it),
// the cursor at its start in the status colour; first finishing the window's pending rows when
// asked.
// The prompts' state at InitEditor: every field empty with its maximum length, no history, no
// block file name.
void ResetPromptState(Engine& e);
void OpenMessageLine(Engine& e, bool finish_refresh_first);
// text in the message colour.
void ShowEditorMessage(Engine& e, std::string_view text);
// text in the status colour, its bytes with bit 7 set (the keys of an answer) in the text colour.
void ShowPromptText(Engine& e, std::string_view text);
// ". Press <ESC>", then waits for Esc; other keys are passed over.
void WaitForEscape(Engine& e);
// " (Y/N)? ", then waits for Y or N in either case, shows it and gives true for Y.
bool ConfirmYesNo(Engine& e);
// Ctrl-U abandons the command: "*** INTERRUPTED" until Esc, then throws AbandonCommand.
void CheckInterrupt(Engine& e, std::uint8_t key);
// Reads field on the status row behind ": ", offering its previous string again. With a
// history, Up and Down (LineUp, LineDown) step through the strings it keeps, and the string
// accepted joins it.
void ReadPromptString(Engine& e, PromptString& field, PromptHistory* history = nullptr);

}  // namespace corvane
