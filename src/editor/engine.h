// The engine's work area: the editing state that lives at the front of the editor buffer,
// before the text. Every engine entry copies the host's record in and copies it back on return.
//
// Text positions are offsets from the start of the text (the host's form); inside a run the
// text ends with the appended CR and the byte at text_end is the LF sentinel.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "editor/control.h"
#include "editor/text_file.h"
#include "platform/console.h"
#include "platform/screen.h"

namespace corvane {

class Machine;
class TextView;
struct UndoHistory;

// The work area occupies the buffer's first kWorkAreaSize bytes; the text starts behind it.
constexpr std::size_t kWorkAreaSize = 4131;
// Space a run may need beyond TextCapacity: the appended CR and its LF sentinel.
constexpr std::size_t kBufferSlack = 15;

using TextPos = std::uint32_t;

// LineBuffer: one byte per screen column; indexes 0..247 hold content, 248 and 249 are blank.
constexpr int kLineBufferSize = 250;
constexpr int kLineContentMax = 248;
constexpr std::uint8_t kFiller = 0x00;  // follows a TAB up to the next tab stop

// The line-block marks while a line is held: an index, or before / after this line.
constexpr int kBeforeLine = -1;
constexpr int kAfterLine = 1000;

// A prompt string: a maximum length, a length and the characters (with room for a NUL).
struct PromptString {
  std::uint8_t max_length = 0;
  std::uint8_t length = 0;
  char chars[65] = {};
};

// The strings a prompt was last answered with, newest first, for Up and Down in the prompt.
constexpr int kPromptHistorySize = 16;
constexpr int kPromptHistoryLength = 30;  // the longest string kept (FindField, ReplaceField)
struct PromptHistory {
  struct Entry {
    std::uint8_t length = 0;
    char chars[kPromptHistoryLength] = {};
  };
  Entry entries[kPromptHistorySize] = {};
  int count = 0;
};

// A command that cannot go on: control returns to the top of the edit loop.
struct AbandonCommand {};

// Gives a piece of the engine's state a value for the length of a scope and puts back the value
// it had however the scope is left: at its end, by an abandoned command or by the end of the run.
template <typename T>
class ScopedValue {
 public:
  explicit ScopedValue(T& place) : place_(place), saved_(place) {}
  ScopedValue(T& place, T value) : place_(place), saved_(place) { place_ = value; }
  ~ScopedValue() { place_ = saved_; }
  ScopedValue(const ScopedValue&) = delete;
  ScopedValue& operator=(const ScopedValue&) = delete;

