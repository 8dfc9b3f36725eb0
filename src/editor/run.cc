// RunEditor: one editing turn of the host, from entering the engine to the key that ends it.
#include "editor/run.h"

#include <algorithm>
#include <cstring>

#include "editor/dispatch.h"
#include "editor/prompts.h"
#include "editor/status_line.h"
#include "editor/text_buffer.h"
#include "editor/text_bytes.h"
#include "editor/undo.h"
#include "editor/window.h"
#include "platform/ending_signals.h"
#include "platform/machine.h"

namespace corvane {

namespace {

// Ends the run: the window and status line finished, the line stored back, the appended CR
// removed and the cursor's offset recorded. Storing the line can run out of space; then the
// run goes on (AbandonCommand propagates to the caller, which re-enters the edit loop).
void LeaveRun(Engine& e) {
  FinishRefresh(e);
  UpdateStatus(e);
  StoreLine(e);
  EndUndoRun(e);
  EndRunDisplay(e);
  const TextPos cursor = CursorTextPosition(e.pos, e.line);
  {
    HoldEndingSignals hold;  // the text ends as in a run, or as outside one, never between
    e.store.text_end -= 1;
    e.store.text[e.store.text_end] = kCtrlZ;
    e.store.in_run = false;
  }
  e.control.CursorOffset = static_cast<std::uint16_t>(std::min(cursor, e.store.text_end));
}

// Begins a run: the text ends with a CR, and a LF sentinel stands behind it.
void EnterRun(Engine& e) {
  {
    HoldEndingSignals hold;
    e.store.text[e.store.text_end] = kCR;
    e.store.text[e.store.text_end + 1] = kLF;
    e.store.text_end += 1;
    e.store.in_run = true;
  }
  e.keys.delimiters = DelimiterSet();
  StartUndoRun(e);
}

}  // namespace

void RedrawEditor(EditorControl& control) {
  EngineEntry entry(control);
  Engine& e = entry.engine();
  // The keys that ended the last run stay shown on the status row, as they were.
  const bool prefix_shown = e.window.prefix_width > 0;
  FollowScreenSize(e);
  EnterRun(e);
  BeginRunDisplay(e);
  RedrawWindow(e);
  e.window.StatusDrawn = false;
  GotoTextPosition(e, e.control.CursorOffset);
  FinishRefresh(e);
  UpdateStatus(e);
  if (prefix_shown) ShowPrefixKeys(ConsoleOf(e), e.keys, e.window);
  LeaveRun(e);
}

EditorExitCode RunEditor(EditorControl& control, std::string_view keys) {
  EngineEntry entry(control);
  Engine& e = entry.engine();
  // While the run lasts, a terminal too small for the screen lets the keys through that leave
  // the editor, so the user can always end it.
  const SmallTerminalKeysScope exit_keys(e.machine->screen, SmallTerminalKeys::kExitKeys);
  if (!keys.empty())
    std::memcpy(e.control.KeyQueue, keys.data(), std::min<std::size_t>(keys.size(), 255));
  EnterRun(e);

  if (!(e.control.ModeFlags & mode::kResumeRun)) {
    BeginRunDisplay(e);
    RedrawWindow(e);
    e.window.StatusDrawn = false;
    GotoTextPosition(e, e.control.CursorOffset);
    // Back from ^K^S: the cursor's column too, also beyond the end of its line.
    if (e.go_on_index >= 0 && e.go_on_offset == e.control.CursorOffset) {
      e.line.CursorIndex = e.go_on_index;
      KeepColumnVisible(e, e.line.CursorIndex);
    }
    e.go_on_index = -1;
    if (e.control.ModeFlags & mode::kFirstErrorOnEntry) {
      try {
        kCommandTable[command::kNextError].handler(e);
      } catch (const AbandonCommand&) {
        // "*** No Errors Found" abandons NextError; the run goes on in the edit loop.
      }
    }
  }
  if (e.file.pending_message) {
    // A notice about the file or a refused save, until the next key.
    OpenMessageLine(e, false);
    ShowEditorMessage(e, e.file.pending_message);
    e.file.pending_message = nullptr;
    e.line.MessageShown = true;
  }
  for (;;) {
    try {
      EditLoop(e);
    } catch (const EndRun& end) {
      try {
        LeaveRun(e);
        return end.code;
      } catch (const AbandonCommand&) {
        // The line could not be stored: the user goes on editing.
      }
    }
  }
}

}  // namespace corvane
