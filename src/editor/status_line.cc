// The status line: the file name, Line and Col, the mode words, updated field by field and
// giving way to a pending key; and the keys of an unfinished sequence at its start.
#include "editor/status_line.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "editor/key_input.h"
#include "editor/text_bytes.h"
#include "editor/video.h"
#include "editor/window.h"
#include "platform/console.h"
#include "platform/cp437.h"

namespace corvane {

namespace {

constexpr int kLinesPerKeyCheck = 256;

// Status line columns and the window widths (WindowColumns) a field needs.
constexpr int kLineLabelColumn = 6, kLineNumberColumn = 11, kLineNumberWidth = 5;
constexpr int kColLabelColumn = 16, kColNumberColumn = 20, kColNumberWidth = 3;
constexpr int kInsertColumn = 24, kIndentColumn = 31, kTabColumn = 38, kFileNameColumn = 42;
constexpr int kIndentMinColumns = 36, kTabMinColumns = 40, kFileNameMinColumns = 55;

// The drive and the part after the last backslash of the file name, upper case (C:PROG.BAS),
// then the file's kind where it is not a DOS file of PC characters that may be written. The
// kind always shows: a name too long for both is cut.
void WriteStatusFileName(Engine& e) {
  const char* name = e.control.FileName;
  if (!name) return;
  const std::string_view full(name, strnlen(name, kFileNameSize));
  const std::size_t drive = std::min<std::size_t>(2, full.size());
  const std::size_t slash = full.find_last_of('\\');
  const std::size_t base = std::max(slash == std::string_view::npos ? drive : slash + 1, drive);
  char kind[24] = {};
  std::size_t kind_length = 0;
  const auto add = [&](std::string_view word) {
    std::memcpy(kind + kind_length, word.data(), word.size());
    kind_length += word.size();
  };
  if (e.file.line_ends == LineEnds::kLinux) add(" Linux");
  if (e.file.charset == Charset::kUtf8) add(" UTF-8");
  if (e.file.read_only) add(" Read-only");
  std::size_t shown = drive + (full.size() - base);
  if (kind_length > 0) {
    const int room = e.display.WindowColumns + 1 - kFileNameColumn - static_cast<int>(kind_length);
    shown = std::min(shown, static_cast<std::size_t>(std::max(room, 0)));
  }
  for (std::size_t i = 0; i < shown; ++i)
    ConsoleChar(
        ConsoleOf(e),
        AsciiUpper(static_cast<std::uint8_t>(i < drive ? full[i] : full[base + i - drive])));
  ConsoleText(ConsoleOf(e), std::string_view(kind, kind_length));
}

void WriteStatusFrame(Engine& e) {
  const int columns = e.display.WindowColumns;
  const std::uint16_t modes = e.control.ModeFlags;
  PlaceCursor(ConsoleOf(e), 0, 0);
  ClearRow(e, 0);
  if (columns >= kFileNameMinColumns) {
    PlaceCursor(ConsoleOf(e), 0, kFileNameColumn);
    WriteStatusFileName(e);
  }
  PlaceCursor(ConsoleOf(e), 0, kLineLabelColumn);
  ConsoleText(ConsoleOf(e), "Line ");
  PlaceCursor(ConsoleOf(e), 0, kColLabelColumn);
  ConsoleText(ConsoleOf(e), "Col ");
  if (modes & mode::kInsertMode) {
    PlaceCursor(ConsoleOf(e), 0, kInsertColumn);
    ConsoleText(ConsoleOf(e), "Insert");
  }
  if ((modes & mode::kAutoIndent) && columns >= kIndentMinColumns) {
    PlaceCursor(ConsoleOf(e), 0, kIndentColumn);
    ConsoleText(ConsoleOf(e), "Indent");
  }
  if ((modes & mode::kTabMode) && columns >= kTabMinColumns) {
    PlaceCursor(ConsoleOf(e), 0, kTabColumn);
    ConsoleText(ConsoleOf(e), "Tab");
  }
}

// Counts the lines above CurrentLine, giving way to a pending key every 256 lines.
bool CountLineNumber(Engine& e, std::uint32_t& number) {
  std::uint32_t count = 0;
  const std::uint8_t* p = e.store.text;
  const std::uint8_t* const end = e.store.text + e.pos.CurrentLine;
  while (p < end) {
    const auto* lf =
        static_cast<const std::uint8_t*>(std::memchr(p, kLF, static_cast<std::size_t>(end - p)));
    if (!lf) break;
    p = lf + 1;
    if (++count % kLinesPerKeyCheck == 0 && KeyPending(e)) return false;
  }
  number = count + 1;
  return true;
}

}  // namespace

void UpdateStatus(Engine& e) {
  if (KeyPending(e)) return;
  SelectColour(e.display, kStatusColour);
  if (!e.window.StatusDrawn) {
    e.window.StatusDrawn = true;
    e.window.shown_column = -1;
    e.window.shown_line_valid = false;
    WriteStatusFrame(e);
  }
  const int column = e.window.ScrollColumn + e.window.CursorWindowColumn + 1;
  if (column != e.window.shown_column) {
    PlaceCursor(ConsoleOf(e), 0, kColNumberColumn);
    PrintNumberField(ConsoleOf(e), static_cast<std::uint32_t>(column), kColNumberWidth);
    e.window.shown_column = column;
  }
  if (!e.window.shown_line_valid || e.pos.CurrentLine != e.window.shown_line) {
    PutCursor(e);
    if (KeyPending(e)) return;
    std::uint32_t number = 0;
    if (!CountLineNumber(e, number)) return;
    PlaceCursor(ConsoleOf(e), 0, kLineNumberColumn);
    PrintNumberField(ConsoleOf(e), number, kLineNumberWidth);
    e.window.shown_line = e.pos.CurrentLine;
    e.window.shown_line_valid = true;
  }
  PutCursor(e);
}

void ShowPrefixKeys(ConsoleWriter console, const KeyState& keys, WindowState& window) {
  if (!console.display.ScreenOutput) return;
  PlaceCursor(console, 0, 0);
  SelectColour(console.display, kTextColour);
  for (int i = 0; i < keys.key_count; ++i) ConsoleText(console, EchoText(keys.key_sequence[i]));
  window.prefix_width = 2 * keys.key_count;
}

void BlankPrefixKeys(ConsoleWriter console, WindowState& window) {
  PlaceCursor(console, 0, 0);
  SelectColour(console.display, kStatusColour);
  for (int i = 0; i < window.prefix_width; ++i) ConsoleChar(console, ' ');
  window.prefix_width = 0;
}

}  // namespace corvane
