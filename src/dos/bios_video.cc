// INT 10h on the Screen: modes 0-3 (40 and 80 columns) and 7 text with eight pages (the
// characters for a page not shown go to its memory and cursor), 4, 5, 6,
// 0Dh-13h graphics on the pixel plane, the cursor, scrolling, characters and attributes, pixels,
// teletype, write string, the palette and the DAC, and the adapter queries answered as a VGA.
#include <algorithm>
#include <cstring>
#include <optional>

#include "dos/bios.h"

namespace corvane::dos {

namespace {

// What a mode set gives: the columns and rows of characters, the bytes of a page, the
// character height and the CRT mode control value (40:65h).
struct ModeData {
  std::uint8_t mode;
  std::uint8_t columns, rows;
  std::uint16_t page_bytes;
  std::uint8_t char_height, mode_control;
  bool graphics;
};
constexpr ModeData kModes[] = {
    {0, 40, 25, 0x0800, 16, 0x2C, false},   {1, 40, 25, 0x0800, 16, 0x28, false},
    {2, 80, 25, 0x1000, 16, 0x2D, false},   {3, 80, 25, 0x1000, 16, 0x29, false},
    {4, 40, 25, 0x4000, 8, 0x2A, true},     {5, 40, 25, 0x4000, 8, 0x2E, true},
    {6, 80, 25, 0x4000, 8, 0x1E, true},     {7, 80, 25, 0x1000, 14, 0x29, false},
    {0x0D, 40, 25, 0x2000, 8, 0x29, true},  {0x0E, 80, 25, 0x4000, 8, 0x29, true},
    {0x0F, 80, 25, 0x8000, 14, 0x29, true}, {0x10, 80, 25, 0x8000, 14, 0x29, true},
    {0x11, 80, 30, 0xA000, 16, 0x29, true}, {0x12, 80, 30, 0xA000, 16, 0x29, true},
    {0x13, 40, 25, 0xFA00, 8, 0x29, true},
};

const ModeData* DataOf(std::uint8_t mode) {
  for (const ModeData& data : kModes)
    if (data.mode == mode) return &data;
  return nullptr;
}

bool GraphicsMode(std::uint8_t mode) {
  const ModeData* data = DataOf(mode);
  return data && data->graphics;
}

std::uint8_t ActivePage(const Pc& pc) { return pc.memory.Byte(kBiosDataSegment, 0x62); }

constexpr std::uint32_t kVideoMemoryEnd = 0xC0000;

// A text page not shown, as the BIOS writes to it: its cells in video memory (the screen's
// columns and rows) and its cursor in 40:50h.
class HiddenPage {
 public:
  HiddenPage(Pc& pc, std::uint8_t page)
      : pc_(pc),
        columns_(pc.machine.screen.columns()),
        rows_(pc.machine.screen.rows()),
        base_((pc.machine.screen.video_mode() == Screen::kMonoMode ? kMonoTextSegment
                                                                   : kColourTextSegment) *
                  16u +
              page * static_cast<std::uint32_t>(pc.video.PageBytes())),
        cursor_(static_cast<std::uint16_t>(0x50 + 2 * page)) {}

