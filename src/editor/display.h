// The editor's screen and keyboard: video set-up, the lazily drawn text window, scrolling,
// the status line, messages and prompts on the status row, and key input through the key
// queue. Window rows count from the status row (0); text rows are 1 to WindowRows.
#pragma once

#include <cstdint>
#include <string_view>

#include "editor/engine.h"

namespace corvane {

// At InitEditor: mode, palette and console window from the video set-up.
void SetUpVideo(Engine& e);
// Run set-up and end (RunEditor): the console window becomes the editor window and back.
void BeginRunDisplay(Engine& e);
void EndRunDisplay(Engine& e);

// Palette entries.
constexpr int kTextColour = 1, kStatusColour = 2, kBlockColour = 3, kMessageColour = 4;
void SelectColour(Engine& e, int entry);

void PutCursor(Engine& e);
// The BIOS cursor to a 0-based row and column of the console window (the editor window during
// a run).
void PlaceCursor(Engine& e, int row, int column);
void KeepColumnVisible(Engine& e, int k);
void KeepLineVisible(Engine& e);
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
void DrawTextRow(Engine& e, TextPos line, int row);
// Draws text row row afresh from the text: its line, or blanks where the text has ended.
void DrawWindowRow(Engine& e, int row);
void ClearRow(Engine& e, int row);
// Opens a blank window row at row (the rows below move down, the bottom row is lost) and
// deletes the window row at row (the rows below move up), with the BIOS scroll services.
void OpenWindowRow(Engine& e, int row);
void DeleteWindowRow(Engine& e, int row);
void UpdateStatus(Engine& e);
// The keys of an unfinished sequence at the start of the status line, and their removal.
void ShowPrefixKeys(Engine& e);
void BlankPrefixKeys(Engine& e);

void OpenMessageLine(Engine& e, bool finish_refresh_first);
void ShowEditorMessage(Engine& e, std::string_view text);
void ShowPromptText(Engine& e, std::string_view text);
void WaitForEscape(Engine& e);
bool ConfirmYesNo(Engine& e);
void CheckInterrupt(Engine& e, std::uint8_t key);  // Ctrl-U abandons the command
void ReadPromptString(Engine& e, PromptString& field);
void PrintNumberField(Engine& e, std::uint32_t n, int width);
void PrintNumber(Engine& e, std::uint32_t n, int width);
void RingBell(Engine& e);
// The console writer: one character at the BIOS cursor in the current colour.
void ConsoleChar(Engine& e, std::uint8_t ch);
void ConsoleText(Engine& e, std::string_view text);

bool KeyPending(Engine& e);
// The next key byte from the key queue, else from the keyboard (waits).
std::uint8_t NextKey(Engine& e);
// The next key byte straight from the keyboard, not from the key queue: an extended key comes
// as 00h and then its scan code; Ctrl-Break as the one byte 03h.
std::uint8_t ReadConsoleKey(Engine& e);

}  // namespace corvane
