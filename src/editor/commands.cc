// Cursor movement and editing commands over the held line and the text primitives.
#include "editor/commands.h"

#include "editor/key_tables.h"
#include "editor/prompts.h"
#include "editor/text_buffer.h"
#include "editor/text_bytes.h"
#include "editor/video.h"
#include "editor/window.h"

namespace corvane {

namespace {

constexpr int kLastColumn = kLineContentMax;  // index of column 249, the cursor's limit

int ContentEnd(const Engine& e) { return LastNonBlank(e.line) + 1; }

void SetCursorIndex(Engine& e, int index) {
  e.line.CursorIndex = index;
  KeepColumnVisible(e, index);
}

bool IsLastLine(const Engine& e) {
  TextPos next = 0;
  return !NextLineStart(e.store, e.pos.CurrentLine, next);
}

// Makes line the current line (the held line must be stored already).
void MoveToLine(Engine& e, TextPos line) {
  e.pos.CurrentLine = line;
  KeepLineVisible(e);
  EnsureLineLoaded(e);
}

// Steps count lines from line, up or down, stopping at the first or last line.
TextPos StepLines(const Engine& e, TextPos line, int count, bool down) {
  for (int i = 0; i < count; ++i) {
    TextPos other = 0;
    if (down ? !NextLineStart(e.store, line, other)
             : !PreviousLineStart(e.store, e.file.line_ends, line, other))
      break;
    line = other;
  }
  return line;
}

bool Delimiter(const Engine& e, int index) { return IsDelimiter(e.keys, e.line.LineBuffer[index]); }

// The part of WordRight after the cursor's word: over the delimiters from index to the next
// word. Where the line has none, the cursor goes to the line's content end, or, when beyond
// (the cursor started behind the content), on to the first word of the lines below.
// next_line_first goes to the next line at once (the word ran up to the last column).
void WordRightFrom(Engine& e, int index, bool beyond, bool next_line_first = false) {
  for (;;) {
    if (!next_line_first) {
      while (index < kLastColumn && Delimiter(e, index)) ++index;
      if (index < kLastColumn) {
        SetCursorIndex(e, index);
        return;
      }
      if (!beyond) {
        SetCursorIndex(e, ContentEnd(e));
        return;
      }
    }
    next_line_first = false;
    // On to the start of the next line.
    if (IsLastLine(e)) return;
    StoreLine(e);
    TextPos next = 0;
    NextLineStart(e.store, e.pos.CurrentLine, next);
    MoveToLine(e, next);
    index = 0;
    if (!Delimiter(e, 0)) {
      SetCursorIndex(e, 0);
      return;
    }
  }
}

// The indent-to-word step of Tab: the column of the next word of the line above, from the
// cursor's column; blanks are inserted up to it in insert mode.
void IndentToWord(Engine& e) {
  TextPos above = 0;
  if (!PreviousLineStart(e.store, e.file.line_ends, e.pos.CurrentLine, above)) return;
  const int from = e.line.CursorIndex;
  int to;  // the column found on the line above
  {
    // The visit to the line above is not shown, and its words end only at blanks.
    ScopedValue<int> row(e.window.CursorWindowRow);
    ScopedValue<bool> output(e.display.ScreenOutput, false);
    StoreLine(e);
    e.pos.CurrentLine = above;
    EnsureLineLoaded(e);
    e.line.CursorIndex = from;
    {
      ScopedValue<const std::uint8_t*> delimiters(e.keys.delimiters, BlankSet());
      WordRight(e);
    }
    to = e.line.CursorIndex;
    // Back to the cursor's own line, the one behind the line above.
    StoreLine(e);
    TextPos own = 0;
    NextLineStart(e.store, above, own);
    e.pos.CurrentLine = own;
    EnsureLineLoaded(e);
  }
  if ((e.control.ModeFlags & mode::kInsertMode) && to > from) {
    for (int i = from; i < to; ++i) {
      InsertColumn(e.line, from);
      e.line.LineBuffer[from] = kBlank;
    }
    e.line.CursorIndex = from;
    RetabLine(e);
  }
  SetCursorIndex(e, to);
  DrawCursorLine(e);
}

// The blanking of DeleteToLineEnd, without setting Modified again.
void BlankToLineEnd(Engine& e) {
  ClampLineMarks(e.line, e.line.CursorIndex);
  for (int i = e.line.CursorIndex; i < kLineBufferSize; ++i) e.line.LineBuffer[i] = kBlank;
  RetabLine(e);
}

}  // namespace

// ---- Character and line movement ----

void CharLeft(Engine& e) {
  if (e.line.CursorIndex == 0) return;
  int index = e.line.CursorIndex - 1;
  while (index > 0 && e.line.LineBuffer[index] == kFiller) --index;
  SetCursorIndex(e, index);
}

void CharRight(Engine& e) {
  if (e.line.CursorIndex >= kLastColumn) return;
  SetCursorIndex(e, e.line.CursorIndex + 1);
}

void LineStart(Engine& e) { SetCursorIndex(e, 0); }

void LineEnd(Engine& e) { SetCursorIndex(e, ContentEnd(e)); }

void LineUp(Engine& e) {
  TextPos previous = 0;
  if (!PreviousLineStart(e.store, e.file.line_ends, e.pos.CurrentLine, previous)) return;
  StoreLine(e);
  MoveToLine(e, previous);
}

void LineDown(Engine& e) {
  if (IsLastLine(e)) return;
  StoreLine(e);
  TextPos next = 0;
  NextLineStart(e.store, e.pos.CurrentLine, next);
  e.pos.CurrentLine = next;
  {
    ScopedValue<bool> running(e.window.line_down_running, true);
    KeepLineVisible(e);
  }
  EnsureLineLoaded(e);
}

// ---- Word movement ----

void WordLeft(Engine& e) {
  int index = e.line.CursorIndex - 1;
  while (index >= 0 && Delimiter(e, index)) --index;
  if (index >= 0) {
    while (index > 0 && !Delimiter(e, index - 1)) --index;
    SetCursorIndex(e, index);
    return;
  }
  TextPos previous = 0;
  if (!PreviousLineStart(e.store, e.file.line_ends, e.pos.CurrentLine, previous)) return;
  StoreLine(e);
  MoveToLine(e, previous);
  SetCursorIndex(e, ContentEnd(e));
}

void WordRight(Engine& e) {
  const bool beyond = e.line.CursorIndex > LastNonBlank(e.line);
  int index = e.line.CursorIndex;
  while (index < kLastColumn && !Delimiter(e, index)) ++index;
  WordRightFrom(e, index, beyond, index >= kLastColumn);
}

// ---- Window and page movement ----

void ScrollUp(Engine& e) {
  TextPos top = 0;
  if (!PreviousLineStart(e.store, e.file.line_ends, e.pos.WindowTopLine, top)) return;
  StoreLine(e);
  const int rows = e.display.WindowRows;
  e.pos.WindowTopLine = top;
  OpenWindowRow(e, 1);
  if (e.window.FirstPendingRow > 1 && e.window.FirstPendingRow <= rows) ++e.window.FirstPendingRow;
  DrawWindowRow(e, 1);
  if (e.window.CursorWindowRow >= rows - 1) {
    // The cursor would reach the last row: it moves up one line with the text.
    TextPos previous = 0;
    if (PreviousLineStart(e.store, e.file.line_ends, e.pos.CurrentLine, previous))
      e.pos.CurrentLine = previous;
  }
  e.window.CursorRowStale = false;  // the scrolled rows already show the cursor's line
  KeepLineVisible(e);
  EnsureLineLoaded(e);
}

void ScrollDown(Engine& e) {
  StoreLine(e);
  const int rows = e.display.WindowRows;
  TextPos line = e.pos.WindowTopLine;
  for (int i = 1; i < rows; ++i)
    if (!NextLineStart(e.store, line, line)) return;
  TextPos top = 0;
  NextLineStart(e.store, e.pos.WindowTopLine, top);
  const bool cursor_on_top = e.pos.CurrentLine == e.pos.WindowTopLine;
  e.pos.WindowTopLine = top;
  DeleteWindowRow(e, 1);
  if (e.window.FirstPendingRow > 1 && e.window.FirstPendingRow <= rows) --e.window.FirstPendingRow;
  DrawWindowRow(e, rows);
  if (cursor_on_top) e.pos.CurrentLine = top;  // it left the window at the top
  e.window.CursorRowStale = false;             // the scrolled rows already show the cursor's line
  KeepLineVisible(e);
  EnsureLineLoaded(e);
}

namespace {

// PageUp and PageDown: the window's top and the cursor's line each move R-1 lines, stopping
// at the first or last line; the window is redrawn in full.
void Page(Engine& e, bool down) {
  StoreLine(e);
  const int count = e.display.WindowRows - 1;
  e.pos.WindowTopLine = StepLines(e, e.pos.WindowTopLine, count, down);
  e.pos.CurrentLine = StepLines(e, e.pos.CurrentLine, count, down);
  KeepLineVisible(e);
  RedrawWindow(e);
  e.window.CursorRowStale = true;
  EnsureLineLoaded(e);
}

}  // namespace

void PageUp(Engine& e) { Page(e, false); }

void PageDown(Engine& e) { Page(e, true); }

void CursorToWindowTop(Engine& e) {
  if (e.pos.CurrentLine == e.pos.WindowTopLine) return;
  StoreLine(e);
  MoveToLine(e, e.pos.WindowTopLine);
}

void CursorToWindowBottom(Engine& e) {
  StoreLine(e);
  MoveToLine(e, StepLines(e, e.pos.WindowTopLine, e.display.WindowRows - 2, true));
}

void TextStart(Engine& e) {
  if (e.pos.WindowTopLine != 0) RedrawWindow(e);
  StoreLine(e);
  e.pos.WindowTopLine = 0;
  MoveToLine(e, 0);
  SetCursorIndex(e, 0);
}

void TextEnd(Engine& e) {
  StoreLine(e);
  GotoTextPosition(e, e.store.text_end);
}

void GotoPreviousPosition(Engine& e) {
  StoreLine(e);
  const int index = e.pos.history.earlier.index;
  MoveToLine(e, LineStartOf(e.store, e.pos.history.earlier.line));
  SetCursorIndex(e, index);
}

// ---- Mode switches ----

void ToggleInsert(Engine& e) {
  e.control.ModeFlags ^= mode::kInsertMode;
  e.window.StatusDrawn = false;
}

void ToggleAutoIndent(Engine& e) {
  e.control.ModeFlags ^= mode::kAutoIndent;
  e.window.StatusDrawn = false;
}

void ToggleTabMode(Engine& e) {
  e.control.ModeFlags ^= mode::kTabMode;
  e.window.StatusDrawn = false;
}

// ---- Breaking lines and tabs ----

void InsertLine(Engine& e) {
  SetModified(e);
  const int row = e.window.CursorWindowRow;
  SplitLine(e, row, e.window.CursorWindowColumn);
  TextPos next = 0;
  if (row + 1 <= e.display.WindowRows && NextLineStart(e.store, e.pos.CurrentLine, next))
    DrawTextRow(e, next, row + 1);
}

void NewLine(Engine& e) {
  if (!(e.control.ModeFlags & mode::kInsertMode)) {
    LineDown(e);
    LineStart(e);
    return;
  }
  SetModified(e);
  const TextPos broken = e.pos.CurrentLine;
  SplitLine(e, e.window.CursorWindowRow + 1, 0);
  TextPos next = 0;
  NextLineStart(e.store, broken, next);
  e.line.CursorIndex = 0;
  MoveToLine(e, next);
  SetCursorIndex(e, 0);
  if ((e.control.ModeFlags & mode::kAutoIndent) && e.store.text[broken] == kBlank) IndentToWord(e);
}

void TypePasted(Engine& e, std::uint8_t byte) {
  if (byte != kCR) {
    TypeChar(e, byte);
    return;
  }
  // NewLine in insert mode without auto-indent; the modes are the user's again however it ends.
  struct ModesKept {
    std::uint16_t& flags;
    const std::uint16_t saved;
    ~ModesKept() { flags = saved; }
  } kept{e.control.ModeFlags, e.control.ModeFlags};
  e.control.ModeFlags =
      static_cast<std::uint16_t>((kept.saved | mode::kInsertMode) & ~mode::kAutoIndent);
  NewLine(e);
}

void Tab(Engine& e) {
  SetModified(e);
  if (e.control.ModeFlags & mode::kTabMode)
    TypeChar(e, kTab);
  else
    IndentToWord(e);
}

// ---- Deleting ----

void DeleteChar(Engine& e) {
  SetModified(e);
  DeleteColumn(e.line, e.line.CursorIndex);
  KeepColumnVisible(e, e.line.CursorIndex);
  RetabLine(e);
}

void DeleteCharLeft(Engine& e) {
  SetModified(e);
  if (e.line.CursorIndex == 0) {
    TextPos previous = 0;
    if (!PreviousLineStart(e.store, e.file.line_ends, e.pos.CurrentLine, previous)) return;
    LineUp(e);
    LineEnd(e);
    DeleteWord(e);
    return;
  }
  int index = e.line.CursorIndex - 1;
  while (index > 0 && e.line.LineBuffer[index] == kFiller) {
    DeleteColumn(e.line, index);
    --index;
  }
  e.line.CursorIndex = index;
  DeleteColumn(e.line, index);
  KeepColumnVisible(e, index);
  RetabLine(e);
}

void DeleteWord(Engine& e) {
  SetModified(e);
  if (e.line.CursorIndex > LastNonBlank(e.line)) {
    JoinNextLine(e, e.line.CursorIndex);
    return;
  }
  const std::uint8_t under = e.line.LineBuffer[e.line.CursorIndex];
  if (under == kBlank) {
    while (e.line.LineBuffer[e.line.CursorIndex] == kBlank &&
           e.line.CursorIndex <= LastNonBlank(e.line))
      DeleteColumn(e.line, e.line.CursorIndex);
  } else if (IsDelimiter(e.keys, under)) {
    DeleteColumn(e.line, e.line.CursorIndex);
  } else {
    while (!Delimiter(e, e.line.CursorIndex)) DeleteColumn(e.line, e.line.CursorIndex);
  }
  KeepColumnVisible(e, e.line.CursorIndex);
  RetabLine(e);
}

void DeleteToLineEnd(Engine& e) {
  SetModified(e);
  BlankToLineEnd(e);
}

void DeleteLine(Engine& e) {
  SetModified(e);
  SetCursorIndex(e, 0);
  BlankToLineEnd(e);
  // Stored as changed: a Linux text's line of blanks alone would otherwise keep its bytes, and
  // only its first blank would go below in place of the line.
  StoreChangedLine(e);
  // A line ended by a bare CR (old Mac files) is followed by bytes of its own, not shown: the
  // next line of such a file. Its line end is the CR alone; what follows becomes the line.
  if (e.store.text[e.pos.CurrentLine] == kCR && e.pos.CurrentLine + 1 < e.store.text_end &&
      e.store.text[e.pos.CurrentLine + 1] != kLF) {
    ChangeText(e, e.pos.CurrentLine, 1, false);
    EnsureLineLoaded(e);
    DrawCursorLine(e);
    return;
  }
  if (IsLastLine(e)) {
    EnsureLineLoaded(e);
    return;
  }
  // The emptied line's line end: its CR, if storing it wrote one, and the LF.
  ChangeText(e, e.pos.CurrentLine, static_cast<TextPos>(StoredLineEnd(e.file, e.line) + 1), false);
  DeleteWindowRow(e, e.window.CursorWindowRow);
  DrawWindowRow(e, e.display.WindowRows);
  EnsureLineLoaded(e);
}

void RestoreLine(Engine& e) {
  SetModified(e);
  LoadLine(e);
  DrawCursorLine(e);
}

// ---- Going to a line ----

void GotoLine(Engine& e) {
  OpenMessageLine(e, true);
  ConsoleText(ConsoleOf(e), "Line number");
  ReadPromptString(e, e.prompts.LineNumberField);
  // The digits after any blanks; an answer without them goes nowhere.
  const PromptString& field = e.prompts.LineNumberField;
  int at = 0;
  while (at < field.length && field.chars[at] == ' ') ++at;
  if (at == field.length || field.chars[at] < '0' || field.chars[at] > '9') return;
  std::uint32_t number = 0;
  for (; at < field.length && field.chars[at] >= '0' && field.chars[at] <= '9'; ++at)
    number = number * 10 + static_cast<std::uint32_t>(field.chars[at] - '0');
  StoreLine(e);
  TextPos line = 0;
  for (std::uint32_t n = 1; n < number; ++n)
    if (!NextLineStart(e.store, line, line)) break;
  GotoTextPosition(e, line);
}

}  // namespace corvane
