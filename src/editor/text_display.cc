// The text buffer's reports drawn by the window, the status row and the console writer.
#include "editor/text_display.h"

#include <algorithm>

#include "editor/prompts.h"
#include "editor/status_line.h"
#include "editor/video.h"
#include "editor/window.h"
#include "platform/machine.h"

namespace corvane {

namespace {

// The text buffer's messages reach the status row even while a command draws nothing (Tab
// looks at the line above with the drawing off, and would otherwise leave the message at the
// cursor, over the text): the drawing is on for the message and as it was afterwards.
void ShowUntilEscape(Engine& e, std::string_view message) {
  ScopedValue<bool> drawing(e.display.ScreenOutput, true);
  OpenMessageLine(e, true);
  ShowEditorMessage(e, message);
  WaitForEscape(e);
}

class WindowTextView final : public TextView {
 public:
  void OutOfSpace(Engine& e) override { ShowUntilEscape(e, "ERROR: Out of space"); }
  void LineTooLong(Engine& e) override { ShowUntilEscape(e, "Line too long - CR inserted"); }

  void SpaceLow(Engine& e, TextPos remaining) override {
    ScopedValue<bool> drawing(e.display.ScreenOutput, true);
    OpenMessageLine(e, false);
    ShowEditorMessage(e, "WARNING: ");
    PrintNumber(ConsoleOf(e), remaining, 0);
    ConsoleText(ConsoleOf(e), " byte(s) left");
    e.line.MessageShown = true;
  }

  void LineFull(Engine& e) override { RingBell(ConsoleOf(e)); }

  void CursorColumnMoved(Engine& e) override { KeepColumnVisible(e, e.line.CursorIndex); }
  void CursorLineMoved(Engine& e) override { KeepLineVisible(e); }

  // The cursor row is drawn unless a scroll has already put this line there and the row does not
  // wait in the redraw; for the next load it counts as stale again.
  bool LineLoaded(Engine& e) override {
    KeepColumnVisible(e, e.line.CursorIndex);
    const bool draw =
        e.window.CursorRowStale || e.window.FirstPendingRow <= e.window.CursorWindowRow;
    e.window.CursorRowStale = true;
    return draw;
  }

  void LineChanged(Engine& e) override { DrawCursorLine(e); }
  void LineChangedFromCursor(Engine& e) override {
    PutCursor(e);
    DrawCursorLineFromCursor(e);
  }
  void TextChanged(Engine& e) override { RedrawWindow(e); }

  void LineBroken(Engine& e, int row, int column) override {
    PlaceCursor(ConsoleOf(e), row, column);
    SelectColour(e.display, kTextColour);
    OpenWindowRow(e, row);
    // The cursor row still shows the line as LineBuffer held it, tail included, and a row the
    // cursor leaves is never drawn again: draw the line as it now ends, from the text.
    DrawTextRow(e, e.pos.CurrentLine, e.window.CursorWindowRow);
  }

  void LinesJoined(Engine& e) override {
    SelectColour(e.display, kTextColour);
    DeleteWindowRow(e, e.window.CursorWindowRow);
    DrawWindowRow(e, e.display.WindowRows);
  }
};

}  // namespace

TextView& TextDisplay() {
  static WindowTextView display;
  return display;
}

void RedrawAtNewSize(Engine& e) {
  Screen& screen = e.machine->screen;
  const int old_columns = e.display.fitted_columns;
  if (!FollowScreenSize(e) || !e.store.in_run) return;
  const int cursor_row = screen.cursor_row(), cursor_column = screen.cursor_column();
  const bool status_line = e.window.StatusDrawn;  // else a prompt or a message holds the row
  ScopedValue<bool> drawing(e.display.ScreenOutput, true);
  ScopedValue<int> colour(e.display.colour_entry);
  const EditorControl& c = e.control;
  if (!status_line) {
    // The status row's new columns as a prompt's row is blanked, in the text colour.
    for (int column = std::max(old_columns - c.WindowLeft, 0); column <= e.display.WindowColumns;
         ++column)
      screen.SetCell(c.WindowTop, c.WindowLeft + column,
                     Cell{' ', PaletteAttribute(e.display, kTextColour)});
  }
  FinishRefresh(e);
  DrawCursorRow(e);
  if (status_line) {
    e.window.StatusDrawn = false;
    UpdateStatus(e);
    if (e.window.prefix_width > 0) ShowPrefixKeys(ConsoleOf(e), e.keys, e.window);
    PutCursor(e);
  } else {
    screen.SetCursor(std::min(cursor_row, screen.rows() - 1),
                     std::min(cursor_column, screen.columns() - 1));
  }
}

}  // namespace corvane
