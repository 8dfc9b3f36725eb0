// The text buffer's reports: the text model draws nothing and shows no message itself. It tells
// the view it is given (Engine::view) what happened, and the view shows it: the editor's display
// (text_display) in the window and on the status row, a test by recording the reports.
#pragma once

#include "editor/engine.h"

namespace corvane {

class TextView {
 public:
  // Messages that wait for Esc: a growth found no room (the text is as it was, and the command
  // is abandoned after), and a line too long for LineBuffer that is about to be broken.
  virtual void OutOfSpace(Engine& e) = 0;
  virtual void LineTooLong(Engine& e) = 0;
  // A growth left fewer than 500 bytes; the warning stays until the next key.
  virtual void SpaceLow(Engine& e, TextPos remaining) = 0;
  // A character was not typed: the line is full.
  virtual void LineFull(Engine& e) = 0;
  // The cursor went to CursorIndex in its line, and to the line CurrentLine.
  virtual void CursorColumnMoved(Engine& e) = 0;
  virtual void CursorLineMoved(Engine& e) = 0;
  // LineBuffer holds CurrentLine afresh; gives true when the cursor row must be drawn from it.
  virtual bool LineLoaded(Engine& e) = 0;
  // LineBuffer changed: all of it, or from the cursor's column on.
  virtual void LineChanged(Engine& e) = 0;
  virtual void LineChangedFromCursor(Engine& e) = 0;
  // Lines other than the cursor's changed: every row is to be shown again.
  virtual void TextChanged(Engine& e) = 0;
  // The cursor's line was broken in two: the part behind the break takes window row row, the
  // cursor goes to window column column.
  virtual void LineBroken(Engine& e, int row, int column) = 0;
  // The line behind the cursor's line was joined to it.
  virtual void LinesJoined(Engine& e) = 0;

 protected:
  TextView() = default;
  ~TextView() = default;
  TextView(const TextView&) = default;
  TextView& operator=(const TextView&) = default;
};

}  // namespace corvane
