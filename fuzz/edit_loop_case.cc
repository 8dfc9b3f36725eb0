// A text and a stream of keys through the edit loop. The input: one byte choosing the modes and
// the buffer's size, two bytes (little-endian) giving the text's length within what follows,
// the text (loaded from a file, as the shell does), then the keys: a byte below 80h is what a
// terminal sends for it, a byte from 80h picks a key of the PC's extended keys. A turn ended by
// an exit key is followed by the next one, as in the shell; ExitEditor and ^K^S save, in the
// file's kind (DOS or Linux lines, PC or UTF-8 characters). Whenever the engine waits for a key
// (in the loop or in a prompt) its state is checked.
#include <algorithm>
#include <array>
#include <climits>
#include <string>
#include <string_view>

#include "editor/control.h"
#include "editor/engine.h"
#include "editor/host.h"
#include "editor/run.h"
#include "editor/text_buffer.h"
#include "editor/text_file.h"
#include "fuzz/cases.h"
#include "fuzz/sandbox.h"
#include "shell/shell.h"
#include "terminal/key_decoder.h"

namespace corvane::fuzz {

namespace {

constexpr std::uint8_t kCR = 0x0D, kLF = 0x0A, kCtrlZ = 0x1A;
constexpr std::size_t kMaxKeys = 4000;
// Pauses in a row without a key left to type after which the session is over: the program is
// waiting for the user in a loop of its own (the blinking question of a replace).
constexpr int kIdlePausesAfterLastKey = 1000;

// Scan codes of the extended keys (character 00h): F1-F10 alone, with Shift, Ctrl and Alt;
// F11 and F12 in the same four forms; the grey keys alone, with Ctrl and with Alt; Alt with
// the letters and the digit row; Shift-Tab; and 00h, the word of Ctrl-Break.
constexpr std::uint8_t kExtendedScans[] = {
    0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44,              // F1-F10
    0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D,              // Shift
    0x5E, 0x5F, 0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67,              // Ctrl
    0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71,              // Alt
    0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C,                          // F11, F12
    0x48, 0x50, 0x4B, 0x4D, 0x47, 0x4F, 0x49, 0x51, 0x52, 0x53,              // Up ... Del
    0x8D, 0x91, 0x73, 0x74, 0x77, 0x75, 0x84, 0x76, 0x92, 0x93,              // Ctrl
    0x98, 0xA0, 0x9B, 0x9D, 0x97, 0x9F, 0x99, 0xA1, 0xA2, 0xA3,              // Alt
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19,              // Alt-Q ... Alt-P
    0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26,                    // Alt-A ... Alt-L
    0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32,                                // Alt-Z ... Alt-M
    0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F, 0x80, 0x81, 0x82, 0x83,  // Alt-1 ... Alt-=
    0x0F, 0x00,
};

// The mode flags a session may start with: insert, auto-indent, tab mode, in combinations.
constexpr std::uint16_t kModeChoices[] = {mode::kInsertMode | mode::kTabMode,
                                          0,
                                          mode::kInsertMode,
                                          mode::kInsertMode | mode::kAutoIndent | mode::kTabMode,
                                          mode::kAutoIndent,
                                          mode::kTabMode,
                                          mode::kInsertMode | mode::kAutoIndent,
                                          mode::kAutoIndent | mode::kTabMode};

// Buffer sizes a session may get: the host's, and small ones whose text capacity the input can
// fill, so that the paths of a nearly full and a full text are reached.
constexpr std::uint16_t kBufferChoices[] = {64000, kWorkAreaSize + 1 + 600,
                                            kWorkAreaSize + 1 + 2000, kWorkAreaSize + 1 + 150};

std::uint16_t KeyWord(std::uint8_t byte) {
  if (byte >= 0x80) {
    constexpr std::size_t count = sizeof kExtendedScans;
    return static_cast<std::uint16_t>(kExtendedScans[(byte - 0x80) % count] << 8);
  }
  const char terminal_byte = static_cast<char>(byte);
  const DecodedKey decoded = DecodeKey(std::string_view(&terminal_byte, 1), INT_MAX);
  return decoded.status == DecodedKey::Status::kKey ? decoded.key : byte;
}

// A broken invariant, thrown from the wait where it was seen.
struct Broken {
  std::string what;
};

std::string Position(const char* name, TextPos value, TextPos end) {
  return std::string(name) + " at " + std::to_string(value) + " beyond the text end " +
         std::to_string(end);
}

// A byte as the window shows it.
std::uint8_t Shown(std::uint8_t byte) {
  if (byte == 0xFF) return 0x01;
  return byte < 0x20 ? static_cast<std::uint8_t>(byte + 0x40) : byte;
}

// The characters of a window row as the text or the held line has them.
std::string ExpectedRow(const Engine& e, TextPos line, bool beyond_end) {
  const int width = e.display.WindowColumns + 1;
  std::string row;
  int column = 0;
  auto put = [&](std::uint8_t ch) {
    if (column >= e.window.ScrollColumn && static_cast<int>(row.size()) < width)
      row.push_back(static_cast<char>(ch));
    ++column;
  };
  if (beyond_end) {
  } else if (e.line.LineHeld && line == e.pos.CurrentLine) {
    const int last = std::max(LastNonBlank(e.line), e.line.CursorIndex);
    for (int index = 0; index <= last && index < kLineBufferSize; ++index) {
      const std::uint8_t byte = e.line.LineBuffer[index];
      put(byte == kFiller || byte == '\t' ? ' ' : Shown(byte));
    }
  } else {
    for (TextPos p = line; p < e.store.text_end; ++p) {
      const std::uint8_t byte = e.store.text[p];
      if (byte == kCR || byte == kLF) break;
      if (byte == '\t') {
        do put(' ');
        while (column % 8 != 0);
      } else {
        put(Shown(byte));
      }
    }
  }
  row.resize(static_cast<std::size_t>(width), ' ');
  return row;
}

// Bytes whose handling leaves the window behind the text by design: a NUL (taken for a TAB
// filler, so typing beside it shifts the line without redrawing it), a CR without its LF (the
// bytes behind it stay hidden, and deleting such a line removes the CR and one of them, not the
// line), and a CR or LF typed into a line with ^P (stored, it breaks the line in the text while
// the window still shows one). Once a session has had one, its window is not compared any more.
bool OddBytes(const Engine& e) {
  for (TextPos p = 0; p < e.store.text_end; ++p) {
    if (e.store.text[p] == 0) return true;
    if (e.store.text[p] == kCR && p + 1 < e.store.text_end && e.store.text[p + 1] != kLF)
      return true;
  }
  if (!e.line.LineHeld) return false;
  for (int index = 0; index < kLineBufferSize; ++index) {
    const std::uint8_t byte = e.line.LineBuffer[index];
    if (byte == kCR || byte == kLF) return true;
    if (byte == kFiller && (index == 0 || (e.line.LineBuffer[index - 1] != '\t' &&
                                           e.line.LineBuffer[index - 1] != kFiller)))
      return true;
  }
  return false;
}

// While the edit loop waits for a key (the status line is up), every text row of the window
// shows its line: nothing is stale.
void CheckWindow(const Engine& e, const Screen& screen, bool& odd_bytes_seen) {
  odd_bytes_seen = odd_bytes_seen || OddBytes(e);
  const std::string status = corvane::testing::RowText(screen, e.control.WindowTop);
  if (odd_bytes_seen || e.line.MessageShown || status.compare(6, 5, "Line ") != 0) return;
  TextPos line = e.pos.WindowTopLine;
  bool beyond_end = false;
  for (int r = 1; r <= e.display.WindowRows; ++r) {
    const std::string expected = ExpectedRow(e, line, beyond_end);
    std::string shown;
    for (int c = 0; c <= e.display.WindowColumns; ++c)
      shown.push_back(
          static_cast<char>(screen.cell(e.control.WindowTop + r, e.control.WindowLeft + c).ch));
    if (shown != expected)
      throw Broken{"window row " + std::to_string(r) + " shows \"" + shown + "\" for \"" +
                   expected + "\""};
    while (line < e.store.text_end && e.store.text[line] != kLF) ++line;
    if (line + 1 >= e.store.text_end) beyond_end = true;
    ++line;
  }
}

// The engine's state while a turn waits for a key.
void CheckRunningEngine(const Engine& e, const Screen& screen, bool& odd_bytes_seen) {
  if (!e.store.in_run) throw Broken{"a wait for a key outside a run"};
  if (e.store.text_end < 1 || e.store.text_end > e.store.largest_text_end + 1u)
    throw Broken{"text length " + std::to_string(e.store.text_end) + " beyond the capacity"};
  if (e.store.text[e.store.text_end - 1] != kCR)
    throw Broken{"the text does not end with the appended CR"};
  if (e.store.text[e.store.text_end] != kLF) throw Broken{"the LF sentinel is gone"};
  // A position may stand in the held line, which is longer or shorter than its loaded bytes:
  // the end that counts is the end the text would have with the line stored.
  TextPos end = e.store.text_end;
  if (e.line.LineHeld) {
    TextPos content = 0;
    for (int index = 0; index <= LastNonBlank(e.line); ++index)
      if (e.line.LineBuffer[index] != kFiller) ++content;
    end = std::max(end, e.store.text_end - static_cast<TextPos>(e.line.LoadedLength) + content + 1);
  }
  for (const TextPos* position : TrackedMembers(e))
    if (*position > end) throw Broken{Position("a tracked position", *position, end)};
  // The place markers are left out: storing a line that grew moves a marker inside it by the
  // growth whatever its column, so one can drift past the end; going to it stops at the end.
  if (e.pos.CurrentLine >= e.store.text_end ||
      (e.pos.CurrentLine > 0 && e.store.text[e.pos.CurrentLine - 1] != kLF))
    throw Broken{"the current line does not start a line"};
  if (e.pos.WindowTopLine > e.pos.CurrentLine ||
      (e.pos.WindowTopLine > 0 && e.store.text[e.pos.WindowTopLine - 1] != kLF))
    throw Broken{"the window's top line does not start a line at or above the cursor"};
  if (e.line.CursorIndex < 0 || e.line.CursorIndex > kLineContentMax)
    throw Broken{"cursor index " + std::to_string(e.line.CursorIndex)};
  if (screen.cursor_row() < 0 || screen.cursor_row() >= screen.rows() ||
      screen.cursor_column() < 0 || screen.cursor_column() >= screen.columns())
    throw Broken{"the cursor is off the screen"};
  // Every cell of the screen is in one of the editor's four attributes, or not drawn yet (a
  // message can wait for Esc before the cursor's row is drawn).
  for (int row = 0; row < screen.rows(); ++row)
    for (int column = 0; column < screen.columns(); ++column) {
      const std::uint8_t attr = screen.cell(row, column).attr;
      if (attr != e.display.palette[0] && attr != e.display.palette[1] &&
          attr != e.display.palette[2] && attr != e.display.palette[3] && attr != Cell{}.attr)
        throw Broken{"a cell in attribute " + std::to_string(attr) + " at row " +
                     std::to_string(row) + ", column " + std::to_string(column)};
    }
  CheckWindow(e, screen, odd_bytes_seen);
}

// The host's record after a turn.
void CheckEndedTurn(const EditorControl& control) {
  if (control.TextLength > control.TextCapacity) throw Broken{"text beyond the capacity"};
  if (control.Text[control.TextLength] != kCtrlZ) throw Broken{"no Ctrl-Z end byte after a turn"};
  if (control.CursorOffset > control.TextLength) throw Broken{"cursor offset beyond the text"};
  if ((control.ModeFlags & mode::kBlockShown) &&
      (control.BlockBegin > control.TextLength || control.BlockEnd > control.TextLength))
    throw Broken{"a shown block beyond the text"};
}

void Session(SandboxMachine& sandbox, EditorControl& control, std::string_view input) {
  const auto choice = static_cast<std::uint8_t>(input[0]);
  const std::uint16_t mode_flags = kModeChoices[choice % 8];
  const std::uint16_t buffer_size = kBufferChoices[(choice >> 3) % 4];
  std::size_t length = static_cast<std::uint8_t>(input[1]) |
                       static_cast<std::size_t>(static_cast<std::uint8_t>(input[2])) << 8;
  input.remove_prefix(3);
  length %= input.size() + 1;
  const std::string file = SandboxPath() + "/prog.bas";
  if (!WriteHostFile(file, input.substr(0, length))) throw Broken{"cannot write the input file"};
  const std::string_view keys = input.substr(length);

  const ColourSettings colours{
      {0x0F, 0x07, 0x70, 0x70}, {0x0F, 0x07, 0x70, 0x70}, {0x1F, 0x0E, 0x71, 0x04}};
  if (InitEditor(control, sandbox.machine, buffer_size, 1, 1, 80, 25, true, mode_flags, ".BAS",
                 kExitKeyTable, nullptr, colours) != 0)
    throw Broken{"InitEditor failed"};
  // A text beyond the capacity does not load (the shell ends there); the session is over.
  if (LoadTextFile(control, "PROG") != 0) return;
  // The user types the next key whenever the program waits: for a key, or in a pause (as a
  // typist goes on typing while a question blinks or a message waits).
  std::size_t next_key = 0;
  const std::size_t key_count = std::min(keys.size(), kMaxKeys);
  int idle_pauses = 0;
  bool odd_bytes_seen = false;
  sandbox.frontend.on_wait = [&](const Screen& screen, int wait_ms) {
    if (wait_ms < 0) CheckRunningEngine(*LastEnteredEngine(), screen, odd_bytes_seen);
    if (next_key == key_count) {
      // Out of keys: a wait for one ends the session (the script is empty), and so does a
      // program that keeps pausing for one.
      if (wait_ms >= 0 && ++idle_pauses > kIdlePausesAfterLastKey)
        throw corvane::testing::ScriptExhausted();
      return;
    }
    const std::uint16_t key = KeyWord(static_cast<std::uint8_t>(keys[next_key++]));
    if (wait_ms < 0)
      sandbox.frontend.Keys({key});
    else
      sandbox.machine.keyboard.Push(key);
  };
  // After ^K^S the next turn goes on where the last one was, as in the shell.
  bool keep_view = false;
  for (;;) {
    if (!keep_view) ResetEditorView(control);
    const EditorExitCode code = RunEditor(control, "");
    keep_view = code == kSaveAndGoOn;
    CheckEndedTurn(control);
    if (code == -1 || code == kSaveAndGoOn) {
      if (SaveTextFile(control, true) != 0) throw Broken{"the save failed"};
      bool found = false;
      // The text in its file's form: in UTF-8 from a UTF-8 text, a DOS text and a Ctrl-Z.
      const TextFileKind kind = TextFileKindOf(control);
      std::string saved(reinterpret_cast<const char*>(control.Text), control.TextLength);
      if (kind.charset == Charset::kUtf8) {
        std::string utf8(saved.size() * 3, '\0');
        std::size_t consumed = 0;
        utf8.resize(EncodeUtf8(control.Text, saved.size(),
                               reinterpret_cast<std::uint8_t*>(utf8.data()), utf8.size(),
                               consumed));
        saved = utf8;
      }
      if (kind.line_ends == LineEnds::kDos) saved += static_cast<char>(kCtrlZ);
      if (ReadHostFile(file, found) != saved)
        throw Broken{"the saved file is not the text in its file's form"};
    }
  }
}

}  // namespace

std::string EditLoopCase(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return {};
  SandboxMachine sandbox;
  EditorControl control{};
  std::string error;
  try {
    Session(sandbox, control, std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const corvane::testing::ScriptExhausted&) {
    // The keys ran out: the session is over.
  } catch (const Broken& broken) {
    error = broken.what;
  }
  sandbox.frontend.on_wait = nullptr;
  if (control.Buffer) ReleaseEditor(control);
  return error;
}

}  // namespace corvane::fuzz