  int row() const { return pc_.memory.Byte(kBiosDataSegment, cursor_ + 1u); }
  int column() const { return pc_.memory.Byte(kBiosDataSegment, cursor_); }
  void SetCursor(int row, int column) {
    if (row >= rows_ || column >= columns_) return;
    pc_.memory.SetByte(kBiosDataSegment, cursor_, static_cast<std::uint8_t>(column));
    pc_.memory.SetByte(kBiosDataSegment, cursor_ + 1u, static_cast<std::uint8_t>(row));
  }
  // The cell at index (row * columns + column); nullptr past the page or past video memory
  // (the last pages of 50 rows).
  std::uint8_t* Cell(int index) {
    const std::uint32_t at = base_ + static_cast<std::uint32_t>(index) * 2;
    if (index < 0 || index >= columns_ * rows_ || at + 2 > kVideoMemoryEnd) return nullptr;
    return pc_.memory.At(at);
  }
  int Index() const { return std::min(row(), rows_ - 1) * columns_ + column(); }
  // 09h and 0Ah: count cells from the cursor on, the attribute too unless attr is empty.
  void Write(std::uint8_t ch, std::optional<std::uint8_t> attr, int count) {
    for (int i = 0, index = Index(); i < count; ++i, ++index) {
      std::uint8_t* cell = Cell(index);
      if (!cell) return;
      cell[0] = ch;
      if (attr) cell[1] = *attr;
    }
  }
  // 0Eh: as on the screen shown, the bottom row scrolling the page up.
  void Teletype(std::uint8_t ch) {
    int r = std::min(row(), rows_ - 1), c = column();
    switch (ch) {
      case 0x07:
        return;
      case 0x08:
        if (c > 0) SetCursor(r, c - 1);
        return;
      case 0x0D:
        SetCursor(r, 0);
        return;
      case 0x0A:
        break;
      default:
        if (std::uint8_t* cell = Cell(r * columns_ + c)) cell[0] = ch;
        if (c + 1 < columns_) {
          SetCursor(r, c + 1);
          return;
        }
        c = 0;
        break;
    }
    if (r + 1 < rows_) {
      SetCursor(r + 1, c);
      return;
    }
    std::uint8_t* first = Cell(0);
    if (!first || !Cell(columns_ * rows_ - 1)) return;
    const std::uint8_t fill = Cell(r * columns_ + c)[1];
    const auto row_bytes = static_cast<std::size_t>(columns_) * 2;
    std::memmove(first, first + row_bytes, row_bytes * static_cast<std::size_t>(rows_ - 1));
    for (int i = 0; i < columns_; ++i) {
      std::uint8_t* cell = Cell((rows_ - 1) * columns_ + i);
      cell[0] = ' ';
      cell[1] = fill;
    }
    SetCursor(r, c);
  }

