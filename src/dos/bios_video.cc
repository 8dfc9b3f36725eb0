// INT 10h on the Screen: modes 3 and 7 text, 4, 5, 6 and 11h graphics on the pixel plane, the
// cursor, scrolling, characters and attributes, pixels, teletype, write string, and the adapter
// queries answered as a colour adapter.
#include "dos/bios.h"

namespace corvane::dos {

namespace {

bool GraphicsMode(std::uint8_t mode) { return mode == 4 || mode == 5 || mode == 6 || mode == 0x11; }

}  // namespace

ScreenLimits ModeSetLimits(const Screen& screen) {
  const int rows = screen.has_terminal() && screen.terminal_rows() < Screen::kDefaultRows
                       ? Screen::kMinRows
                       : Screen::kDefaultRows;
  return {Screen::kDefaultColumns, Screen::kDefaultColumns, rows, rows};
}

void UpdateBiosVideoData(Pc& pc) {
  const Screen& screen = pc.machine.screen;
  pc.memory.SetByte(kBiosDataSegment, 0x49, screen.video_mode());
  // Columns, the page's size (the cells' bytes rounded up to 256, 4096 for 80 x 25) and the
  // rows less one.
  const int page = screen.columns() * screen.rows() * 2;
  pc.memory.SetWord(kBiosDataSegment, 0x4A, static_cast<std::uint16_t>(screen.columns()));
  pc.memory.SetWord(kBiosDataSegment, 0x4C, static_cast<std::uint16_t>((page + 255) / 256 * 256));
  pc.memory.SetByte(kBiosDataSegment, 0x84, static_cast<std::uint8_t>(screen.rows() - 1));
  pc.memory.SetByte(kBiosDataSegment, 0x50, static_cast<std::uint8_t>(screen.cursor_column()));
  pc.memory.SetByte(kBiosDataSegment, 0x51, static_cast<std::uint8_t>(screen.cursor_row()));
  pc.memory.SetByte(kBiosDataSegment, 0x60, screen.cursor_end());
  pc.memory.SetByte(kBiosDataSegment, 0x61, screen.cursor_start());
}

namespace {

void SetMode(Pc& pc, Registers& r) {  // 00h
  Screen& screen = pc.machine.screen;
  std::uint8_t mode = r.al() & 0x7F;
  const bool keep = (r.al() & 0x80) != 0;
  if (mode <= 2) mode = Screen::kColourMode;
  if (mode != Screen::kColourMode && mode != Screen::kMonoMode && !GraphicsMode(mode)) return;
  pc.video.FromGuest();
  if (!GraphicsMode(mode)) screen.set_limits(ModeSetLimits(screen));
  screen.set_video_mode(mode);
  if (!keep) {
    screen.Fill(Cell{' ', 0x07});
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
}

void CursorShape(Pc& pc, Registers& r) { pc.machine.screen.SetCursorShape(r.ch(), r.cl()); }

void SetCursor(Pc& pc, Registers& r) {  // 02h
  if (r.bh() != 0) return;
  Screen& screen = pc.machine.screen;
  if (r.dh() < screen.rows() && r.dl() < screen.columns()) screen.SetCursor(r.dh(), r.dl());
}

void GetCursor(Pc& pc, Registers& r) {  // 03h
  const Screen& screen = pc.machine.screen;
  r.set_dh(static_cast<std::uint8_t>(screen.cursor_row()));
  r.set_dl(static_cast<std::uint8_t>(screen.cursor_column()));
  r.set_ch(screen.cursor_start());
  r.set_cl(screen.cursor_end());
}

void SelectPage(Pc&, Registers&) {}  // 05h: one page

void ScrollUp(Pc& pc, Registers& r) {  // 06h
  pc.machine.screen.ScrollUp(r.al(), r.bh(), r.ch(), r.cl(), r.dh(), r.dl());
}

void ScrollDown(Pc& pc, Registers& r) {  // 07h
  pc.machine.screen.ScrollDown(r.al(), r.bh(), r.ch(), r.cl(), r.dh(), r.dl());
}

void ReadCharAttr(Pc& pc, Registers& r) {  // 08h
  const Cell cell = pc.machine.screen.CellAtCursor();
  r.set_al(cell.ch);
  r.set_ah(cell.attr);
}

void WriteCharAttr(Pc& pc, Registers& r) {  // 09h
  pc.machine.screen.WriteCharAttr(r.al(), r.bl(), r.cx);
}

void WriteChar(Pc& pc, Registers& r) {  // 0Ah: the attributes stay
  Screen& screen = pc.machine.screen;
  const int columns = screen.columns();
  int index = screen.cursor_row() * columns + screen.cursor_column();
  for (int i = 0; i < r.cx && index < columns * screen.rows(); ++i, ++index) {
    Cell cell = screen.cell(index / columns, index % columns);
    cell.ch = r.al();
    screen.SetCell(index / columns, index % columns, cell);
  }
}

void Palette(Pc&, Registers&) {}  // 0Bh, 10h: the colours stay

void WritePixel(Pc& pc, Registers& r) {  // 0Ch
  Screen& screen = pc.machine.screen;
  std::uint8_t colour = r.al() & 0x7F;
  if (r.al() & 0x80) colour = static_cast<std::uint8_t>(colour ^ screen.Pixel(r.cx, r.dx));
  pc.video.SetPixel(r.cx, r.dx, colour);
}

void ReadPixel(Pc& pc, Registers& r) { r.set_al(pc.machine.screen.Pixel(r.cx, r.dx)); }  // 0Dh

void Teletype(Pc& pc, Registers& r) {  // 0Eh
  pc.CountOutput(1);
  if (ConsoleStream* stream = pc.stream())
    stream->Write(pc.machine.screen, ConsoleStream::Output::kStandard, r.al());
  pc.machine.screen.Teletype(r.al());
}

void GetMode(Pc& pc, Registers& r) {  // 0Fh
  r.set_al(pc.machine.screen.video_mode());
  r.set_ah(static_cast<std::uint8_t>(pc.machine.screen.columns()));
  r.set_bh(0);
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
  Screen& screen = pc.machine.screen;
  const int saved_row = screen.cursor_row(), saved_column = screen.cursor_column();
  if (r.dh() < screen.rows() && r.dl() < screen.columns()) screen.SetCursor(r.dh(), r.dl());
  const bool attributes = (r.al() & 2) != 0;
  pc.CountOutput(r.cx);
  std::uint32_t at = GuestMemory::Linear(r.es, r.bp);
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
    {0x10, &Palette},
    {0x11, &CharacterGenerator},
    {0x12, &AlternateSelect},
    {0x13, &WriteString},
    {0x1A, &DisplayCombination},
};

std::array<Service, 256> BuildTable() {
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
  UpdateBiosVideoData(pc);
}

}  // namespace corvane::dos
