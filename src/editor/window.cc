// The text window: rows composed in the row image and copied into the video memory, the lazy
// redraw that gives way to a pending key, and the scrolling that keeps the cursor in view.
#include "editor/window.h"

#include <algorithm>

#include "editor/key_input.h"
#include "editor/text_buffer.h"
#include "editor/text_bytes.h"
#include "editor/video.h"
#include "platform/machine.h"

namespace corvane {

namespace {

constexpr int kTabWidth = 8;

Screen& ScreenOf(Engine& e) { return e.machine->screen; }
std::uint8_t Attribute(const Engine& e, int entry) { return PaletteAttribute(e.display, entry); }
bool BlockShown(const Engine& e) { return (e.control.ModeFlags & mode::kBlockShown) != 0; }

// ---- Composing rows ----

int RowWidth(const Engine& e) { return e.display.WindowColumns + 1; }

void FillRowImage(Engine& e, int from, std::uint8_t attr) {
  for (int column = from; column < RowWidth(e); ++column)
    e.display.row_image[column] = Cell{' ', attr};
}

// A text byte in its cell: FFh shows as 01h; a control byte as the byte + 40h in the other
// colour of the pair text/status.
Cell ByteCell(const Engine& e, std::uint8_t byte, std::uint8_t attr) {
  if (byte >= 0x20) return Cell{byte == 0xFF ? std::uint8_t{0x01} : byte, attr};
  const std::uint8_t status = Attribute(e, kStatusColour);
  return Cell{static_cast<std::uint8_t>(byte + 0x40),
              attr != status ? status : Attribute(e, kTextColour)};
}

std::uint8_t BlockAttributeAt(const Engine& e, TextPos pos) {
  if (BlockShown(e) && e.pos.BlockBegin <= pos && pos < e.pos.BlockEnd)
    return Attribute(e, kBlockColour);
  return Attribute(e, kTextColour);
}

// The line-block marks before the line are -1 and after it 1000, below and above every index.
std::uint8_t BlockAttributeAtIndex(const Engine& e, int index) {
  if (BlockShown(e) && e.line.LineBlockBegin <= index && index < e.line.LineBlockEnd)
    return Attribute(e, kBlockColour);
  return Attribute(e, kTextColour);
}

bool LineEndsAt(const TextStore& store, TextPos pos) {
  return pos >= store.text_end || store.text[pos] == kCR || store.text[pos] == kLF;
}

// The line starting at text position line, from ScrollColumn on, with TABs expanded. The rest
// of the row takes the colour of the line's end, so a block running past the end highlights it.
void ComposeTextRow(Engine& e, TextPos line) {
  const int width = RowWidth(e);
  TextPos pos = line;
  int column = 0;  // of the line
  int out = 0;     // of the row
  while (column < e.window.ScrollColumn) {
    if (LineEndsAt(e.store, pos)) {
      FillRowImage(e, 0, BlockAttributeAt(e, pos));
      return;
    }
    if (e.store.text[pos] == kTab) {
      const int stop = (column / kTabWidth + 1) * kTabWidth;
      const std::uint8_t attr = BlockAttributeAt(e, pos);
      for (int c = e.window.ScrollColumn; c < stop && out < width; ++c)
        e.display.row_image[out++] = {' ', attr};
      column = stop;
    } else {
      ++column;
    }
    ++pos;
  }
  while (out < width) {
    const std::uint8_t attr = BlockAttributeAt(e, pos);
    if (LineEndsAt(e.store, pos)) {
      FillRowImage(e, out, attr);
      return;
    }
    const std::uint8_t byte = e.store.text[pos++];
    if (byte == kTab) {
      const int stop = (column / kTabWidth + 1) * kTabWidth;
      for (; column < stop && out < width; ++column) e.display.row_image[out++] = {' ', attr};
      column = stop;
    } else {
      e.display.row_image[out++] = ByteCell(e, byte, attr);
      ++column;
    }
  }
}

// LineBuffer from ScrollColumn on, up to max(LastNonBlank, CursorIndex); fillers and TABs show
// as blanks. The rest of the row takes the colour of the index behind the last one drawn.
void ComposeCursorRow(Engine& e) {
  const int last = std::max(LastNonBlank(e.line), e.line.CursorIndex);
  for (int out = 0; out < RowWidth(e); ++out) {
    const int index = e.window.ScrollColumn + out;
    if (index > last || index >= kLineBufferSize) {
      FillRowImage(e, out, BlockAttributeAtIndex(e, last + 1));
      return;
    }
    const std::uint8_t attr = BlockAttributeAtIndex(e, index);
    const std::uint8_t byte = e.line.LineBuffer[index];
    e.display.row_image[out] =
        byte == kFiller || byte == kTab ? Cell{' ', attr} : ByteCell(e, byte, attr);
  }
}

// Copies the row image to window row row, from window column from on.
void CopyRow(Engine& e, int row, int from) {
  if (!e.display.ScreenOutput) return;
  Screen& screen = ScreenOf(e);
  const int screen_row = e.control.WindowTop + row;
  for (int column = from; column < RowWidth(e); ++column)
    screen.SetCell(screen_row, e.control.WindowLeft + column, e.display.row_image[column]);
}

void BlankRow(Engine& e, int row, std::uint8_t attr) {
  FillRowImage(e, 0, attr);
  CopyRow(e, row, 0);
}

// The line shown at text row row: the text end when the text ends above it.
TextPos LineOfRow(const TextStore& store, const TrackedPositions& pos, int row) {
  TextPos line = pos.WindowTopLine;
  for (int r = 1; r < row; ++r) {
    TextPos next = 0;
    if (!NextLineStart(store, line, next)) return store.text_end;
    line = next;
  }
  return line;
}

void ScrollTextRows(Engine& e, int lines) {
  // A stale window is drawn whole by the next refresh: moving its rows would be lost work.
  if (!e.display.ScreenOutput || e.window.window_stale) return;
  const EditorControl& c = e.control;
  const int top = c.WindowTop + 1, bottom = c.WindowTop + e.display.WindowRows;
  const int left = c.WindowLeft, right = c.WindowLeft + e.display.WindowColumns;
  const std::uint8_t attr = Attribute(e, kTextColour);
  if (lines > 0)
    ScreenOf(e).ScrollUp(lines, attr, top, left, bottom, right);
  else
    ScreenOf(e).ScrollDown(-lines, attr, top, left, bottom, right);
}

void Refresh(Engine& e, bool interruptible) {
  UnparkText(e);  // the rows below the cursor may show any of the text
  if (e.window.window_stale) {
    e.window.window_stale = false;
    e.window.FirstPendingRow = 1;
    if (e.window.cursor_row_deferred) DrawCursorLine(e);
    e.window.cursor_row_deferred = false;
  }
  PutCursor(e);
  if (e.window.FirstPendingRow <= e.display.WindowRows) {
    TextPos line = LineOfRow(e.store, e.pos, e.window.FirstPendingRow);
    for (;;) {
      if (interruptible && KeyPending(e)) break;
      if (e.window.FirstPendingRow > e.display.WindowRows) break;
      const int row = e.window.FirstPendingRow++;
      // The cursor row is drawn from LineBuffer.
      if (row != e.window.CursorWindowRow) {
        if (line < e.store.text_end)
          DrawTextRow(e, line, row);
        else
          BlankRow(e, row, Attribute(e, kTextColour));
      }
      line = NextLineOrEnd(e.store, line);
    }
  }
  PutCursor(e);
}

// Puts the window's top at top, CurrentLine then standing at row WindowRows - 1, and redraws
// the window.
void PlaceFarLine(Engine& e, TextPos top) {
  e.pos.WindowTopLine = top;
  RedrawWindow(e);
  e.window.CursorRowStale = true;
  e.window.CursorWindowRow = std::max(1, e.display.WindowRows - 1);
}

// Scrolls so that CurrentLine comes to row WindowRows - 1 and redraws the window.
void CentreFarLine(Engine& e) {
  TextPos top = e.pos.CurrentLine;
  for (int i = 0; i < e.display.WindowRows - 2; ++i) {
    TextPos previous = 0;
    if (!PreviousLineStart(e.store, e.file.line_ends, top, previous)) break;
    top = previous;
  }
  PlaceFarLine(e, top);
}

// The window's geometry in the run from its corners.
void SetRunGeometry(Engine& e) {
  const EditorControl& c = e.control;
  DisplaySetup& d = e.display;
  d.WindowColumns = std::min(c.WindowRight - c.WindowLeft, d.screen_columns - 1);
  d.WindowRows = c.WindowBottom - c.WindowTop;
  d.console_window = {c.WindowLeft, c.WindowTop, c.WindowLeft + d.WindowColumns, c.WindowBottom};
}

}  // namespace

// ---- The run's window ----

void ResetWindowState(Engine& e) {
  e.window.ScrollColumn = 0;
  e.window.CursorWindowRow = 1;
  e.window.CursorWindowColumn = 0;
  e.window.FirstPendingRow = 1;
  e.window.CursorRowStale = true;
  e.window.StatusDrawn = false;
  e.window.shown_line_valid = false;
  e.window.shown_column = -1;
  e.window.prefix_width = 0;
  e.display.ScreenOutput = true;
  e.window.line_down_running = false;
}

bool FollowScreenSize(Engine& e) {
  const Screen& screen = ScreenOf(e);
  DisplaySetup& d = e.display;
  const int columns = screen.columns(), rows = screen.rows();
  if (columns == d.fitted_columns && rows == d.fitted_rows) return false;
  EditorControl& c = e.control;
  const bool whole = d.fitted_columns > 0 && c.WindowLeft == 0 && c.WindowTop == 0 &&
                     c.WindowRight + 1 == d.fitted_columns && c.WindowBottom + 1 == d.fitted_rows;
  const auto cut = [](int value, int limit) {
    return static_cast<std::uint8_t>(std::min(value, limit));
  };
  if (whole) {
    c.WindowRight = static_cast<std::uint8_t>(columns - 1);
    c.WindowBottom = static_cast<std::uint8_t>(rows - 1);
  } else {
    c.WindowLeft = cut(c.WindowLeft, columns - 1);
    c.WindowTop = cut(c.WindowTop, rows - 1);
    c.WindowRight = std::max(c.WindowLeft, cut(c.WindowRight, columns - 1));
    c.WindowBottom = std::max(c.WindowTop, cut(c.WindowBottom, rows - 1));
  }
  d.fitted_columns = columns;
  d.fitted_rows = rows;
  FitVideoToScreen(e);
  if (!e.store.in_run) return true;

  SetRunGeometry(e);
  WindowState& w = e.window;
  // The cursor line keeps its row where the window still has it; else it comes to the row
  // above the last, as moving down leaves it.
  const int last_row = std::max(1, d.WindowRows - 1);
  if (w.CursorWindowRow > last_row) {
    for (int i = w.CursorWindowRow - last_row; i > 0; --i)
      e.pos.WindowTopLine = NextLineOrEnd(e.store, e.pos.WindowTopLine);
    w.CursorWindowRow = last_row;
  }
  const int index = w.ScrollColumn + w.CursorWindowColumn;
  if (index < d.WindowColumns) {
    w.ScrollColumn = 0;
    w.CursorWindowColumn = index;
  } else {
    KeepColumnVisible(e, index);
  }
  w.window_stale = false;
  w.cursor_row_deferred = false;
  RedrawWindow(e);
  return true;
}

void BeginRunDisplay(Engine& e) {
  FollowScreenSize(e);
  e.display.saved_console_window = e.display.console_window;
  SetRunGeometry(e);
  e.window.StatusDrawn = false;
  RedrawWindow(e);
}

void EndRunDisplay(Engine& e) {
  e.display.console_window = e.display.saved_console_window;
  e.display.ScreenOutput = true;
  ScreenOf(e).SetCursor(e.display.console_window.bottom, e.display.console_window.left);
  SelectColour(e.display, kTextColour);
}

// ---- Cursor and scrolling ----

void PutCursor(Engine& e) {
  PlaceCursor(ConsoleOf(e), e.window.CursorWindowRow, e.window.CursorWindowColumn);
}

void KeepColumnVisible(Engine& e, int k) {
  const int columns = std::max(e.display.WindowColumns, 1);
  if (k < e.window.ScrollColumn) {
    e.window.ScrollColumn = k;
    e.window.CursorWindowColumn = 0;
    DrawCursorLine(e, true);
  } else if (k - e.window.ScrollColumn < columns) {
    e.window.CursorWindowColumn = k - e.window.ScrollColumn;
  } else {
    e.window.ScrollColumn = k - columns + 1;
    e.window.CursorWindowColumn = columns - 1;
    DrawCursorLine(e, true);
  }
}

void KeepLineVisible(Engine& e) {
  if (!e.display.ScreenOutput) return;
  const int rows = e.display.WindowRows;
  // WindowTopLine is an offset, so it cannot lie before the start of the text.
  if (e.pos.CurrentLine == e.pos.WindowTopLine) {
    e.window.CursorWindowRow = 1;
    return;
  }
  if (rows < 2) {
    // One text row: the line simply becomes the window's only row.
    e.pos.WindowTopLine = e.pos.CurrentLine;
    e.window.CursorWindowRow = 1;
    e.window.CursorRowStale = true;
    RedrawWindow(e);
    return;
  }

  if (e.pos.CurrentLine < e.pos.WindowTopLine) {
    if (e.pos.WindowTopLine >= e.store.text_end) UnparkText(e);  // the window shows parked text
    // d lines above the window; counting stops at 3, which is far enough for a redraw.
    int d = 0;
    TextPos line = e.pos.WindowTopLine;
    while (line > e.pos.CurrentLine && d <= 2) {
      TextPos previous = 0;
      if (!PreviousLineStart(e.store, e.file.line_ends, line, previous)) break;
      line = previous;
      ++d;
    }
    if (line > e.pos.CurrentLine) d = 3;
    e.pos.WindowTopLine = e.pos.CurrentLine;
    e.window.CursorWindowRow = 1;
    e.window.CursorRowStale = true;
    if (d > 2 || d + 1 > rows) {
      RedrawWindow(e);
    } else {
      PlaceCursor(ConsoleOf(e), 1, 0);
      ScrollTextRows(e, -d);
      if (d == 2) RedrawWindow(e);
    }
    return;
  }

  // Below the top: count its row, as far as R + 1. CurrentLine stands behind a line end, so
  // its row is one more than the line ends from the top to it.
  int row = 1;
  TextPos line = e.pos.WindowTopLine;
  if (e.store.text[e.pos.CurrentLine - 1] == kLF) {
    row += std::min(CountLineEnds(e.store, e.pos.WindowTopLine, e.pos.CurrentLine, rows), rows + 1);
    line = e.pos.CurrentLine;
  } else {
    while (line < e.pos.CurrentLine && row <= rows + 1) {
      TextPos next = 0;
      if (!NextLineStart(e.store, line, next)) break;
      line = next;
      ++row;
    }
  }
  if (line < e.pos.CurrentLine || row > rows + 1) {
    CentreFarLine(e);
  } else if (row < rows) {
    e.window.CursorWindowRow = row;
  } else if (row == rows && e.window.line_down_running) {
    e.pos.WindowTopLine = NextLineOrEnd(e.store, e.pos.WindowTopLine);
    e.window.CursorWindowRow = rows - 1;
    ScrollTextRows(e, 1);
    if (e.window.FirstPendingRow != 1 && e.window.FirstPendingRow != rows + 1 &&
        e.window.FirstPendingRow != 2)
      e.window.FirstPendingRow -= 2;
    DrawWindowRow(e, rows);
  } else {
    const int k = row - rows + 1;
    if (e.window.FirstPendingRow <= k) {
      // Taken as far away: CurrentLine comes to row R - 1, which puts the top k lines down
      // (the walk back from CurrentLine would end there).
      TextPos top = e.pos.WindowTopLine;
      for (int i = 0; i < k; ++i) top = NextLineOrEnd(e.store, top);
      PlaceFarLine(e, top);
      return;
    }
    e.window.FirstPendingRow -= k;
    for (int i = 0; i < k; ++i) {
      e.pos.WindowTopLine = NextLineOrEnd(e.store, e.pos.WindowTopLine);
      ScrollTextRows(e, 1);
    }
    e.window.CursorWindowRow = rows - 1;
  }
}

// ---- Drawing ----

void RedrawWindow(Engine& e) { e.window.FirstPendingRow = 1; }

void DrawCursorLine(Engine& e, bool with_redraw) {
  if (e.window.window_stale) {
    // The next refresh draws the cursor row too.
    e.window.cursor_row_deferred = true;
    if (with_redraw) RedrawWindow(e);
    return;
  }
  ComposeCursorRow(e);
  CopyRow(e, e.window.CursorWindowRow, 0);
  if (with_redraw) RedrawWindow(e);
}

void DrawCursorLineFromCursor(Engine& e) {
  ComposeCursorRow(e);
  CopyRow(e, e.window.CursorWindowRow, e.window.CursorWindowColumn);
}

void RefreshWindow(Engine& e) { Refresh(e, true); }

void DeferRefresh(Engine& e) {
  if (e.window.FirstPendingRow > e.display.WindowRows) return;
  e.window.FirstPendingRow = e.display.WindowRows + 1;
  e.window.window_stale = true;
}
void FinishRefresh(Engine& e) { Refresh(e, false); }

void DrawTextRow(Engine& e, TextPos line, int row) {
  ComposeTextRow(e, line);
  CopyRow(e, row, 0);
}

void DrawWindowRow(Engine& e, int row) {
  if (e.window.window_stale && row != e.window.CursorWindowRow)
    return;  // the next refresh draws it
  UnparkText(e);
  const TextPos line = LineOfRow(e.store, e.pos, row);
  if (line < e.store.text_end)
    DrawTextRow(e, line, row);
  else
    BlankRow(e, row, Attribute(e, kTextColour));
}

void DrawCursorRow(Engine& e) {
  if (e.line.LineHeld)
    DrawCursorLine(e);
  else
    DrawWindowRow(e, e.window.CursorWindowRow);
}

void ClearRow(Engine& e, int row) { BlankRow(e, row, CurrentAttribute(e.display)); }

void OpenWindowRow(Engine& e, int row) {
  if (!e.display.ScreenOutput) return;
  const EditorControl& c = e.control;
  ScreenOf(e).ScrollDown(1, CurrentAttribute(e.display), c.WindowTop + row, c.WindowLeft,
                         c.WindowTop + e.display.WindowRows,
                         c.WindowLeft + e.display.WindowColumns);
}

void DeleteWindowRow(Engine& e, int row) {
  if (!e.display.ScreenOutput) return;
  const EditorControl& c = e.control;
  ScreenOf(e).ScrollUp(1, CurrentAttribute(e.display), c.WindowTop + row, c.WindowLeft,
                       c.WindowTop + e.display.WindowRows, c.WindowLeft + e.display.WindowColumns);
}

}  // namespace corvane