 private:
  T& place_;
  T saved_;
};
// The end of a run with an exit code (-1 for ExitEditor, else the exit key's index).
struct EndRun {
  EditorExitCode code;
};

// ---- Text and positions ----

// The text in the buffer.
struct TextStore {
  std::uint8_t* text = nullptr;  // start of the text (control.Text)
  TextPos text_end = 0;          // bytes in the text; the sentinel / end byte stands here
  TextPos largest_text_end = 0;  // TextCapacity
  bool in_run = false;           // a run is on: the text carries its appended CR
  // A replace-all without questions may park the rest of the text at the top of the buffer
  // (text_buffer.h, ParkTextRest): text_end and largest_text_end then describe the part
  // before the gap, and the rest lies at text[parked_from] up to its end byte at
  // text[parked_end], where largest_text_end stood.
  bool text_parked = false;
  TextPos parked_from = 0, parked_end = 0;
};

// The loaded file's kind (text_file.h), which its saves and block files follow. In a Linux
// text a line ends in LF alone, and a line only visited is not stored back.
struct FileKind {
  LineEnds line_ends = LineEnds::kDos;
  Charset charset = Charset::kPc;
  bool byte_order_mark = false;  // a UTF-8 text's file starts with one (text_file.h)
  CharsetChoice charset_choice = CharsetChoice::kDetect;
  bool read_only = false;  // the file may be read but not written: saves are refused
  // A message for the status row when the next run starts (a notice about the file, a refused
  // save), or nullptr.
  const char* pending_message = nullptr;
};

// A place in the text: the start of its line and the cursor's index in it.
struct Position {
  TextPos line = 0;
  int index = 0;
};
// PositionHistory: where the cursor was before the last two commands that moved it far.
struct PositionHistory {
  Position previous, earlier;
};

// The tracked positions: every ChangeText moves them.
struct TrackedPositions {
  TextPos BlockBegin = 0, BlockEnd = 0;
  TextPos PlaceMarkers[4] = {};
  TextPos WindowTopLine = 0;
  TextPos CurrentLine = 0;
  PositionHistory history;
  TextPos SearchRangeEnd = 0, SearchRangeStart = 0;
  // The search: where the next attempt starts (after a match, its first byte) and the end of
  // that match. Tracked as well, so that a line broken or stored while a match is shown keeps
  // them on their bytes.
  TextPos SearchPosition = 0, match_end = 0;
};

// ---- The current line ----
struct HeldLine {
  std::uint8_t LineBuffer[kLineBufferSize + 2] = {};  // followed by a fixed CR LF
  int CursorIndex = 0;
  int LoadedLength = 1;
  bool loaded_with_cr = true;  // a CR ended the held line (its LoadedLength counts it)
  bool LineHeld = false;
  bool MessageShown = false;
  int LineBlockBegin = kBeforeLine, LineBlockEnd = kBeforeLine;
  bool BeginInLine = false, EndInLine = false;
};

// ---- Display ----

// The screen as the video set-up chose it: mode, palette, the console window, the text window.
struct DisplaySetup {
  std::uint8_t video_mode = 3;
  int screen_columns = 80;  // 40 in the video modes 0 and 1
  Palette palette{};        // chosen for the video mode
  int colour_entry = 1;     // palette entry in use (1 to 4)
  bool snow_check = false;
  ConsoleWindow console_window{};
  ConsoleWindow saved_console_window{};
  int WindowColumns = 79;  // the window is WindowColumns + 1 wide
  int WindowRows = 24;     // text rows 1..WindowRows below the status row
  Cell row_image[Screen::kMaxColumns] = {};
  // The screen size the window and the console window were last fitted to; a window that
  // filled that screen fills the screen's new size.
  int fitted_columns = 0, fitted_rows = 0;
  bool ScreenOutput = true;  // off: the cursor and the colour stay, nothing is drawn
};

// What the window shows and what is left to draw (window.h).
struct WindowState {
  int ScrollColumn = 0;
  int CursorWindowRow = 1;
  int CursorWindowColumn = 0;
  int FirstPendingRow = 1;           // rows from here to WindowRows wait to be drawn
  bool window_stale = false;         // a refresh was deferred: the next one draws every row
  bool cursor_row_deferred = false;  // and the cursor row, whose drawing was left to it
  bool CursorRowStale = true;
  bool StatusDrawn = false;
  int shown_column = -1;
  TextPos shown_line = 0;
  bool shown_line_valid = false;
  int prefix_width = 0;
  bool line_down_running = false;  // the LineDown command scrolls by one row itself
};

// ---- Keyboard ----
struct KeyState {
  int held_scan_code = -1;   // the second byte of an extended key, or -1
  bool key_pasted = false;   // the key read last came from a pasted text
  int last_lock_state = -1;  // not yet known
  std::uint8_t key_sequence[3] = {};
  int key_count = 0;
  const std::uint8_t* delimiters = nullptr;  // the current delimiter set
};

// ---- Prompts ----
struct PromptState {
  PromptString FindField{30};
  PromptString ReplaceField{30};
  PromptString OptionsField{10};
  PromptString FileNameField{64};
  PromptString LineNumberField{5};
  // Search flags of the last Find or FindReplace (kept for FindNext) and the count of matches
  // to take when neither G nor L is given.
  std::uint8_t SearchMode = 0;
  std::uint16_t RepeatCount = 0;
  char path_buffer[kFileNameSize] = {};  // full name of a block file
  PromptHistory find_history, replace_history;
};

// The engine's state, one record per concern; each module resets its own.
struct Engine {
  Machine* machine = nullptr;
  TextView* view = nullptr;     // what the text buffer reports to (text_view.h)
  UndoHistory* undo = nullptr;  // in memory of its own (undo.h); none without memory for it
  // Draws the editor again at the screen's new size (set by InitEditor); the key input calls it
  // when it finds the size changed.
  void (*resize_hook)(Engine& e) = nullptr;
  EditorControl control{};  // the shared part while the engine runs
  EditorSetup setup{};
  VideoSetup video{};

  TextStore store;
  FileKind file;
  TrackedPositions pos;
  HeldLine line;
  DisplaySetup display;
  WindowState window;
  KeyState keys;
  PromptState prompts;

  // ---- Undo and save ----
  // Counts the calls of SetModified: a step of the undo history is a change only when the
  // command or the typing it covers set Modified.
  std::uint32_t change_count = 0;
  // ^K^S: the cursor's column and offset, so that the run after the save comes back to them.
  int go_on_index = -1;
  std::uint16_t go_on_offset = 0;
};

static_assert(sizeof(Engine) <= kWorkAreaSize, "the work area must fit before the text");

// The tracked positions held as single members (PlaceMarkers and the host's error list are
// moved beside them), for the code that moves them all.
template <typename AnyEngine>
requires std::same_as<std::remove_const_t<AnyEngine>, Engine>
inline auto TrackedMembers(AnyEngine& e) {
  auto& p = e.pos;
  return std::array{
      &p.BlockBegin,
      &p.BlockEnd,
      &p.WindowTopLine,
      &p.CurrentLine,
      &p.history.previous.line,
      &p.history.earlier.line,
      &p.SearchRangeEnd,
      &p.SearchRangeStart,
      &p.SearchPosition,
      &p.match_end,
  };
}

inline Engine& EngineOf(const EditorControl& control) {
  return *std::launder(reinterpret_cast<Engine*>(control.Buffer));
}

// Copies the host's record into the work area for the length of one engine entry and back at
// its end; makes this editor the one WriteAt uses.
class EngineEntry {
 public:
  explicit EngineEntry(EditorControl& host);
  ~EngineEntry();
  EngineEntry(const EngineEntry&) = delete;
  EngineEntry& operator=(const EngineEntry&) = delete;
  Engine& engine() { return engine_; }

 private:
  EditorControl& host_;
  Engine& engine_;
};

// The editor last initialised, reset or run (only one exists); used by WriteAt.
Engine* LastEnteredEngine();
void SetLastEnteredEngine(Engine* engine);

}  // namespace corvane
