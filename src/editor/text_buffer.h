// The text buffer: lines found by their LF, the current line held in LineBuffer and stored
// back, text grown and shrunk with every tracked position following, and the editing
// primitives the commands are built from. What the display must show is reported to the
// engine's view (text_view.h); nothing here draws.
#pragma once

#include "editor/engine.h"

namespace corvane {

// Initial editing state (at InitEditor): prompt strings empty with their maximum lengths,
// the CR LF behind LineBuffer, every position at the start of the text.
void ResetEditingState(Engine& e);

// Opens n bytes at p (grow) or removes the n bytes from p (shrink), moving every tracked
// position and error position. A growth without room is reported (OutOfSpace) and abandons the
// command (throws AbandonCommand); one leaving fewer than 500 bytes is reported (SpaceLow).
void ChangeText(Engine& e, TextPos p, TextPos n, bool grow);

bool NextLineStart(const Engine& e, TextPos line, TextPos& next);
bool PreviousLineStart(const Engine& e, TextPos line, TextPos& previous);
TextPos LineStartOf(const Engine& e, TextPos p);

// Loads the line at CurrentLine into LineBuffer; true when the cursor row must be drawn. A line
// too long for LineBuffer is reported and broken behind column 242 first.
bool LoadLine(Engine& e);
void EnsureLineLoaded(Engine& e);
void StoreLine(Engine& e);
void StoreLineTo(Engine& e, int k);

int LastNonBlank(const Engine& e);
TextPos IndexTextPosition(const Engine& e, int k);
TextPos CursorTextPosition(const Engine& e);
void GotoTextPosition(Engine& e, TextPos p);

void InsertColumn(Engine& e, int k);
void DeleteColumn(Engine& e, int k);
void ClampLineMarks(Engine& e, int k);
void RetabLine(Engine& e);
void TypeChar(Engine& e, std::uint8_t b);
void InsertLineBreak(Engine& e, TextPos p);
// Stores the line and breaks it at the cursor; the second part takes window row row, the cursor
// window column column.
void SplitLine(Engine& e, int row, int column);
// Stores the line up to index k and joins the next line to it.
void JoinNextLine(Engine& e, int k);
void SetModified(Engine& e);

}  // namespace corvane
