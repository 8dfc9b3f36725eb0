// The editor's screen and keyboard: video set-up by mode, rows composed in the row image and
// copied into the video memory, lazy and interruptible redraw, scrolling that keeps the cursor
// visible, the status line, messages and prompts on the status row, the console writer, and key
// input from the key queue and the BIOS keyboard.
//
// The video memory here is the machine's cell array, which has no retrace to wait for: rows are
// copied at once whatever SnowCheck says.
#include "editor/display.h"

#include <algorithm>
#include <cstring>

#include "editor/dispatch.h"
#include "editor/text_buffer.h"
#include "platform/cp437.h"
#include "platform/machine.h"
#include "platform/scan_codes.h"

namespace corvane {

namespace {

constexpr std::uint8_t kBell = 0x07, kBackspace = 0x08, kTab = 0x09, kLF = 0x0A, kCR = 0x0D;
constexpr std::uint8_t kEscape = 0x1B, kCtrlBreakByte = 0x03, kCtrlR = 0x12, kCtrlU = 0x15;
constexpr std::uint8_t kKeepMode = 0xFF;
constexpr std::uint8_t kLockBits = 0x70;
constexpr int kNoScanCode = -1;
constexpr int kTabWidth = 8;
constexpr int kLinesPerKeyCheck = 256;

// Status line columns and the window widths (WindowColumns) a field needs.
constexpr int kLineLabelColumn = 6, kLineNumberColumn = 11, kLineNumberWidth = 5;
constexpr int kColLabelColumn = 16, kColNumberColumn = 20, kColNumberWidth = 3;
constexpr int kInsertColumn = 24, kIndentColumn = 31, kTabColumn = 38, kFileNameColumn = 42;
constexpr int kIndentMinColumns = 36, kTabMinColumns = 40, kFileNameMinColumns = 55;

enum class PaletteChoice : std::uint8_t { kMono, kGrey, kColour };
struct VideoModeInfo {
  std::uint8_t mode;
  PaletteChoice palette;
  int columns;
};
// Text mode, palette used in it, screen columns. Other modes are run as mode 3.
constexpr VideoModeInfo kVideoModes[] = {
    {0, PaletteChoice::kGrey, 40},   {1, PaletteChoice::kColour, 40}, {2, PaletteChoice::kGrey, 80},
    {3, PaletteChoice::kColour, 80}, {7, PaletteChoice::kMono, 80},
};
constexpr VideoModeInfo kDefaultVideoMode = kVideoModes[3];

Screen& ScreenOf(Engine& e) { return e.machine->screen; }
std::uint8_t Attribute(const Engine& e, int entry) { return e.palette[entry - 1]; }
std::uint8_t CurrentAttribute(const Engine& e) { return Attribute(e, e.colour_entry); }
bool BlockShown(const Engine& e) { return (e.control.ModeFlags & mode::kBlockShown) != 0; }

// ---- Composing rows ----

int RowWidth(const Engine& e) { return e.WindowColumns + 1; }

void FillRowImage(Engine& e, int from, std::uint8_t attr) {
  for (int column = from; column < RowWidth(e); ++column) e.row_image[column] = Cell{' ', attr};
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
  if (BlockShown(e) && e.BlockBegin <= pos && pos < e.BlockEnd) return Attribute(e, kBlockColour);
  return Attribute(e, kTextColour);
}

// The line-block marks before the line are -1 and after it 1000, below and above every index.
std::uint8_t BlockAttributeAtIndex(const Engine& e, int index) {
  if (BlockShown(e) && e.LineBlockBegin <= index && index < e.LineBlockEnd)
    return Attribute(e, kBlockColour);
  return Attribute(e, kTextColour);
}

bool LineEndsAt(const Engine& e, TextPos pos) {
  return pos >= e.text_end || e.text[pos] == kCR || e.text[pos] == kLF;
}

// The line starting at text position line, from ScrollColumn on, with TABs expanded. The rest
// of the row takes the colour of the line's end, so a block running past the end highlights it.
void ComposeTextRow(Engine& e, TextPos line) {
  const int width = RowWidth(e);
  TextPos pos = line;
  int column = 0;  // of the line
  int out = 0;     // of the row
  while (column < e.ScrollColumn) {
    if (LineEndsAt(e, pos)) {
      FillRowImage(e, 0, BlockAttributeAt(e, pos));
      return;
    }
    if (e.text[pos] == kTab) {
      const int stop = (column / kTabWidth + 1) * kTabWidth;
      const std::uint8_t attr = BlockAttributeAt(e, pos);
      for (int c = e.ScrollColumn; c < stop && out < width; ++c) e.row_image[out++] = {' ', attr};
      column = stop;
    } else {
      ++column;
    }
    ++pos;
  }
  while (out < width) {
    const std::uint8_t attr = BlockAttributeAt(e, pos);
    if (LineEndsAt(e, pos)) {
      FillRowImage(e, out, attr);
      return;
    }
    const std::uint8_t byte = e.text[pos++];
    if (byte == kTab) {
      const int stop = (column / kTabWidth + 1) * kTabWidth;
      for (; column < stop && out < width; ++column) e.row_image[out++] = {' ', attr};
      column = stop;
    } else {
      e.row_image[out++] = ByteCell(e, byte, attr);
      ++column;
    }
  }
}

// LineBuffer from ScrollColumn on, up to max(LastNonBlank, CursorIndex); fillers and TABs show
// as blanks. The rest of the row takes the colour of the index behind the last one drawn.
void ComposeCursorRow(Engine& e) {
  const int last = std::max(LastNonBlank(e), e.CursorIndex);
  for (int out = 0; out < RowWidth(e); ++out) {
    const int index = e.ScrollColumn + out;
    if (index > last || index >= kLineBufferSize) {
      FillRowImage(e, out, BlockAttributeAtIndex(e, last + 1));
      return;
    }
    const std::uint8_t attr = BlockAttributeAtIndex(e, index);
    const std::uint8_t byte = e.LineBuffer[index];
    e.row_image[out] = byte == kFiller || byte == kTab ? Cell{' ', attr} : ByteCell(e, byte, attr);
  }
}

// Copies the row image to window row row, from window column from on.
void CopyRow(Engine& e, int row, int from) {
  if (!e.ScreenOutput) return;
  Screen& screen = ScreenOf(e);
  const int screen_row = e.control.WindowTop + row;
  for (int column = from; column < RowWidth(e); ++column)
    screen.SetCell(screen_row, e.control.WindowLeft + column, e.row_image[column]);
}

void BlankRow(Engine& e, int row, std::uint8_t attr) {
  FillRowImage(e, 0, attr);
  CopyRow(e, row, 0);
}

// The line shown at text row row: the text end when the text ends above it.
TextPos LineOfRow(const Engine& e, int row) {
  TextPos line = e.WindowTopLine;
  for (int r = 1; r < row; ++r) {
    TextPos next = 0;
    if (!NextLineStart(e, line, next)) return e.text_end;
    line = next;
  }
  return line;
}

TextPos NextLineOrEnd(const Engine& e, TextPos line) {
  TextPos next = 0;
  return NextLineStart(e, line, next) ? next : e.text_end;
}

void ScrollTextRows(Engine& e, int lines) {
  // A stale window is drawn whole by the next refresh: moving its rows would be lost work.
  if (!e.ScreenOutput || e.window_stale) return;
  const EditorControl& c = e.control;
  const int top = c.WindowTop + 1, bottom = c.WindowTop + e.WindowRows;
  const int left = c.WindowLeft, right = c.WindowLeft + e.WindowColumns;
  const std::uint8_t attr = Attribute(e, kTextColour);
  if (lines > 0)
    ScreenOf(e).ScrollUp(lines, attr, top, left, bottom, right);
  else
    ScreenOf(e).ScrollDown(-lines, attr, top, left, bottom, right);
}

void Refresh(Engine& e, bool interruptible) {
  if (e.window_stale) {
    e.window_stale = false;
    e.FirstPendingRow = 1;
    if (e.cursor_row_stale) DrawCursorLine(e);
    e.cursor_row_stale = false;
  }
  PutCursor(e);
  if (e.FirstPendingRow <= e.WindowRows) {
    TextPos line = LineOfRow(e, e.FirstPendingRow);
    for (;;) {
      if (interruptible && KeyPending(e)) break;
      if (e.FirstPendingRow > e.WindowRows) break;
      const int row = e.FirstPendingRow++;
      // The cursor row is drawn from LineBuffer.
      if (row != e.CursorWindowRow) {
        if (line < e.text_end)
          DrawTextRow(e, line, row);
        else
          BlankRow(e, row, Attribute(e, kTextColour));
      }
      line = NextLineOrEnd(e, line);
    }
  }
  PutCursor(e);
}

// Scrolls so that CurrentLine comes to row WindowRows - 1 and redraws the window.
void CentreFarLine(Engine& e) {
  TextPos top = e.CurrentLine;
  for (int i = 0; i < e.WindowRows - 2; ++i) {
    TextPos previous = 0;
    if (!PreviousLineStart(e, top, previous)) break;
    top = previous;
  }
  e.WindowTopLine = top;
  RedrawWindow(e);
  e.CursorRowStale = true;
  e.CursorWindowRow = std::max(1, e.WindowRows - 1);
}

// ---- Text output ----

// The number buffer: the decimal digits of n without leading zeros, seven at most.
struct NumberText {
  char digits[8] = {};
  int count = 0;
};
NumberText DecimalDigits(std::uint32_t n) {
  NumberText text;
  char reversed[8];
  n %= 10000000;
  do {
    reversed[text.count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  for (int i = 0; i < text.count; ++i) text.digits[i] = reversed[text.count - 1 - i];
  return text;
}

// Shows a prompt character in the text colour: a control character as ^ and the letter.
void EchoChar(Engine& e, std::uint8_t ch) {
  SelectColour(e, kTextColour);
  ConsoleText(e, EchoText(ch));
}

void EraseLastChar(Engine& e, PromptString& field) {
  if (field.length == 0) return;
  const std::uint8_t ch = static_cast<std::uint8_t>(field.chars[--field.length]);
  SelectColour(e, kTextColour);
  for (int columns = ch < 0x20 ? 2 : 1; columns > 0; --columns) {
    ConsoleChar(e, kBackspace);
    ConsoleChar(e, ' ');
    ConsoleChar(e, kBackspace);
  }
}

void EraseAll(Engine& e, PromptString& field) {
  while (field.length > 0) EraseLastChar(e, field);
}

// Brings back characters of the previous string (which stay in the field behind its length).
void RestoreUpTo(Engine& e, PromptString& field, int previous) {
  while (field.length < previous)
    EchoChar(e, static_cast<std::uint8_t>(field.chars[field.length++]));
}

void AppendChar(Engine& e, PromptString& field, std::uint8_t ch, bool first_key, int& previous) {
  if (first_key) EraseAll(e, field);
  if (field.length >= field.max_length) return;
  field.chars[field.length++] = static_cast<char>(ch);
  EchoChar(e, ch);
  previous = std::max<int>(previous, field.length);
}

// ScreenOutput off for the length of a scope, on again however the scope is left.
class OutputOff {
 public:
  explicit OutputOff(Engine& e) : e_(e) { e_.ScreenOutput = false; }
  ~OutputOff() { e_.ScreenOutput = true; }
  OutputOff(const OutputOff&) = delete;
  OutputOff& operator=(const OutputOff&) = delete;

 private:
  Engine& e_;
};

// Polls the console: notes a change of the lock keys, calls the idle hook, and tells whether a
// key is waiting.
bool PollConsole(Engine& e) {
  Keyboard& keyboard = e.machine->keyboard;
  const std::uint8_t shift = keyboard.shift_state();
  const int locks = shift & kLockBits;
  const bool changed = locks != e.last_lock_state;
  e.last_lock_state = locks;
  if (e.control.IdleHook)
    e.control.IdleHook(changed ? std::uint16_t{1} : std::uint16_t{shift},
                       static_cast<std::uint16_t>(locks));
  return e.held_scan_code != kNoScanCode || keyboard.KeyPending();
}

}  // namespace

// ---- Set-up ----

void SetUpVideo(Engine& e) {
  Screen& screen = ScreenOf(e);
  e.console_window.bottom = e.video.console_rows - 1;
  e.held_scan_code = kNoScanCode;
  e.last_lock_state = -1;
  const std::uint8_t wanted =
      e.video.VideoMode == kKeepMode ? screen.video_mode() : e.video.VideoMode;
  VideoModeInfo info = kDefaultVideoMode;
  for (const VideoModeInfo& mode : kVideoModes)
    if (mode.mode == wanted) info = mode;
  e.console_window.left = e.console_window.top = 0;
  e.video.console_left = e.video.console_top = 0;
  const Palette* palette = &e.video.ColourPalette;
  if (info.palette == PaletteChoice::kMono) palette = &e.video.MonoPalette;
  if (info.palette == PaletteChoice::kGrey) palette = &e.video.GreyPalette;
  std::copy(std::begin(*palette), std::end(*palette), e.palette);
  e.screen_columns = std::min(info.columns, screen.columns());
  e.console_window.right = e.screen_columns - 1;
  e.video.console_right = static_cast<std::uint8_t>(e.screen_columns - 1);
  if (screen.video_mode() != info.mode) screen.set_video_mode(info.mode);
  e.video_mode = info.mode;
  e.colour_entry = kTextColour;
  e.snow_check = e.video.SnowCheck == 0xFF && info.mode != Screen::kMonoMode;
}

void BeginRunDisplay(Engine& e) {
  const EditorControl& c = e.control;
  e.saved_console_window = e.console_window;
  e.WindowColumns = std::min(c.WindowRight - c.WindowLeft, e.screen_columns - 1);
  e.WindowRows = c.WindowBottom - c.WindowTop;
  e.console_window = {c.WindowLeft, c.WindowTop, c.WindowLeft + e.WindowColumns, c.WindowBottom};
  e.StatusDrawn = false;
  RedrawWindow(e);
}

void EndRunDisplay(Engine& e) {
  e.console_window = e.saved_console_window;
  e.ScreenOutput = true;
  ScreenOf(e).SetCursor(e.console_window.bottom, e.console_window.left);
  SelectColour(e, kTextColour);
}

void SelectColour(Engine& e, int entry) {
  if (!e.ScreenOutput) return;
  e.colour_entry = entry;
}

// ---- Cursor and scrolling ----

void PlaceCursor(Engine& e, int row, int column) {
  if (!e.ScreenOutput) return;
  ScreenOf(e).SetCursor(e.console_window.top + row, e.console_window.left + column);
}

void PutCursor(Engine& e) { PlaceCursor(e, e.CursorWindowRow, e.CursorWindowColumn); }

void KeepColumnVisible(Engine& e, int k) {
  const int columns = std::max(e.WindowColumns, 1);
  if (k < e.ScrollColumn) {
    e.ScrollColumn = k;
    e.CursorWindowColumn = 0;
    DrawCursorLine(e, true);
  } else if (k - e.ScrollColumn < columns) {
    e.CursorWindowColumn = k - e.ScrollColumn;
  } else {
    e.ScrollColumn = k - columns + 1;
    e.CursorWindowColumn = columns - 1;
    DrawCursorLine(e, true);
  }
}

void KeepLineVisible(Engine& e) {
  if (!e.ScreenOutput) return;
  const int rows = e.WindowRows;
  // WindowTopLine is an offset, so it cannot lie before the start of the text.
  if (e.CurrentLine == e.WindowTopLine) {
    e.CursorWindowRow = 1;
    return;
  }
  if (rows < 2) {
    // One text row: the line simply becomes the window's only row.
    e.WindowTopLine = e.CurrentLine;
    e.CursorWindowRow = 1;
    e.CursorRowStale = true;
    RedrawWindow(e);
    return;
  }

  if (e.CurrentLine < e.WindowTopLine) {
    // d lines above the window; counting stops at 3, which is far enough for a redraw.
    int d = 0;
    TextPos line = e.WindowTopLine;
    while (line > e.CurrentLine && d <= 2) {
      TextPos previous = 0;
      if (!PreviousLineStart(e, line, previous)) break;
      line = previous;
      ++d;
    }
    if (line > e.CurrentLine) d = 3;
    e.WindowTopLine = e.CurrentLine;
    e.CursorWindowRow = 1;
    e.CursorRowStale = true;
    if (d > 2 || d + 1 > rows) {
      RedrawWindow(e);
    } else {
      PlaceCursor(e, 1, 0);
      ScrollTextRows(e, -d);
      if (d == 2) RedrawWindow(e);
    }
    return;
  }

  // Below the top: count its row, as far as R + 1.
  int row = 1;
  TextPos line = e.WindowTopLine;
  while (line < e.CurrentLine && row <= rows + 1) {
    TextPos next = 0;
    if (!NextLineStart(e, line, next)) break;
    line = next;
    ++row;
  }
  if (line < e.CurrentLine || row > rows + 1) {
    CentreFarLine(e);
  } else if (row < rows) {
    e.CursorWindowRow = row;
  } else if (row == rows && e.line_down_running) {
    e.WindowTopLine = NextLineOrEnd(e, e.WindowTopLine);
    e.CursorWindowRow = rows - 1;
    ScrollTextRows(e, 1);
    if (e.FirstPendingRow != 1 && e.FirstPendingRow != rows + 1 && e.FirstPendingRow != 2)
      e.FirstPendingRow -= 2;
    DrawWindowRow(e, rows);
  } else {
    const int k = row - rows + 1;
    if (e.FirstPendingRow <= k) {
      CentreFarLine(e);
      return;
    }
    e.FirstPendingRow -= k;
    for (int i = 0; i < k; ++i) {
      e.WindowTopLine = NextLineOrEnd(e, e.WindowTopLine);
      ScrollTextRows(e, 1);
    }
    e.CursorWindowRow = rows - 1;
  }
}

// ---- Drawing ----

void RedrawWindow(Engine& e) { e.FirstPendingRow = 1; }

void DrawCursorLine(Engine& e, bool with_redraw) {
  if (e.window_stale) {
    // The next refresh draws the cursor row too.
    e.cursor_row_stale = true;
    if (with_redraw) RedrawWindow(e);
    return;
  }
  ComposeCursorRow(e);
  CopyRow(e, e.CursorWindowRow, 0);
  if (with_redraw) RedrawWindow(e);
}

void DrawCursorLineFromCursor(Engine& e) {
  ComposeCursorRow(e);
  CopyRow(e, e.CursorWindowRow, e.CursorWindowColumn);
}

void RefreshWindow(Engine& e) { Refresh(e, true); }

void DeferRefresh(Engine& e) {
  if (e.FirstPendingRow > e.WindowRows) return;
  e.FirstPendingRow = e.WindowRows + 1;
  e.window_stale = true;
}
void FinishRefresh(Engine& e) { Refresh(e, false); }

void DrawTextRow(Engine& e, TextPos line, int row) {
  ComposeTextRow(e, line);
  CopyRow(e, row, 0);
}

void DrawWindowRow(Engine& e, int row) {
  if (e.window_stale && row != e.CursorWindowRow) return;  // the next refresh draws it
  const TextPos line = LineOfRow(e, row);
  if (line < e.text_end)
    DrawTextRow(e, line, row);
  else
    BlankRow(e, row, Attribute(e, kTextColour));
}

void ClearRow(Engine& e, int row) { BlankRow(e, row, CurrentAttribute(e)); }

void OpenWindowRow(Engine& e, int row) {
  if (!e.ScreenOutput) return;
  const EditorControl& c = e.control;
  ScreenOf(e).ScrollDown(1, CurrentAttribute(e), c.WindowTop + row, c.WindowLeft,
                         c.WindowTop + e.WindowRows, c.WindowLeft + e.WindowColumns);
}

void DeleteWindowRow(Engine& e, int row) {
  if (!e.ScreenOutput) return;
  const EditorControl& c = e.control;
  ScreenOf(e).ScrollUp(1, CurrentAttribute(e), c.WindowTop + row, c.WindowLeft,
                       c.WindowTop + e.WindowRows, c.WindowLeft + e.WindowColumns);
}

// ---- The status line ----

namespace {

// The drive and the part after the last backslash of the file name, upper case (C:PROG.BAS).
void WriteStatusFileName(Engine& e) {
  const char* name = e.control.FileName;
  if (!name) return;
  const std::string_view full(name, strnlen(name, kFileNameSize));
  const auto upper = [](char ch) { return AsciiUpper(static_cast<std::uint8_t>(ch)); };
  const std::size_t drive = std::min<std::size_t>(2, full.size());
  for (std::size_t i = 0; i < drive; ++i) ConsoleChar(e, upper(full[i]));
  const std::size_t slash = full.find_last_of('\\');
  const std::size_t base = slash == std::string_view::npos ? drive : slash + 1;
  for (std::size_t i = std::max(base, drive); i < full.size(); ++i) ConsoleChar(e, upper(full[i]));
}

void WriteStatusFrame(Engine& e) {
  const int columns = e.WindowColumns;
  const std::uint16_t modes = e.control.ModeFlags;
  PlaceCursor(e, 0, 0);
  ClearRow(e, 0);
  if (columns >= kFileNameMinColumns) {
    PlaceCursor(e, 0, kFileNameColumn);
    WriteStatusFileName(e);
  }
  PlaceCursor(e, 0, kLineLabelColumn);
  ConsoleText(e, "Line ");
  PlaceCursor(e, 0, kColLabelColumn);
  ConsoleText(e, "Col ");
  if (modes & mode::kInsertMode) {
    PlaceCursor(e, 0, kInsertColumn);
    ConsoleText(e, "Insert");
  }
  if ((modes & mode::kAutoIndent) && columns >= kIndentMinColumns) {
    PlaceCursor(e, 0, kIndentColumn);
    ConsoleText(e, "Indent");
  }
  if ((modes & mode::kTabMode) && columns >= kTabMinColumns) {
    PlaceCursor(e, 0, kTabColumn);
    ConsoleText(e, "Tab");
  }
}

// Counts the lines above CurrentLine, giving way to a pending key every 256 lines.
bool CountLineNumber(Engine& e, std::uint32_t& number) {
  std::uint32_t count = 0;
  const std::uint8_t* p = e.text;
  const std::uint8_t* const end = e.text + e.CurrentLine;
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
  SelectColour(e, kStatusColour);
  if (!e.StatusDrawn) {
    e.StatusDrawn = true;
    e.shown_column = -1;
    e.shown_line_valid = false;
    WriteStatusFrame(e);
  }
  const int column = e.ScrollColumn + e.CursorWindowColumn + 1;
  if (column != e.shown_column) {
    PlaceCursor(e, 0, kColNumberColumn);
    PrintNumberField(e, static_cast<std::uint32_t>(column), kColNumberWidth);
    e.shown_column = column;
  }
  if (!e.shown_line_valid || e.CurrentLine != e.shown_line) {
    PutCursor(e);
    if (KeyPending(e)) return;
    std::uint32_t number = 0;
    if (!CountLineNumber(e, number)) return;
    PlaceCursor(e, 0, kLineNumberColumn);
    PrintNumberField(e, number, kLineNumberWidth);
    e.shown_line = e.CurrentLine;
    e.shown_line_valid = true;
  }
  PutCursor(e);
}

void ShowPrefixKeys(Engine& e) {
  if (!e.ScreenOutput) return;
  PlaceCursor(e, 0, 0);
  SelectColour(e, kTextColour);
  for (int i = 0; i < e.key_count; ++i) ConsoleText(e, EchoText(e.key_sequence[i]));
  e.prefix_width = 2 * e.key_count;
}

void BlankPrefixKeys(Engine& e) {
  PlaceCursor(e, 0, 0);
  SelectColour(e, kStatusColour);
  for (int i = 0; i < e.prefix_width; ++i) ConsoleChar(e, ' ');
  e.prefix_width = 0;
}

// ---- Messages and prompts ----

void OpenMessageLine(Engine& e, bool finish_refresh_first) {
  if (finish_refresh_first) FinishRefresh(e);
  e.StatusDrawn = false;
  PlaceCursor(e, 0, 0);
  SelectColour(e, kTextColour);
  ClearRow(e, 0);
  PlaceCursor(e, 0, 0);
  SelectColour(e, kStatusColour);
}

void ShowEditorMessage(Engine& e, std::string_view text) {
  SelectColour(e, kMessageColour);
  ConsoleText(e, text);
}

void ShowPromptText(Engine& e, std::string_view text) {
  for (const char ch : text) {
    const auto byte = static_cast<std::uint8_t>(ch);
    if (byte & 0x80) {
      SelectColour(e, kTextColour);
      ConsoleChar(e, byte & 0x7F);
    } else {
      SelectColour(e, kStatusColour);
      ConsoleChar(e, byte);
    }
  }
}

void WaitForEscape(Engine& e) {
  ConsoleText(e, ". Press <ESC>");
  for (;;) {
    const std::uint8_t key = ReadConsoleKey(e);
    if (key == 0x00) {
      ReadConsoleKey(e);  // an extended key goes as its two bytes
      continue;
    }
    if (key == kEscape) return;
  }
}

bool ConfirmYesNo(Engine& e) {
  ConsoleText(e, " (Y/N)? ");
  for (;;) {
    std::uint8_t key = ReadConsoleKey(e);
    if (e.key_pasted) continue;  // a pasted text answers no question
    if (key == 0x00) {
      ReadConsoleKey(e);
      continue;
    }
    key = UpperCaseChar(key);
    if (key == 'Y' || key == 'N') {
      ConsoleChar(e, key);
      return key == 'Y';
    }
  }
}

void CheckInterrupt(Engine& e, std::uint8_t key) {
  if (key != kCtrlU) return;
  OpenMessageLine(e, true);
  ShowEditorMessage(e, "*** INTERRUPTED");
  WaitForEscape(e);
  throw AbandonCommand{};
}

namespace {

// What a command does to a prompt string.
enum class PromptEdit : std::uint8_t {
  kAccept,      // the string as shown is the answer
  kRestoreOne,  // the next character of the previous string comes back
  kRestoreAll,  // the rest of the previous string comes back
  kEraseAll,
  kEraseLast,
  kLiteral,  // the next key's character is typed as it is
  kIgnore,
};

// Command, what it does to a prompt string; other commands are ignored.
struct PromptKey {
  int command;
  PromptEdit edit;
};
constexpr PromptKey kPromptKeys[] = {
    {command::kNewLine, PromptEdit::kAccept},
    {command::kCharRight, PromptEdit::kRestoreOne},
    {command::kWordRight, PromptEdit::kRestoreAll},
    {command::kWordLeft, PromptEdit::kEraseAll},
    {command::kCharLeft, PromptEdit::kEraseLast},
    {command::kDeleteCharLeft, PromptEdit::kEraseLast},
    {command::kMarkBlockBegin, PromptEdit::kEraseLast},
    {command::kLiteralChar, PromptEdit::kLiteral},
};

PromptEdit PromptEditOf(const Engine& e, int command) {
  PromptEdit edit = PromptEdit::kIgnore;
  for (const PromptKey& key : kPromptKeys)
    if (key.command == command) edit = key.edit;
  // A command whose keys start with ^R brings the previous string back as well.
  if (edit != PromptEdit::kAccept && edit != PromptEdit::kRestoreOne && e.key_sequence[0] == kCtrlR)
    edit = PromptEdit::kRestoreAll;
  return edit;
}

}  // namespace

// The previous string is offered again. The first key decides whether it is kept: a character
// replaces it, and the keys that bring characters back (CharRight, WordRight, ^R) start again
// from an empty string, so ^D^D gives the first two characters; Enter accepts it as shown.
void ReadPromptString(Engine& e, PromptString& field) {
  SelectColour(e, kStatusColour);
  ConsoleText(e, ": ");
  int previous = field.length;
  field.length = 0;
  RestoreUpTo(e, field, previous);
  bool first_key = true;
  for (;;) {
    ReadResult read{};
    {
      OutputOff off(e);
      read = ReadCommand(e);
    }
    if (read.kind == ReadResult::Kind::kUnbound) {
      CheckInterrupt(e, read.byte);
      continue;
    }
    if (read.kind == ReadResult::Kind::kPasted) {
      // A pasted line end does not end the prompt.
      if (read.byte != kCR) AppendChar(e, field, read.byte, first_key, previous);
    } else if (read.kind == ReadResult::Kind::kCharacter) {
      AppendChar(e, field, read.byte, first_key, previous);
      first_key = false;
      continue;
    }
    switch (PromptEditOf(e, read.command)) {
      case PromptEdit::kAccept:
        field.chars[field.length] = '\0';
        return;
      case PromptEdit::kRestoreOne:
        if (first_key) EraseAll(e, field);
        if (field.length < previous) RestoreUpTo(e, field, field.length + 1);
        break;
      case PromptEdit::kRestoreAll:
        if (first_key) EraseAll(e, field);
        RestoreUpTo(e, field, previous);
        break;
      case PromptEdit::kEraseAll:
        EraseAll(e, field);
        break;
      case PromptEdit::kEraseLast:
        EraseLastChar(e, field);
        break;
      case PromptEdit::kLiteral:
        AppendChar(e, field, ReadConsoleKey(e), first_key, previous);
        break;
      case PromptEdit::kIgnore:
        break;
    }
    first_key = false;
  }
}

void PrintNumberField(Engine& e, std::uint32_t n, int width) {
  const NumberText text = DecimalDigits(n);
  ConsoleText(e, std::string_view(text.digits, static_cast<std::size_t>(text.count)));
  for (int i = text.count; i < width; ++i) ConsoleChar(e, ' ');
}

void PrintNumber(Engine& e, std::uint32_t n, int width) {
  const NumberText text = DecimalDigits(n);
  for (int i = text.count; i < width; ++i) ConsoleChar(e, ' ');
  ConsoleText(e, std::string_view(text.digits, static_cast<std::size_t>(text.count)));
}

void RingBell(Engine& e) { ConsoleChar(e, kBell); }

// ---- The console writer ----

void ConsoleChar(Engine& e, std::uint8_t ch) {
  WriteConsoleByte(ScreenOf(e), e.console_window, CurrentAttribute(e), ch);
}

void ConsoleText(Engine& e, std::string_view text) {
  for (const char ch : text) ConsoleChar(e, static_cast<std::uint8_t>(ch));
}

// ---- Keyboard ----

bool KeyPending(Engine& e) {
  if (e.control.KeyQueue && e.control.KeyQueue[0] != '\0') return true;
  return PollConsole(e);
}

std::uint8_t ReadConsoleKey(Engine& e) {
  if (e.control.IdleHook)
    while (!PollConsole(e)) {
    }
  e.key_pasted = false;
  if (e.held_scan_code != kNoScanCode) {
    const auto scan = static_cast<std::uint8_t>(e.held_scan_code);
    e.held_scan_code = kNoScanCode;
    return scan;
  }
  const std::uint16_t word = e.machine->keyboard.ReadKey();
  e.key_pasted = e.machine->keyboard.last_key_pasted();
  if (word == 0x0000) return kCtrlBreakByte;
  if (IsExtendedKey(word)) {
    e.held_scan_code = KeyScan(word);
    return 0x00;
  }
  return KeyChar(word);
}

std::uint8_t NextKey(Engine& e) {
  char* queue = e.control.KeyQueue;
  if (queue && queue[0] != '\0') {
    e.key_pasted = false;
    const auto key = static_cast<std::uint8_t>(queue[0]);
    const std::size_t rest = strnlen(queue + 1, kKeyQueueSize - 1);
    std::memmove(queue, queue + 1, rest);
    queue[rest] = '\0';
    return key;
  }
  return ReadConsoleKey(e);
}

}  // namespace corvane
