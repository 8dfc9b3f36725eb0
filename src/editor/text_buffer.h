// The text buffer: lines found by their LF, the current line held in LineBuffer and stored
// back, text grown and shrunk with every tracked position following, and the editing
// primitives the commands are built from. What the display must show is reported to the
// engine's view (text_view.h); nothing here draws.
#pragma once

#include "editor/engine.h"

namespace corvane {

// The text model's state at InitEditor: every position at the start of the text, no line held,
// the CR LF behind LineBuffer.
void ResetTextState(Engine& e);

// Opens n bytes at p (grow) or removes the n bytes from p (shrink), moving every tracked
// position and error position. A growth without room is reported (OutOfSpace) and abandons the
// command (throws AbandonCommand); one leaving fewer than 500 bytes is reported (SpaceLow).
void ChangeText(Engine& e, TextPos p, TextPos n, bool grow);
// Replaces the old_length bytes at p by the new_length bytes given, without the room checks of
// ChangeText: for a text the editor held before (the undo history puts it back). Positions
// behind the replaced bytes move by the change; those inside it stay inside.
void ReplaceText(Engine& e, TextPos p, TextPos old_length, const std::uint8_t* bytes,
                 TextPos new_length);

// Parking the rest of the text. A replace-all without questions would move the whole rest of
// the text at every replacement; with the rest parked at the top of the buffer (the free room
// becomes the gap before it) a replacement moves only the bytes up to the gap. The text seen by
// everything else then ends at text_end, always just behind a line end, and grows a line end at
// a time as the search goes on; positions behind it keep the values they have in the whole
// text, and the room the growth checks see is the true free room. Parking needs a line end at
// or behind from and the room for a warning-free growth; it does nothing otherwise.
void ParkTextRest(Engine& e, TextPos from);
// Brings the parked text into the text up to the first line end at or behind p (all of it
// when there is none).
void UnparkTextTo(Engine& e, TextPos p);
// Makes the text whole again. Everything that may look beyond the current line (the window's
// drawing, the messages, a growth near the end of the room) does this first.
void UnparkText(Engine& e);

// ---- Primitives: they read or change only the records they are given ----

// Lines found by their LF in the text (a Linux text's empty first line is one LF).
bool NextLineStart(const TextStore& store, TextPos line, TextPos& next);
bool PreviousLineStart(const TextStore& store, LineEnds line_ends, TextPos line, TextPos& previous);
TextPos LineStartOf(const TextStore& store, TextPos p);
// The start of the line behind line, or the text end when line is the last.
TextPos NextLineOrEnd(const TextStore& store, TextPos line);
// The LF bytes in [from, to), counted until there are more than limit.
int CountLineEnds(const TextStore& store, TextPos from, TextPos to, int limit);

int LastNonBlank(const HeldLine& line);
// The bytes of bytes[0, count) that are not TAB fillers (NUL).
TextPos NonFillerCount(const std::uint8_t* bytes, std::size_t count);
// The text position of index k of the held line (loaded from CurrentLine), and of the cursor
// (at most just behind the content).
TextPos IndexTextPosition(const TrackedPositions& pos, const HeldLine& line, int k);
TextPos CursorTextPosition(const TrackedPositions& pos, const HeldLine& line);

// The bytes the line end takes that storing the held line writes: 1 for its CR, else 0.
int StoredLineEnd(const FileKind& file, const HeldLine& line);
// Whether storing the held line up to k leaves its bytes in the text as they are.
bool LineKeptAsIs(const TextStore& store, const FileKind& file, const TrackedPositions& pos,
                  const HeldLine& line, int k);
// The text position a block mark held in the line at index mark takes when the held line is
// stored up to k.
TextPos StoredMarkPosition(const TextStore& store, const FileKind& file,
                           const TrackedPositions& pos, const HeldLine& line, int k, int mark);

// Column edits in LineBuffer, the line's block marks moving with them: a blank column opened
// at k (what index 247 held is lost), the column at k removed, the marks cut to k.
void InsertColumn(HeldLine& line, int k);
void DeleteColumn(HeldLine& line, int k);
void ClampLineMarks(HeldLine& line, int k);

// ---- The text model's operations: they move the text and report to the view ----

// Loads the line at CurrentLine into LineBuffer; true when the cursor row must be drawn. A line
// too long for LineBuffer is reported and broken behind column 242 first.
bool LoadLine(Engine& e);
void EnsureLineLoaded(Engine& e);
void StoreLine(Engine& e);
// Writes LineBuffer's indexes 0 to k - 1 back over the held line, and its line end: a CR, but
// none in a Linux text for a line a LF ended. A Linux text's line whose LineBuffer is still as
// loaded, with nothing but blanks from k on, keeps its bytes as they are.
void StoreLineTo(Engine& e, int k);
// Stores the held line as an edited one, its trailing blanks dropped also in a Linux text: for
// a command that changed it however LineBuffer now looks.
void StoreChangedLine(Engine& e);
void GotoTextPosition(Engine& e, TextPos p);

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
