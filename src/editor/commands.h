// The cursor movement and editing commands: by character, word, line, window and page; the
// mode switches; new line and tab with auto-indent; the delete commands; restoring a line; the
// return to the previous position; going to a line by its number. Each is a handler of the command
// table.
#pragma once

#include "editor/engine.h"

namespace corvane {

void NewLine(Engine& e);
// Types a key of a pasted text: a line end breaks the line (in overwrite mode too) without
// auto-indent, a TAB is a TAB, any other byte is typed as a character.
void TypePasted(Engine& e, std::uint8_t byte);
void CharLeft(Engine& e);
void CharRight(Engine& e);
void WordLeft(Engine& e);
void WordRight(Engine& e);
void LineUp(Engine& e);
void LineDown(Engine& e);
void ScrollUp(Engine& e);
void ScrollDown(Engine& e);
void PageUp(Engine& e);
void PageDown(Engine& e);
void LineStart(Engine& e);
void LineEnd(Engine& e);
void CursorToWindowTop(Engine& e);
void CursorToWindowBottom(Engine& e);
void TextStart(Engine& e);
void TextEnd(Engine& e);
void GotoPreviousPosition(Engine& e);
void ToggleInsert(Engine& e);
void InsertLine(Engine& e);
void DeleteLine(Engine& e);
void DeleteToLineEnd(Engine& e);
void DeleteWord(Engine& e);
void DeleteChar(Engine& e);
void DeleteCharLeft(Engine& e);
void Tab(Engine& e);
void ToggleAutoIndent(Engine& e);
void ToggleTabMode(Engine& e);
void RestoreLine(Engine& e);
// ^Q^N: asks for a line number and puts the cursor at the start of that line (past the end of
// the text, of the last line).
void GotoLine(Engine& e);

}  // namespace corvane
