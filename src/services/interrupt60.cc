#include "services/interrupt60.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/machine.h"
#include "services/convention.h"
#include "services/services.h"

namespace corvane {

namespace {

// The pieces of a frame in code page 437.
struct FramePieces {
  std::uint8_t horizontal, vertical, top_left, top_right, bottom_left, bottom_right;
};
constexpr FramePieces kSingleFrame = {196, 179, 218, 191, 192, 217};
constexpr FramePieces kDoubleFrame = {205, 186, 201, 187, 200, 188};

constexpr std::uint8_t kSingle = 0, kDouble = 1;

constexpr std::size_t kLineInputMax = 128;  // characters LineInput returns at most
constexpr std::size_t kPickListMaxItems = 101;
constexpr int kPickListMaxRows = 6;
constexpr int kTextAreaColumns = 40, kTextAreaRows = 8;
constexpr std::uint32_t kMessageBeepHz = 220, kMessageBeepMs = 50;

constexpr std::uint8_t kEscape = 27, kEnter = 13;
constexpr std::uint8_t kUpScan = 72, kDownScan = 80;

FarPointer CallerDsSi(const ServiceRegisters& r) { return {r.ds, r.si}; }

// Places the cursor on (row, column), counted from 0; a cell off the screen leaves it where it
// is.
void PlaceAt(Console& console, int row, int column) {
  console.PlaceCursor(ConsoleColumn(column + 1), ConsoleRow(row + 1));
}

void PutCharAt(Console& console, int row, int column, std::uint8_t ch) {
  PlaceAt(console, row, column);
  const char c = static_cast<char>(ch);
  console.ConsoleWrite(std::string_view(&c, 1));
}

void WriteAtCell(Console& console, int row, int column, const std::string& text) {
  PlaceAt(console, row, column);
  console.ConsoleWrite(text);
}

std::string Caption(const std::string& title) { return " " + title + " "; }

// 00h: DS:DX at the version text in the services' data segment of the caller.
void GetServiceVersion(Services& services, ServiceRegisters& r, GuestMemory& memory) {
  const FarPointer text{memory.ServiceDataSegment(), 0};
  WriteText(memory, text, services.values.VersionText);
  r.ds = text.segment;
  r.dx = text.offset;
}

// The fields of the line input record that the service reads.
struct LineInputRecord {
  FarPointer buffer;
  int x = 0, y = 0;
  FarPointer title;
  int width = 0;
  std::uint8_t style = 0;
};

LineInputRecord ReadLineInputRecord(const GuestMemory& memory, FarPointer at) {
  LineInputRecord record;
  record.buffer = ReadFarPointer(memory, at);
  record.x = ReadByte(memory, at + 8);
  record.y = ReadByte(memory, at + 9);
  record.title = ReadFarPointer(memory, at + 13);
  record.width = ReadByte(memory, at + 25);
  record.style = ReadByte(memory, at + 26);
  return record;
}

// 01h: the text of the record's buffer edited in a line, framed for styles 0 and 1.
void LineInput(Services& services, ServiceRegisters& r, GuestMemory& memory) {
  Console& console = services.machine.console;
  const LineInputRecord record = ReadLineInputRecord(memory, CallerDsSi(r));
  std::string text = ReadText(memory, record.buffer).text;
  const CallerText title = ReadText(memory, record.title);
  const std::string caption = Caption(title.text);
  // The prompt starts right after the title's NUL; a NUL there means none.
  const std::string prompt = ReadText(memory, record.title + title.length + 1u).text;

  const bool framed = record.style == 0 || record.style == 1;
  const int bottom = record.y + 2, right = record.x + record.width - 1;
  const int caption_column = record.x + (record.width - 1) / 2 - 3;
  int row = record.y, column = record.x - 1;
  if (framed) {
    DrawFrame(console, record.y, record.x, bottom, right, record.style);
    WriteAtCell(console, record.y, caption_column, caption);
    row = record.y + 1;
    column = record.x + 1;
    console.edit_field_width = static_cast<std::uint8_t>(record.width - 3);
  } else {
    console.edit_field_width = static_cast<std::uint8_t>(record.width - 1);
  }

  const InputColors& colours = services.values.input_colours;
  console.EditLine(prompt, ConsoleRow(row + 1), ConsoleColumn(column + 1),
                   static_cast<int>(kLineInputMax), colours.PromptColor, colours.FieldColor,
                   colours.ControlCharColor, services.escaped, text);
  WriteText(memory, record.buffer, text.substr(0, kLineInputMax));

  if (framed) {
    DrawFrame(console, record.y, record.x, bottom, right, kSingle);
    WriteAtCell(console, record.y, caption_column, caption);
  }
}

// 08h: AL 0 saves the characters of the 40 x 8 area at the top left into the caller's buffer,
// column by column; AL 2 writes them back through the console.
void TextArea(Services& services, ServiceRegisters& r, GuestMemory& memory) {
  Console& console = services.machine.console;
  const std::uint8_t action = r.al();
  if (action != 0 && action != 2) return;
  const FarPointer buffer = CallerDsSi(r);
  std::uint32_t k = 0;
  for (int column = 0; column < kTextAreaColumns; ++column) {
    for (int row = 0; row < kTextAreaRows; ++row, ++k) {
      if (action == 0) {
        PlaceAt(console, row, column);
        WriteByte(memory, buffer + k, console.CharAtCursor());
      } else {
        PutCharAt(console, row, column, ReadByte(memory, buffer + k));
      }
    }
  }
}

// 09h: a frame from (DH, DL) to (CH, CL), single line for AL 0, double otherwise.
void DrawFrameService(Services& services, ServiceRegisters& r, GuestMemory&) {
  DrawFrame(services.machine.console, r.dx >> 8, r.dx & 0xFF, r.cx >> 8, r.cx & 0xFF, r.al());
}

// The text of a pick list: its title and items.
struct PickListText {
  std::string title;
  std::vector<std::string> items;
};

// Reads the title and the items up to the empty text that ends the list; items past the
// list's limit are not taken.
PickListText ReadPickListText(const GuestMemory& memory, FarPointer at) {
  PickListText list;
  CallerText text = ReadText(memory, at);
  list.title = text.text;
  at = at + text.length + 1u;
  while (list.items.size() < kPickListMaxItems) {
    text = ReadText(memory, at);
    if (text.length == 0) break;
    list.items.push_back(text.text);
    at = at + text.length + 1u;
  }
  return list;
}

// 0Fh: a framed list of items, scrolled in at most 6 rows; the user picks one with the arrows
// and Enter, or by its first letter. AX returns FFFFh after Esc, else AH = first item shown,
// AL = the item chosen.
void PickList(Services& services, ServiceRegisters& r, GuestMemory& memory) {
  Console& console = services.machine.console;
  const PickListText list = ReadPickListText(memory, CallerDsSi(r));
  const int n = static_cast<int>(list.items.size());
  const std::string caption = Caption(list.title);
  int inner = static_cast<int>(caption.size());
  for (const std::string& item : list.items)
    inner = std::max(inner, static_cast<int>(item.size()) + 2);

  int rows = static_cast<std::uint8_t>((r.al() / 8) - 2);
  rows = std::min({rows, n, kPickListMaxRows});
  const int top = r.dx >> 8, left = r.dx & 0xFF;
  const int bottom = top + rows + 1, right = left + inner + 1;
  const int caption_column = left + (inner + 2 - static_cast<int>(caption.size())) / 2;
  DrawFrame(console, top, left, bottom, right, r.al() & 1);
  WriteAtCell(console, top, caption_column, caption);

  int first = r.cx >> 8, selected = r.cx & 0xFF;
  std::uint8_t key = 0;
  for (;;) {
    for (int k = 0; k < rows; ++k) {
      WriteAtCell(console, top + 1 + k, left + 1,
                  std::string(static_cast<std::size_t>(inner), ' '));
      const int index = first + k;
      if (index < n)
        WriteAtCell(console, top + 1 + k, left + 2, list.items[static_cast<std::size_t>(index)]);
    }
    PlaceAt(console, top + 1 + selected - first, left + 2);

    key = console.WaitKey();
    if (key == 0) {
      const std::uint8_t scan = console.WaitKey();
      // An empty list has no position to move to.
      if (n == 0) continue;
      if (scan == kUpScan) --selected;
      if (scan == kDownScan) ++selected;
      if (selected > n - 1) --selected;
      if (selected < 0) selected = 0;
      if (selected < first) first = selected;
      if (selected > first + rows - 1) first = selected - rows + 1;
      if (first < 0) first = 0;
      continue;
    }

    const std::uint8_t wanted = UpperCaseChar(key);
    std::vector<int> matches;
    for (int i = 0; i < n; ++i) {
      const std::string& item = list.items[static_cast<std::size_t>(i)];
      if (!item.empty() && static_cast<std::uint8_t>(item[0]) == wanted) matches.push_back(i);
    }
    bool single = false;
    if (matches.size() == 1) {
      selected = matches[0];
      single = true;
    } else if (matches.size() > 1) {
      const auto next =
          std::find_if(matches.begin(), matches.end(), [selected](int i) { return i > selected; });
      selected = next != matches.end() ? *next : matches[0];
    }
    if (!matches.empty()) {
      if (selected < first) first = selected;
      if (selected > first + rows - 1) first = selected - rows + 1;
    }
    if (key == kEscape || key == kEnter || single) break;
  }

  DrawFrame(console, top, left, bottom, right, kSingle);
  WriteAtCell(console, top, caption_column, caption);
  if (key == kEscape) {
    r.ax = 0xFFFF;
  } else {
    r.set_ah(static_cast<std::uint8_t>(first));
    r.set_al(static_cast<std::uint8_t>(selected));
  }
}

// 14h: the message at DS:SI in a double frame at (DH, DL), a beep, one key, and the screen as
// it was. SI returns at the message's NUL.
void MessageBox(Services& services, ServiceRegisters& r, GuestMemory& memory) {
  Machine& machine = services.machine;
  Console& console = machine.console;
  const CallerText message = ReadText(memory, CallerDsSi(r));
  r.si = static_cast<std::uint16_t>(r.si + message.length);
  const int length = static_cast<int>(message.text.size());

  // The copy of the screen comes from the heap; when the heap is short, from ordinary memory,
  // so the screen is always put back.
  const int columns = machine.screen.columns(), rows = machine.screen.rows();
  ScreenArea copy;
  std::vector<Cell> fallback;
  if (!console.SaveScreenArea(1, 1, columns, rows, true, copy)) {
    fallback.resize(static_cast<std::size_t>(columns * rows));
    copy = ScreenArea{fallback.data(), fallback.size()};
    console.SaveScreenArea(1, 1, columns, rows, false, copy);
  }

  const int top = r.dx >> 8, left = r.dx & 0xFF;
  DrawFrame(console, top, left, top + 2, left + length + 3, kDouble);
  WriteAtCell(console, top + 1, left + 2, message.text);

  Speaker& speaker = machine.speaker();
  if (!speaker.audible()) console.ConsoleWrite("\a");
  speaker.StartTone(kMessageBeepHz);
  machine.PauseMs(kMessageBeepMs);
  speaker.StopTone();

  console.WaitKey();
  console.RestoreScreenArea(1, 1, columns, rows, fallback.empty(), copy);
}

// Function number, registers returned, function.
constexpr std::array<ServiceRow, 6> kInterrupt60 = {{
    {0x00, kDS | kDX, &GetServiceVersion},
    {0x01, kNone, &LineInput},
    {0x08, kNone, &TextArea},
    {0x09, kNone, &DrawFrameService},
    {0x0F, kAX, &PickList},
    {0x14, kSI, &MessageBox},
}};

}  // namespace

void DrawFrame(Console& console, int top, int left, int bottom, int right, std::uint8_t style) {
  const FramePieces& p = style == 0 ? kSingleFrame : kDoubleFrame;
  for (int column = left + 1; column <= right - 1; ++column)
    PutCharAt(console, top, column, p.horizontal);
  PutCharAt(console, top, right, p.top_right);
  for (int row = top + 1; row <= bottom - 1; ++row) PutCharAt(console, row, right, p.vertical);
  PutCharAt(console, bottom, right, p.bottom_right);
  for (int column = right - 1; column >= left + 1; --column)
    PutCharAt(console, bottom, column, p.horizontal);
  PutCharAt(console, bottom, left, p.bottom_left);
  for (int row = bottom - 1; row >= top + 1; --row) PutCharAt(console, row, left, p.vertical);
  PutCharAt(console, top, left, p.top_left);
}

void Interrupt60(void* context, ServiceRegisters& registers, GuestMemory& memory) {
  Dispatch(kInterrupt60, context, registers, memory);
}

}  // namespace corvane