 private:
  Pc& pc_;
  int columns_, rows_;
  std::uint32_t base_;
  std::uint16_t cursor_;
};

// The page BH names when it is a text page other than the one shown.
std::optional<HiddenPage> HiddenPageOf(Pc& pc, std::uint8_t page) {
  if (pc.machine.screen.graphics_mode() || page > 7 || page == ActivePage(pc)) return std::nullopt;
  return HiddenPage(pc, page);
}

}  // namespace

ScreenLimits ModeSetLimits(const Screen& screen, int columns) {
  const int rows = screen.has_terminal() && screen.terminal_rows() < Screen::kDefaultRows
                       ? Screen::kMinRows
                       : Screen::kDefaultRows;
  return {columns, columns, rows, rows};
}

void UpdateBiosVideoData(Pc& pc) {
  const Screen& screen = pc.machine.screen;
  pc.memory.SetByte(kBiosDataSegment, 0x49, screen.video_mode());
  if (!GraphicsMode(screen.video_mode())) {
    // Columns, the page's size (the cells' bytes rounded up to 256, 4096 for 80 x 25) and the
    // rows less one; a graphics mode's are set by its mode set.
    const int page = screen.columns() * screen.rows() * 2;
    pc.memory.SetWord(kBiosDataSegment, 0x4A, static_cast<std::uint16_t>(screen.columns()));
    pc.memory.SetWord(kBiosDataSegment, 0x4C, static_cast<std::uint16_t>((page + 255) / 256 * 256));
    pc.memory.SetByte(kBiosDataSegment, 0x84, static_cast<std::uint8_t>(screen.rows() - 1));
  }
  // The cursor of the page shown (40:50h holds one word for each of the eight).
  const auto cursor = static_cast<std::uint16_t>(0x50 + 2 * (ActivePage(pc) & 7));
  pc.memory.SetByte(kBiosDataSegment, cursor, static_cast<std::uint8_t>(screen.cursor_column()));
  pc.memory.SetByte(kBiosDataSegment, cursor + 1u, static_cast<std::uint8_t>(screen.cursor_row()));
  pc.memory.SetByte(kBiosDataSegment, 0x60, screen.cursor_end());
  pc.memory.SetByte(kBiosDataSegment, 0x61, screen.cursor_start());
}

namespace {

void SetMode(Pc& pc, Registers& r) {  // 00h
  Screen& screen = pc.machine.screen;
  std::uint8_t mode = r.al() & 0x7F;
  const bool keep = (r.al() & 0x80) != 0;
  const ModeData* data = DataOf(mode);
  if (!data) return;
  pc.video.FromGuest();
  if (!GraphicsMode(mode)) {
    // A text mode has its columns (40 in modes 0 and 1) whatever the terminal's width; a
    // screen without a terminal takes them at once.
    screen.set_limits(ModeSetLimits(screen, data->columns));
    if (!screen.has_terminal()) screen.Resize(data->columns, screen.rows());
  }
  screen.set_video_mode(mode);
  pc.ports.vga.SetMode(mode);
  if (!keep) {
    screen.Fill(Cell{' ', 0x07});
    if (!GraphicsMode(mode)) {
      // Every page's memory is blank, not only the one shown.
      const std::uint32_t start =
          (mode == Screen::kMonoMode ? kMonoTextSegment : kColourTextSegment) * 16u;
      for (std::uint32_t at = start; at < start + 0x8000; at += 2) {
        pc.memory.Write(at, ' ');
        pc.memory.Write(at + 1, 0x07);
      }
    }
    if (GraphicsMode(mode))
      for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) screen.SetPixel(x, y, 0);
  }
  screen.SetCursor(0, 0);
  pc.video.Reset();
  // The equipment word's video bits follow the mode; the rest (the ports) stays.
  pc.memory.SetWord(kBiosDataSegment, 0x10,
                    static_cast<std::uint16_t>((pc.memory.Word(kBiosDataSegment, 0x10) & ~0x0030) |
                                               (mode == Screen::kMonoMode ? 0x0030 : 0x0020)));
  pc.memory.SetWord(kBiosDataSegment, 0x63, mode == Screen::kMonoMode ? 0x3B4 : 0x3D4);
  pc.memory.SetWord(kBiosDataSegment, 0x4A, data->columns);
  pc.memory.SetWord(kBiosDataSegment, 0x4C, data->page_bytes);
  pc.memory.SetWord(kBiosDataSegment, 0x4E, 0);
  for (std::uint16_t i = 0; i < 16; ++i) pc.memory.SetByte(kBiosDataSegment, 0x50 + i, 0);
  pc.memory.SetByte(kBiosDataSegment, 0x62, 0);
  pc.memory.SetByte(kBiosDataSegment, 0x65, data->mode_control);
  if (data->graphics) {  // the text modes keep the screen's rows
    pc.memory.SetByte(kBiosDataSegment, 0x84, static_cast<std::uint8_t>(data->rows - 1));
    pc.memory.SetWord(kBiosDataSegment, 0x85, data->char_height);
  }
}

void CursorShape(Pc& pc, Registers& r) { pc.machine.screen.SetCursorShape(r.ch(), r.cl()); }

void SetCursor(Pc& pc, Registers& r) {  // 02h: the cursor of page BH
  if (r.bh() != ActivePage(pc)) {
    if (r.bh() < 8) pc.memory.SetWord(kBiosDataSegment, 0x50 + 2u * r.bh(), r.dx);
    return;
  }
  Screen& screen = pc.machine.screen;
  if (r.dh() < screen.rows() && r.dl() < screen.columns()) screen.SetCursor(r.dh(), r.dl());
}

void GetCursor(Pc& pc, Registers& r) {  // 03h
  const Screen& screen = pc.machine.screen;
  r.set_dh(static_cast<std::uint8_t>(screen.cursor_row()));
  r.set_dl(static_cast<std::uint8_t>(screen.cursor_column()));
  if (r.bh() != ActivePage(pc) && r.bh() < 8)
    r.dx = pc.memory.Word(kBiosDataSegment, 0x50 + 2u * r.bh());
  r.set_ch(screen.cursor_start());
  r.set_cl(screen.cursor_end());
}

void SelectPage(Pc& pc, Registers& r) {  // 05h: the text page shown
  Screen& screen = pc.machine.screen;
  if (r.al() > 7 || screen.graphics_mode()) return;
  const std::uint8_t old = ActivePage(pc);
  // The cursor of the page left is kept, the page shown brings its own.
  pc.memory.SetByte(kBiosDataSegment, 0x50 + 2u * old,
                    static_cast<std::uint8_t>(screen.cursor_column()));
  pc.memory.SetByte(kBiosDataSegment, 0x51 + 2u * old,
                    static_cast<std::uint8_t>(screen.cursor_row()));
  pc.video.ShowPage(r.al());
  pc.memory.SetByte(kBiosDataSegment, 0x62, r.al());
  pc.memory.SetWord(kBiosDataSegment, 0x4E,
                    static_cast<std::uint16_t>(r.al() * pc.memory.Word(kBiosDataSegment, 0x4C)));
  const std::uint16_t cursor = pc.memory.Word(kBiosDataSegment, 0x50 + 2u * r.al());
  if ((cursor >> 8) < screen.rows() && (cursor & 0xFF) < screen.columns())
    screen.SetCursor(cursor >> 8, cursor & 0xFF);
}

void ScrollUp(Pc& pc, Registers& r) {  // 06h
  // AL is the line count and BH the attribute for blanked lines; CH, CL is the top left corner and
  // DH, DL the bottom right.
  pc.machine.screen.ScrollUp(r.al(), r.bh(), r.ch(), r.cl(), r.dh(), r.dl());
}

void ScrollDown(Pc& pc, Registers& r) {  // 07h
  pc.machine.screen.ScrollDown(r.al(), r.bh(), r.ch(), r.cl(), r.dh(), r.dl());
}

void ReadCharAttr(Pc& pc, Registers& r) {  // 08h
  if (std::optional<HiddenPage> page = HiddenPageOf(pc, r.bh())) {
    const std::uint8_t* cell = page->Cell(page->Index());
    r.set_al(cell ? cell[0] : ' ');
    r.set_ah(cell ? cell[1] : 0x07);
    return;
  }
  const Cell cell = pc.machine.screen.CellAtCursor();
  r.set_al(cell.ch);
  r.set_ah(cell.attr);
}

void WriteCharAttr(Pc& pc, Registers& r) {  // 09h
  if (std::optional<HiddenPage> page = HiddenPageOf(pc, r.bh()))
    page->Write(r.al(), r.bl(), r.cx);
  else
    pc.machine.screen.WriteCharAttr(r.al(), r.bl(), r.cx);
}

void WriteChar(Pc& pc, Registers& r) {  // 0Ah: the attributes stay
  if (std::optional<HiddenPage> page = HiddenPageOf(pc, r.bh())) {
    page->Write(r.al(), std::nullopt, r.cx);
    return;
  }
  Screen& screen = pc.machine.screen;
  const int columns = screen.columns();
  int index = screen.cursor_row() * columns + screen.cursor_column();
  for (int i = 0; i < r.cx && index < columns * screen.rows(); ++i, ++index) {
    Cell cell = screen.cell(index / columns, index % columns);
    cell.ch = r.al();
    screen.SetCell(index / columns, index % columns, cell);
  }
}

void Palette(Pc&, Registers&) {}  // 0Bh: the colours stay

void PaletteAndDac(Pc& pc, Registers& r) {  // 10h
  Vga& vga = pc.ports.vga;
  const std::uint32_t table = GuestMemory::Linear(r.es, r.dx);
  switch (r.al()) {
    case 0x00:
      vga.SetPaletteRegister(r.bl(), r.bh());
      break;
    case 0x01:
      vga.set_overscan(r.bh());
      break;
    case 0x02:
      for (std::uint32_t i = 0; i < 16; ++i)
        vga.SetPaletteRegister(static_cast<int>(i), pc.memory.Read(table + i));
      vga.set_overscan(pc.memory.Read(table + 16));
      break;
    case 0x03: {  // blinking (BL=1) or bright backgrounds (BL=0)
      std::uint8_t control = pc.memory.Byte(kBiosDataSegment, 0x65);
      control = static_cast<std::uint8_t>(r.bl() ? control | 0x20 : control & ~0x20);
      pc.memory.SetByte(kBiosDataSegment, 0x65, control);
      break;
    }
    case 0x07:
      r.set_bh(vga.palette_register(r.bl()));
      break;
    case 0x08:
      r.set_bh(vga.overscan());
      break;
    case 0x09:
      for (std::uint32_t i = 0; i < 16; ++i)
        pc.memory.Write(table + i, vga.palette_register(static_cast<int>(i)));
      pc.memory.Write(table + 16, vga.overscan());
      break;
    case 0x10:
      vga.SetDac(r.bx, r.dh(), r.ch(), r.cl());
      break;
    case 0x12:
      for (std::uint32_t i = 0; i < r.cx; ++i)
        vga.SetDac(static_cast<int>(r.bx + i), pc.memory.Read(table + 3 * i),
                   pc.memory.Read(table + 3 * i + 1), pc.memory.Read(table + 3 * i + 2));
      break;
    case 0x15: {
      const std::array<std::uint8_t, 3> rgb = vga.dac(r.bx);
      r.set_dh(rgb[0]);
      r.set_ch(rgb[1]);
      r.set_cl(rgb[2]);
      break;
    }
    case 0x17:
      for (std::uint32_t i = 0; i < r.cx; ++i) {
        const std::array<std::uint8_t, 3> rgb = vga.dac(static_cast<int>(r.bx + i));
        for (std::uint32_t c = 0; c < 3; ++c) pc.memory.Write(table + 3 * i + c, rgb[c]);
      }
      break;
    case 0x1A:
      r.bx = 0;
      break;
    default:
      pc.unserved = true;
      break;
  }
}

void WritePixel(Pc& pc, Registers& r) {  // 0Ch
  Screen& screen = pc.machine.screen;
  // Bit 7 asks for an exclusive or, except in the 256-colour mode, where it is a colour bit.
  std::uint8_t colour = r.al();
  if (screen.video_mode() != Screen::kVga256Mode) {
    colour &= 0x7F;
    if (r.al() & 0x80) colour = static_cast<std::uint8_t>(colour ^ screen.Pixel(r.cx, r.dx));
  }
  pc.video.SetPixel(r.cx, r.dx, colour);
}

void ReadPixel(Pc& pc, Registers& r) { r.set_al(pc.machine.screen.Pixel(r.cx, r.dx)); }  // 0Dh

void Teletype(Pc& pc, Registers& r) {  // 0Eh
  pc.CountOutput(1);
  if (std::optional<HiddenPage> page = HiddenPageOf(pc, r.bh())) {
    page->Teletype(r.al());
    return;
  }
  if (ConsoleStream* stream = pc.stream())
    stream->Write(pc.machine.screen, ConsoleStream::Output::kStandard, r.al());
  pc.machine.screen.Teletype(r.al());
}

void GetMode(Pc& pc, Registers& r) {  // 0Fh
  r.set_al(pc.machine.screen.video_mode());
  r.set_ah(static_cast<std::uint8_t>(pc.memory.Word(kBiosDataSegment, 0x4A)));
  r.set_bh(ActivePage(pc));
}

void CharacterGenerator(Pc& pc, Registers& r) {  // 11h
  if (r.al() == 0x30) {
    r.cx = 16;
    r.set_dl(static_cast<std::uint8_t>(pc.machine.screen.rows() - 1));
    r.es = kRomSegment;
    r.bp = 0;
  }
}

void AlternateSelect(Pc&, Registers& r) {  // 12h
  if (r.bl() == 0x10) {                    // EGA information: colour, 256 KiB
    r.set_bh(0);
    r.set_bl(3);
    r.cx = 0x0009;
  }
}

void WriteString(Pc& pc, Registers& r) {  // 13h
  pc.CountOutput(r.cx);
  const bool attributes = (r.al() & 2) != 0;
  std::uint32_t at = GuestMemory::Linear(r.es, r.bp);
  if (std::optional<HiddenPage> page = HiddenPageOf(pc, r.bh())) {
    const int saved_row = page->row(), saved_column = page->column();
    page->SetCursor(r.dh(), r.dl());
    for (std::uint16_t i = 0; i < r.cx; ++i) {
      const std::uint8_t ch = pc.memory.Read(at++);
      const std::uint8_t attr = attributes ? pc.memory.Read(at++) : r.bl();
      if (ch != 0x07 && ch != 0x08 && ch != 0x0A && ch != 0x0D) page->Write(ch, attr, 1);
      page->Teletype(ch);
    }
    if (!(r.al() & 1)) page->SetCursor(saved_row, saved_column);
    return;
  }
  Screen& screen = pc.machine.screen;
  const int saved_row = screen.cursor_row(), saved_column = screen.cursor_column();
  if (r.dh() < screen.rows() && r.dl() < screen.columns()) screen.SetCursor(r.dh(), r.dl());
  for (std::uint16_t i = 0; i < r.cx; ++i) {
    const std::uint8_t ch = pc.memory.Read(at++);
    const std::uint8_t attr = attributes ? pc.memory.Read(at++) : r.bl();
    if (ch != 0x07 && ch != 0x08 && ch != 0x0A && ch != 0x0D) screen.WriteCharAttr(ch, attr, 1);
    screen.Teletype(ch);
  }
  if (!(r.al() & 1)) screen.SetCursor(saved_row, saved_column);
}

void DisplayCombination(Pc& pc, Registers& r) {  // 1Ah
  if (r.al() != 0x00) return;
  // AL = 1Ah tells the caller that the function exists; BL then names the active display, 7 for
  // mono and 8 for colour.
  r.set_al(0x1A);
  r.bx = pc.machine.screen.video_mode() == Screen::kMonoMode ? 0x0007 : 0x0008;
}

constexpr ServiceEntry kFunctions[] = {
    {0x00, &SetMode},
    {0x01, &CursorShape},
    {0x02, &SetCursor},
    {0x03, &GetCursor},
    {0x05, &SelectPage},
    {0x06, &ScrollUp},
    {0x07, &ScrollDown},
    {0x08, &ReadCharAttr},
    {0x09, &WriteCharAttr},
    {0x0A, &WriteChar},
    {0x0B, &Palette},
    {0x0C, &WritePixel},
    {0x0D, &ReadPixel},
    {0x0E, &Teletype},
    {0x0F, &GetMode},
    {0x10, &PaletteAndDac},
    {0x11, &CharacterGenerator},
    {0x12, &AlternateSelect},
    {0x13, &WriteString},
    {0x1A, &DisplayCombination},
};

std::array<Service, 256> BuildTable() {
  // The empty braces make every slot null, which is how Int10 recognises a function missing from
  // the list.
  std::array<Service, 256> table{};
  for (const ServiceEntry& entry : kFunctions) table[entry.function] = entry.service;
  return table;
}

}  // namespace

void Int10(Pc& pc, Registers& r) {
  static const std::array<Service, 256> table = BuildTable();
  if (Service service = table[r.ah()])
    service(pc, r);
  else
    pc.unserved = true;
  // Done after every call, served or not, because several services move the cursor or change the
  // mode without touching the data area themselves.
  UpdateBiosVideoData(pc);
}

}  // namespace corvane::dos
