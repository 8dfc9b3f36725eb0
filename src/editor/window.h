// The text window: text rows 1 to WindowRows below the status row (window row 0), drawn lazily
// from the text and the cursor row from LineBuffer, scrolled to keep the cursor in view.
#pragma once

#include "editor/engine.h"

namespace corvane {

// Run set-up and end (RunEditor): the console window becomes the editor window and back.
// The window's state at InitEditor: at the start of the text, everything to draw.
void ResetWindowState(Engine& e);
void BeginRunDisplay(Engine& e);
void EndRunDisplay(Engine& e);
// Fits the window to the screen's size when it changed: a window that filled the screen fills
// it again, any other is cut to it; in a run the cursor line stays in view, on its row where
// the window still has it, and a line that now fits the width is shown from its start. The
// rows are left to draw (RedrawWindow). False when the size is the one fitted to.
bool FollowScreenSize(Engine& e);

// The BIOS cursor to the cursor's window row and column.
void PutCursor(Engine& e);
// Scrolls sideways so that LineBuffer index k is in view and sets the cursor's window column.
void KeepColumnVisible(Engine& e, int k);
// Scrolls so that CurrentLine is in view and sets the cursor's window row.
void KeepLineVisible(Engine& e);
// Every text row waits to be drawn again.
void RedrawWindow(Engine& e);
// Draws the cursor row from LineBuffer; with_redraw also requests a whole-window redraw.
void DrawCursorLine(Engine& e, bool with_redraw = false);
// Draws the cursor row from LineBuffer from the cursor's window column to the right edge.
void DrawCursorLineFromCursor(Engine& e);
void RefreshWindow(Engine& e);  // stops as soon as a key is pending
void FinishRefresh(Engine& e);
// Counts the pending rows as drawn without drawing them, for a run of changes that nothing shows
// before the next frame; the next refresh draws the whole window.
void DeferRefresh(Engine& e);
// Draws the line that starts at text position line on text row row.
void DrawTextRow(Engine& e, TextPos line, int row);
// Draws text row row afresh from the text: its line, or blanks where the text has ended.
void DrawWindowRow(Engine& e, int row);
// Draws the cursor row: from LineBuffer while a line is held there, else from the text.
void DrawCursorRow(Engine& e);
// Blanks window row row in the current colour.
void ClearRow(Engine& e, int row);
// Opens a blank window row at row (the rows below move down, the bottom row is lost) and
// deletes the window row at row (the rows below move up), with the BIOS scroll services.
void OpenWindowRow(Engine& e, int row);
void DeleteWindowRow(Engine& e, int row);

}  // namespace corvane
