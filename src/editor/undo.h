// The undo history: every change of the text as a step that ^U undoes and ^^ redoes, with the
// cursor, the block marks and the place markers as they were. It lives in memory of its own,
// allocated once by InitEditor, so the editor buffer and its limits stay as they are and nothing
// is allocated while editing.
//
// The history keeps a copy of the text as the last step left it, the held line counted as
// stored. A step is the difference between that copy and the text when the step ends: the bytes
// between the longest common start and end, old and new. Typed characters make one step per run
// (a pause of a second, a command or a different kind of key ends it), every command that sets
// Modified one step; a command that only moves the cursor makes none.
#pragma once

#include <cstddef>
#include <cstdint>

#include "editor/engine.h"

namespace corvane {

// The room for the steps; the copy of the text and a scratch copy come on top.
constexpr std::size_t kUndoStepRoom = std::size_t{1} << 20;

// The history for a buffer whose text has text_room bytes of room; nullptr without memory.
UndoHistory* CreateUndoHistory(std::size_t text_room);
void DestroyUndoHistory(UndoHistory* history);

// The text was loaded afresh: the history is emptied, and the next run starts it again.
void ForgetUndoHistory(Engine& e);
// A run begins (its CR appended): an emptied history takes the text as its start.
void StartUndoRun(Engine& e);
// Before a typed (or pasted) key: the key joins the typing step or opens a new one.
void BeforeTyping(Engine& e, bool pasted);
// Before a command: the open step is closed and one opened for the command.
void BeforeCommand(Engine& e);
// Closes the open step; a change of the text it made becomes a step of the history.
void CloseUndoStep(Engine& e);
// The run ends with the current line stored: the open step closed, and the history brought up
// to the text a save would write, so that the save can mark the state it saved.
void EndUndoRun(Engine& e);
// A save wrote the text as the last run left it.
void NoteTextSaved(Engine& e);

// The commands: ^U and ^^.
void Undo(Engine& e);
void Redo(Engine& e);

// What the history holds: the steps kept (done and undone) and the bytes they take.
struct UndoUsage {
  int steps = 0;
  std::size_t bytes = 0;
};
UndoUsage UndoHistoryUsage(const Engine& e);

}  // namespace corvane
