// Tests of the calling convention and the interrupt 60h services: the version text, the line
// input, the text area, frames, the pick list and the message box.
#include "services/interrupt60.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "services/convention.h"
#include "services/services.h"
#include "support/service_fixture.h"

namespace corvane {
namespace {

using testing::FakeGuestMemory;
using testing::RowText;
using testing::ServiceTest;
using testing::ToneEvent;
namespace keys = testing::keys;

// Drives the services by filling guest memory and queuing the keys first, then making a call that
// runs to its end, and comparing registers, memory and screen with the expected state. What stands
// on the screen only during a call is captured through frontend.on_wait, which runs while the
// service waits for a key. Expected screen rows are strings built from these frame pieces, with
// suffix 1 for single lines and 2 for double ones.
constexpr std::uint8_t kH1 = 196, kV1 = 179, kTL1 = 218, kTR1 = 191, kBL1 = 192, kBR1 = 217;
constexpr std::uint8_t kH2 = 205, kV2 = 186, kTL2 = 201, kTR2 = 187, kBL2 = 200, kBR2 = 188;

// Fills every cell with a character and colour of its own (none of them 7, 8, 10 or 13).
void FillScreen(Screen& screen) {
  // The characters stay within 0x20 to 0x79, so a service that writes them back through the
  // console cannot trip over a control code. Cells that share a character still differ in colour
  // nearby: row 0, column 7 and row 1, column 0 both hold 0x27, but with colours 8 and 2.
  for (int row = 0; row < screen.rows(); ++row)
    for (int column = 0; column < screen.columns(); ++column)
      screen.SetCell(row, column,
                     Cell{static_cast<std::uint8_t>(0x20 + (row * 7 + column) % 90),
                          static_cast<std::uint8_t>(1 + (row + column) % 120)});
}

// Row by row, so on the 80-column screen the cell at (row, column) has index row * 80 + column;
// later tests index the result that way.
std::vector<Cell> Cells(const Screen& screen) {
  std::vector<Cell> cells;
  for (int row = 0; row < screen.rows(); ++row)
    for (int column = 0; column < screen.columns(); ++column)
      cells.push_back(screen.cell(row, column));
  return cells;
}

// ---- The convention ----

using ConventionTest = ServiceTest;

// A function that changes every register; its row returns DX only.
void ChangeEverything(Services&, ServiceRegisters& r, GuestMemory&) {
  // BP, DS and ES are changed too, so a register that leaks back to the caller shows up whichever
  // one it is.
  r.ax = r.bx = r.cx = r.dx = r.si = r.di = r.ds = r.es = r.bp = 0xDEAD;
}
// A table of one row: function number 05h, the registers handed back, and the handler. The test
// calls it with AH = 05h.
constexpr std::array<ServiceRow, 1> kScribbler = {{{0x05, kDX, &ChangeEverything}}};

TEST_F(ConventionTest, OnlyTheRegistersOfTheRowComeBackChanged) {
  ServiceRegisters r = Regs(0x0500, 1, 2, 3, 4);
  ServiceRegisters expected = r;
  // DX is the one register in the row's mask; the other 0xDEAD values must be dropped on return.
  expected.dx = 0xDEAD;
  Dispatch(kScribbler, &services, r, memory);
  EXPECT_EQ(r, expected);
}

TEST_F(ConventionTest, UnlistedFunctionsLeaveEverythingAsItWas) {
  struct Case {
    std::uint8_t interrupt;
    std::uint16_t ax;
  };
  // Unlisted numbers, and sub-functions that do nothing.
  const Case cases[] = {
      {0x60, 0x0200}, {0x60, 0x0700}, {0x60, 0x0A00}, {0x60, 0xFFFF}, {0x60, 0x0801},
      {0x60, 0x0803}, {0x60, 0x08FF}, {0x61, 0x0000}, {0x61, 0x1100}, {0x61, 0x1201},
      {0x61, 0x2D01}, {0x61, 0x3000}, {0x61, 0xFF00}, {0x61, 0x0F03}, {0x61, 0x0FFF},
      {0x61, 0x1503}, {0x62, 0x7700}, {0x63, 0x0000},
  };
  FillScreen(machine.screen);
  machine.screen.SetCursor(4, 9);
  const std::vector<Cell> before = Cells(machine.screen);
  // The screen, cursor, memory and clock are not reset between cases, so the checks after the loop
  // cover the effects of all the calls together.
  for (const Case& c : cases) {
    // BX, CX and DX hold FFFF so that a service run by mistake gets extreme arguments and is
    // likely to leave a trace.
    const ServiceRegisters r = Regs(c.ax, 0xFFFF, 0xFFFF, 0xFFFF, 0x0100);
    EXPECT_EQ(Call(c.interrupt, r), r) << std::hex << int{c.interrupt} << " " << c.ax;
  }
  EXPECT_EQ(Cells(machine.screen), before);
  EXPECT_EQ(machine.screen.cursor_row(), 4);
  EXPECT_EQ(machine.screen.cursor_column(), 9);
  EXPECT_EQ(machine.screen.cursor_start(), 6);
  EXPECT_EQ(memory.writes, 0u);
  EXPECT_TRUE(speaker->events.empty());
  EXPECT_EQ(clock.NowMs(), 0u);
}

TEST_F(ConventionTest, CallerTextsEndAtTheirNulAndAreCutAt255) {
  // 64 KB and 16 bytes, so that segment 1000h has just 16 bytes of memory behind it.
  FakeGuestMemory small(0x10010);
  small.Put(0x0100, 0x0000, std::string(300, 'x') + '\0');
  CallerText text = ReadText(small, {0x0100, 0x0000});
  EXPECT_EQ(text.text, std::string(255, 'x'));
  // The length counts up to the NUL and is not cut with the text; callers that step over the whole
  // text, as the message box does with SI, depend on that.
  EXPECT_EQ(text.length, 300);

  // Running past the caller's memory reads zeros: the text ends there.
  small.Put(0x1000, 0x000C, "abcd");
  // 1000h:000Ch is linear 1000Ch, so the four letters fill the last bytes up to 10010h and no NUL
  // is stored after them.
  text = ReadText(small, {0x1000, 0x000C});
  EXPECT_EQ(text.text, "abcd");

  // An offset wraps within its segment, as on the CPU.
  small.Put(0x0000, 0xFFFE, "yz");
  // The y and z lie at FFFEh and FFFFh; the next offset is 0000h of the same segment, not linear
  // 10000h, so the w must follow.
  small.Put(0x0000, 0x0000, "w");
  small.Put(0x0000, 0x0001, std::string(1, '\0'));
  EXPECT_EQ(ReadText(small, {0x0000, 0xFFFE}).text, "yzw");
}

// ---- GetServiceVersion ----

using GetServiceVersionTest = ServiceTest;

TEST_F(GetServiceVersionTest, PointsDsDxAtTheVersionText) {
  const ServiceRegisters in = Regs(0x0000, 1, 2, 3, 4);
  const ServiceRegisters out = Call(0x60, in);
  EXPECT_EQ(out.ds, memory.ServiceDataSegment());
  // DS must differ from the caller's, or the check above could pass without the service setting
  // it.
  EXPECT_NE(out.ds, in.ds);
  // The build's version, also for a program on the DOS machine of corvane-dos.
  EXPECT_EQ(memory.Text(out.ds, out.dx), CORVANE_VERSION);
  // sizeof counts the terminator of the version text, so size less 1 is the offset of the NUL that
  // the caller's program needs to find.
  EXPECT_EQ(memory.Read(GuestMemory::Linear(out.ds, out.dx) + sizeof CORVANE_VERSION - 1), 0);
  ServiceRegisters expected = in;
  // The two pointer registers are taken over from the result, so the comparison proves that the
  // others came back as they were.
  expected.ds = out.ds;
  expected.dx = out.dx;
  EXPECT_EQ(out, expected);
}

// ---- DrawFrame ----

using DrawFrameTest = ServiceTest;

TEST_F(DrawFrameTest, DrawsSingleAndDoubleFramesAroundAnUntouchedInside) {
  machine.screen.Fill(Cell{'.', 0x07});
  // DX holds the top-left corner and CX the bottom-right one, each with the row in the high byte
  // and the column in the low byte.
  const ServiceRegisters single = Regs(0x0900, 0, 0x0509, 0x0203);  // rows 2-5, columns 3-9
  EXPECT_EQ(Call(0x60, single), single);
  // The part starts one column left of the frame and ends one column right of it, so the dots at
  // both ends show that nothing was drawn outside.
  EXPECT_EQ(RowPart(2, 2, 9),
            std::string(".") + char(kTL1) + std::string(5, char(kH1)) + char(kTR1) + ".");
  EXPECT_EQ(RowPart(3, 2, 9), std::string(".") + char(kV1) + "....." + char(kV1) + ".");
  EXPECT_EQ(RowPart(5, 2, 9),
            std::string(".") + char(kBL1) + std::string(5, char(kH1)) + char(kBR1) + ".");
  EXPECT_EQ(Row(6), std::string(80, '.'));

  // AL of any value but 0 is double; a frame of two by two cells is its corners.
  Call(0x60, Regs(0x09FE, 0, 0x0B21, 0x0A20));
  // CX = 0B21h and DX = 0A20h give rows 10-11 and columns 32-33, which leaves no room for edges
  // between the corners.
  EXPECT_EQ(RowPart(10, 32, 2), std::string() + char(kTL2) + char(kTR2));
  EXPECT_EQ(RowPart(11, 32, 2), std::string() + char(kBL2) + char(kBR2));
  Call(0x60, Regs(0x0901, 0, 0x1240, 0x1038));
  EXPECT_EQ(RowPart(17, 56, 9), std::string() + char(kV2) + "......." + char(kV2));
  // The top-left corner is the last piece: the cursor stands behind it.
  EXPECT_EQ(machine.screen.cursor_row(), 16);
  EXPECT_EQ(machine.screen.cursor_column(), 57);
}

TEST_F(DrawFrameTest, ACornerOnTheLastCellScrollsTheScreenBeforeTheRestIsDrawn) {
  machine.screen.Fill(Cell{'.', 0x07});
  Call(0x60, Regs(0x0900, 0, 0x184F, 0x1646));  // rows 22-24, columns 70-79
  // Top edge, top-right corner and right edge were drawn before the scroll, so they moved up
  // one row; the bottom edge, the bottom-left corner, the left edge and the top-left corner
  // were drawn on the scrolled screen.
  EXPECT_EQ(RowPart(21, 70, 10), std::string(".") + std::string(8, char(kH1)) + char(kTR1));
  EXPECT_EQ(RowPart(22, 70, 10), std::string() + char(kTL1) + "........" + char(kV1));
  // The bottom-right corner is the piece that caused the scroll: written at row 24, column 79, it
  // moved up to row 23 with the rest, while the left edge was drawn at row 23 afterwards.
  EXPECT_EQ(RowPart(23, 70, 10), std::string() + char(kV1) + "........" + char(kBR1));
  EXPECT_EQ(RowPart(24, 70, 10), std::string() + char(kBL1) + std::string(8, char(kH1)) + " ");
  // The row scrolled in is blank, not dotted, which also explains the space at column 79 where the
  // corner had been.
  EXPECT_EQ(RowPart(24, 0, 70), std::string(70, ' '));
}

// ---- LineInput ----

class LineInputTest : public ServiceTest {
 protected:
  // Offsets in segment kDs. The title area starts 256 bytes after the buffer, so an initial text
  // may have at most 255 characters before its NUL would be overwritten by the title.
  static constexpr std::uint16_t kRecord = 0x0100, kBuffer = 0x0200, kTitle = 0x0300;

  // A record for a frame at (x, y) of width w and style f; the buffer holds text, the title
  // area title and prompt.
  void Record(int x, int y, int w, int f, const std::string& text, const std::string& title,
              const std::string& prompt = "") {
    std::string record(35, '\x55');  // the fields the service does not read hold junk
    // Stores a word low byte first, as the CPU does; the pointers in the record are an offset word
    // followed by a segment word.
    auto word = [&record](int at, std::uint16_t value) {
      record[static_cast<std::size_t>(at)] = static_cast<char>(value & 0xFF);
      record[static_cast<std::size_t>(at + 1)] = static_cast<char>(value >> 8);
    };
    word(0, kBuffer);
    word(2, kDs);
    record[8] = static_cast<char>(x);
    record[9] = static_cast<char>(y);
    word(13, kTitle);
    word(15, kDs);
    record[25] = static_cast<char>(w);
    record[26] = static_cast<char>(f);
    memory.Put(kDs, kRecord, record);
    memory.Put(kDs, kBuffer, text + '\0');
    // The prompt has no pointer of its own: it is found right behind the NUL of the title, so the
    // two must be written as one block.
    memory.Put(kDs, kTitle, title + '\0' + prompt + '\0');
  }
  ServiceRegisters Run() { return Call(0x60, Regs(0x0100, 0x1111, 0x2222, 0x3333, kRecord)); }
  std::string Buffer() const { return memory.Text(kDs, kBuffer); }
  Cell At(int row, int column) const { return machine.screen.cell(row, column); }
};

TEST_F(LineInputTest, EditsTheBufferInAFrameWithItsCaption) {
  // Three different colours, so that a prompt or field painted with the wrong one is noticed.
  services.values.input_colours = InputColors{0x0A, 0x1B, 0x2C};
  Record(10, 3, 30, 0, "abc", "Name", "Say:");
  frontend.Type("d\r");
  const ServiceRegisters in = Regs(0x0100, 0x1111, 0x2222, 0x3333, kRecord);
  EXPECT_EQ(Call(0x60, in), in);
  // The d lands behind abc because editing starts at the end of the initial text.
  EXPECT_EQ(Buffer(), "abcd");
  // Frame rows 3-5, columns 10-39; the caption from column 10 + 29 div 2 - 3 = 21.
  EXPECT_EQ(RowPart(3, 10, 30), std::string() + char(kTL1) + std::string(10, char(kH1)) + " Name " +
                                    std::string(12, char(kH1)) + char(kTR1));
  EXPECT_EQ(RowPart(4, 11, 8), "Say:abcd");
  EXPECT_EQ(At(4, 11).attr, 0x0A);  // prompt
  EXPECT_EQ(At(4, 15).attr, 0x1B);  // field
  EXPECT_EQ(At(5, 39).ch, kBR1);
  // The framed field is 3 narrower than the frame: 30 - 3 = 27. The length of the prompt is not
  // taken off.
  EXPECT_EQ(machine.console.edit_field_width, 27);
}

TEST_F(LineInputTest, DoubleFrameWhileEditingSingleAfterwards) {
  struct Case {
    int style;
    std::uint8_t while_editing, after;
  };
  const Case cases[] = {{0, kTL1, kTL1}, {1, kTL2, kTL1}};
  for (const Case& c : cases) {
    machine.screen.Fill(Cell{});
    Record(5, 5, 20, c.style, "", "T");
    std::uint8_t seen = 0;
    // The hook refers to a local of this round, so it has to be replaced before each Run. It reads
    // the corner while the service waits, before the final frame is drawn.
    frontend.on_wait = [&seen](const Screen& screen, int) { seen = screen.cell(5, 5).ch; };
    frontend.Keys({keys::kEnter});
    Run();
    EXPECT_EQ(seen, c.while_editing) << "style " << c.style;
    EXPECT_EQ(At(5, 5).ch, c.after) << "style " << c.style;
    EXPECT_EQ(At(5, 24).ch, kTR1) << "style " << c.style;
  }
}

TEST_F(LineInputTest, WithoutAFrameThePromptStartsOneColumnLeftOfX) {
  machine.screen.Fill(Cell{'.', 0x07});
  Record(10, 7, 20, 2, "xy", "Title", "P>");
  frontend.Keys({keys::kEnter});
  Run();
  // Column 8 keeps its dot and the prompt begins at column 9, which is x - 1. The space behind xy
  // shows that the field was cleared over the dots.
  EXPECT_EQ(RowPart(7, 8, 6), ".P>xy ");
  EXPECT_EQ(Row(6), std::string(80, '.'));
  EXPECT_EQ(Row(8), std::string(80, '.'));
  EXPECT_EQ(Row(7).find("Title"), std::string::npos);
  EXPECT_EQ(machine.console.edit_field_width, 19);
}

TEST_F(LineInputTest, FieldWidthFollowsTheFrameWidthAsAByte) {
  struct Case {
    int width, style;
    std::uint8_t field_width;
  };
  // Styles 0 and 1 take 3 off the width, the others here take 1. The result wraps as a byte: width
  // 2 with a frame gives 2 - 3 = 255, and width 0 without one gives 0 - 1 = 255.
  const Case cases[] = {{40, 0, 37}, {3, 1, 0}, {1, 2, 0}, {2, 0, 255}, {0, 7, 255}, {60, 9, 59}};
  for (const Case& c : cases) {
    Record(2, 2, c.width, c.style, "", "");
    frontend.Keys({keys::kEnter});
    Run();
    EXPECT_EQ(machine.console.edit_field_width, c.field_width) << c.width << "/" << c.style;
  }
}

TEST_F(LineInputTest, TheFieldStartsAfterThePromptAndReachesPastTheFrame) {
  const std::uint8_t field = services.values.input_colours.FieldColor;
  Record(10, 3, 40, 0, "", "Name", "Value:");
  frontend.Keys({keys::kEnter});
  Run();
  // 37 field columns from column 10 + 1 + 6 = 17 to 53; the frame's right edge at 49 was
  // drawn over the field again after editing.
  EXPECT_NE(At(4, 16).attr, field);
  for (int column = 17; column <= 53; ++column) {
    // The right edge of the frame replaced this cell of the field, so it is checked by its
    // character below instead.
    if (column == 49) continue;
    EXPECT_EQ(At(4, column).attr, field) << column;
  }
  EXPECT_EQ(At(4, 49).ch, kV1);
  EXPECT_NE(At(4, 54).attr, field);
}

TEST_F(LineInputTest, AnEmptyTextAndEnterLeaveALoneNul) {
  // This must come before Record, which then puts a NUL over the first z and leaves nine behind
  // it.
  memory.Put(kDs, kBuffer, std::string(10, 'z'));
  Record(0, 0, 20, 0, "", "");
  frontend.Keys({keys::kEnter});
  Run();
  EXPECT_EQ(memory.Read(GuestMemory::Linear(kDs, kBuffer)), 0);
  // The nine z are still there, so the service stored the NUL alone and did not clear the rest of
  // the buffer.
  EXPECT_EQ(memory.Text(kDs, kBuffer + 1), std::string(9, 'z'));
  EXPECT_EQ(RowPart(1, 1, 18), std::string(18, ' '));
}

TEST_F(LineInputTest, ALongInitialTextComesBackCutTo128) {
  const std::string initial = std::string(100, 'a') + std::string(100, 'b');
  const std::uint16_t endings[] = {keys::kEnter, keys::kEscape};
  for (std::uint16_t ending : endings) {
    Record(0, 0, 40, 0, initial, "Long");
    // The Backspace tells the two endings apart: after Enter the 128 characters are one shorter,
    // while Esc brings back the initial text, though still cut to 128.
    frontend.Keys({keys::kBackspace, ending});
    Run();
    const std::string expected = initial.substr(0, ending == keys::kEnter ? 127 : 128);
    EXPECT_EQ(Buffer(), expected) << std::hex << ending;
    EXPECT_EQ(services.escaped, ending == keys::kEscape);
  }
}

TEST_F(LineInputTest, EscapeGivesBackTheInitialText) {
  Record(0, 0, 40, 1, "start", "T");
  frontend.Type("more");
  frontend.Keys({keys::kEscape});
  Run();
  // The typed letters are dropped, and the buffer holds the text from before editing.
  EXPECT_EQ(Buffer(), "start");
}

TEST_F(LineInputTest, AnEmptyTitleIsACaptionOfTwoSpaces) {
  // The 3 taken off the middle is the same as for the six-character caption of Name, so this
  // two-character caption stands left of the true centre.
  Record(5, 1, 21, 0, "", "");
  frontend.Keys({keys::kEnter});
  Run();
  // Caption from column 5 + 20 div 2 - 3 = 12.
  EXPECT_EQ(RowPart(1, 10, 6),
            std::string() + char(kH1) + char(kH1) + "  " + char(kH1) + char(kH1));
}

// ---- TextArea ----

class TextAreaTest : public ServiceTest {
 protected:
  static constexpr std::uint16_t kArea = 0x0400;
};

TEST_F(TextAreaTest, SaveAndRestorePutTheSameCharactersBackColumnByColumn) {
  FillScreen(machine.screen);
  const std::vector<Cell> before = Cells(machine.screen);
  const ServiceRegisters save = Regs(0x0800, 0, 0, 0, kArea);
  EXPECT_EQ(Call(0x60, save), save);
  // The area holds one byte for each cell of the top 8 rows and 40 columns, running down a column
  // before going to the next: byte 9 is row 1, column 1.
  for (int k = 0; k < 320; ++k)
    ASSERT_EQ(memory.Read(GuestMemory::Linear(kDs, kArea) + static_cast<std::uint32_t>(k)),
              machine.screen.cell(k % 8, k / 8).ch)
        << k;

  machine.screen.Fill(Cell{' ', 0x07});
  // The area keeps no colours, so the restored characters take the console's current colour; 4Eh
  // differs from the fill to make that visible.
  machine.console.set_colour(0x4E);
  Call(0x60, Regs(0x0802, 0, 0, 0, kArea));
  for (int row = 0; row < 8; ++row)
    for (int column = 0; column < 40; ++column) {
      const Cell cell = machine.screen.cell(row, column);
      EXPECT_EQ(cell.ch, before[static_cast<std::size_t>(row * 80 + column)].ch);
      EXPECT_EQ(cell.attr, 0x4E);
    }
  // The first cell below the area and the first one to its right must keep the fill.
  EXPECT_EQ(machine.screen.cell(8, 0).ch, ' ');
  EXPECT_EQ(machine.screen.cell(0, 40).ch, ' ');
}

TEST_F(TextAreaTest, RestoreActsOnControlBytes) {
  machine.screen.Fill(Cell{'.', 0x07});
  memory.Put(kDs, kArea, std::string(320, 'x'));
  memory.Put(kDs, kArea + 9, "\r");  // column 1, row 1: moves to column 0 instead
  Call(0x60, Regs(0x0802, 0, 0, 0, kArea));
  // The CR wrote nothing, so the dot remains. The x at column 0 of that row belongs there anyway,
  // as byte 1 of the area.
  EXPECT_EQ(machine.screen.cell(1, 1).ch, '.');
  EXPECT_EQ(machine.screen.cell(1, 0).ch, 'x');
}

// ---- PickList ----

class PickListTest : public ServiceTest {
 protected:
  static constexpr std::uint16_t kList = 0x0500;
  // The title comes first, then the items, and an empty text ends the list. An empty title is
  // therefore fine, but an empty item hides those behind it.
  void List(const std::string& title, const std::vector<std::string>& items) {
    std::string text = title + '\0';
    for (const std::string& item : items) text += item + '\0';
    memory.Put(kDs, kList, text + '\0');
  }
  // Runs the list at (row 2, column 4) with AL, CH = first, CL = selected.
  ServiceRegisters Pick(std::uint8_t al, int first, int selected) {
    // The first shown item and the selected one share CX as two bytes, so both must lie within 0
    // to 255.
    return Call(0x60, Regs(static_cast<std::uint16_t>(0x0F00 | al), 0x1111,
                           static_cast<std::uint16_t>(first << 8 | selected), 0x0204, kList));
  }
  static std::vector<std::string> Numbered(int n) {
    std::vector<std::string> items;
    for (int i = 0; i < n; ++i) items.push_back("Item" + std::to_string(i));
    return items;
  }
};

TEST_F(PickListTest, ShowsTheItemsInAFrameAndReturnsTheChoice) {
  machine.screen.Fill(Cell{'.', 0x07});
  List("Fruit", {"Apple", "Kiwi", "Banana"});
  int cursor_row = -1, cursor_column = -1;
  std::uint8_t corner = 0;
  // The double frame and the cursor on the selected item exist just while the list waits, so they
  // have to be captured here.
  frontend.on_wait = [&](const Screen& screen, int) {
    cursor_row = screen.cursor_row();
    cursor_column = screen.cursor_column();
    corner = screen.cell(2, 4).ch;
  };
  frontend.Keys({keys::kEnter});
  const ServiceRegisters out = Pick(65, 0, 1);
  // AL 65: double frame while picking, single afterwards; 3 rows, inner width 8.
  EXPECT_EQ(corner, kTL2);
  EXPECT_EQ(RowPart(2, 4, 10), std::string() + char(kTL1) + " Fruit " + char(kH1) + char(kTR1));
  EXPECT_EQ(RowPart(3, 4, 10), std::string() + char(kV1) + " Apple  " + char(kV1));
  EXPECT_EQ(RowPart(4, 4, 10), std::string() + char(kV1) + " Kiwi   " + char(kV1));
  EXPECT_EQ(RowPart(5, 4, 10), std::string() + char(kV1) + " Banana " + char(kV1));
  EXPECT_EQ(RowPart(6, 4, 10), std::string() + char(kBL1) + std::string(8, char(kH1)) + char(kBR1));
  // The items start at row 3, below the top edge, so item 1 is on row 4; column 6 is its first
  // letter, behind the frame and one space.
  EXPECT_EQ(cursor_row, 4);  // the selected item, marked by the cursor alone
  EXPECT_EQ(cursor_column, 6);
  EXPECT_EQ(out.ax, 0x0001);
  ServiceRegisters expected = Regs(0x0001, 0x1111, 0x0001, 0x0204, kList);
  EXPECT_EQ(out, expected);
}

TEST_F(PickListTest, RowsShownFollowTheRequestedHeight) {
  struct Case {
    std::uint8_t al;
    int items, rows;
  };
  // AL div 8 less 2 as a byte, at most the items and at most 6.
  const Case cases[] = {{0, 8, 6},  {8, 3, 3},  {16, 3, 0},  {40, 8, 3},
                        {41, 2, 2}, {64, 8, 6}, {255, 9, 6}, {7, 0, 0}};
  for (const Case& c : cases) {
    machine.screen.Fill(Cell{'.', 0x07});
    List("L", Numbered(c.items));
    frontend.Keys({keys::kEnter});
    Pick(c.al, 0, 0);
    // The frame's top is row 2, so its bottom edge is at 2 + rows + 1; for AL 40 with 3 rows that
    // is row 6.
    const std::uint8_t bottom_left = machine.screen.cell(2 + c.rows + 1, 4).ch;
    EXPECT_EQ(bottom_left, kBL1) << int{c.al} << "/" << c.items;
    EXPECT_NE(machine.screen.cell(2 + c.rows + 2, 4).ch, kBL1) << int{c.al} << "/" << c.items;
  }
}

TEST_F(PickListTest, LetterKeysFindItemsByTheirFirstCharacter) {
  struct Case {
    std::vector<std::string> items;
    std::string typed;
    bool enter;  // Enter after the typed keys, where they do not end the list
    std::uint16_t ax;
  };
  const Case cases[] = {
      {{"Alpha", "Atom", "Beta"}, "a", true, 0x0001},    // next match after the selection
      {{"Alpha", "Atom", "Beta"}, "aa", true, 0x0000},   // wraps back to the first match
      {{"Alpha", "Atom", "Beta"}, "b", false, 0x0002},   // one match: ends the list
      {{"Alpha", "Atom", "Beta"}, "x", true, 0x0000},    // no match
      {{"apple", "Beta"}, "aA", true, 0x0000},           // a lower-case first letter never matches
      {{"Alpha", "", "Atom"}, "a", false, 0x0000},       // the empty text ends the list: one item
      {{"\x8E-umlaut", "Beta"}, "\x84", false, 0x0000},  // accented letters are upper-cased too
  };
  for (const Case& c : cases) {
    List("", c.items);
    frontend.Type(c.typed);
    if (c.enter) frontend.Keys({keys::kEnter});
    EXPECT_EQ(Pick(64, 0, 0).ax, c.ax) << c.typed << " on " << c.items[0];
    // A key left over would mean that the list ended too early, for example at a letter with
    // several matches that should only move the selection.
    EXPECT_EQ(frontend.pending(), 0u) << c.typed << " on " << c.items[0];
  }
}

TEST_F(PickListTest, ArrowsStopAtBothEndsAndScrollTheRows) {
  struct Case {
    int first, selected;
    std::uint16_t key;
    std::uint16_t ax;  // AH first shown, AL selected
  };
  // 9 items in 6 rows.
  const Case cases[] = {
      {0, 0, keys::kUp, 0x0000}, {0, 5, keys::kDown, 0x0106}, {3, 8, keys::kDown, 0x0308},
      {3, 3, keys::kUp, 0x0202}, {0, 4, keys::kLeft, 0x0004}, {2, 1, keys::kDown, 0x0202},
  };
  for (const Case& c : cases) {
    List("Nine", Numbered(9));
    frontend.Keys({c.key, keys::kEnter});
    EXPECT_EQ(Pick(64, c.first, c.selected).ax, c.ax) << c.first << "," << c.selected;
  }
}

TEST_F(PickListTest, TheShownRowsFollowTheSelection) {
  List("Nine", Numbered(9));
  frontend.Keys({keys::kDown, keys::kEnter});
  Pick(64, 0, 5);
  // Moving from item 5 to item 6 shifted the six rows by one, so they run from Item1 on row 3 to
  // Item6 on row 8.
  EXPECT_EQ(RowPart(3, 5, 7), " Item1 ");
  EXPECT_EQ(RowPart(8, 5, 7), " Item6 ");
}

TEST_F(PickListTest, EscReturnsFFFFWhateverTheSelection) {
  List("T", Numbered(4));
  frontend.Keys({keys::kDown, keys::kDown, keys::kEscape});
  const ServiceRegisters out = Pick(48, 0, 0);
  EXPECT_EQ(out.ax, 0xFFFF);
  // CX still holds the caller's start position; the two Down keys before Esc leave no trace in it.
  EXPECT_EQ(out.cx, 0x0000);
}

TEST_F(PickListTest, AnEmptyTitleIsACaptionOfTwoSpaces) {
  List("", {"Longer item"});
  frontend.Keys({keys::kEnter});
  Pick(64, 0, 0);
  // Inner width 13; the caption of 2 from column 4 + (15 - 2) div 2 = 10.
  EXPECT_EQ(RowPart(2, 9, 4), std::string() + char(kH1) + "  " + char(kH1));
}

TEST_F(PickListTest, ArrowsOnAnEmptyListLeaveThePositionAlone) {
  List("None", {});
  frontend.Keys({keys::kDown, keys::kUp, keys::kEnter});
  // Both values lie beyond the empty list and are handed back without being brought into range.
  EXPECT_EQ(Pick(64, 2, 3).ax, 0x0203);
}

TEST_F(PickListTest, TakesAtMost101Items) {
  std::vector<std::string> items = Numbered(101);
  items.push_back("Zulu");
  List("Many", items);
  // Zulu is item 102. Had it been read, z would be its single match and would end the list with
  // 65h in AL; instead nothing matches, and Enter returns item 0.
  frontend.Type("z");
  frontend.Keys({keys::kEnter});
  EXPECT_EQ(Pick(64, 0, 0).ax, 0x0000);
}

// ---- MessageBox ----

class MessageBoxTest : public ServiceTest {
 protected:
  static constexpr std::uint16_t kMessage = 0x0600;
  ServiceRegisters Show(const std::string& message, int row, int column) {
    memory.Put(kDs, kMessage, message + '\0');
    return Call(0x60, Regs(0x1400, 0x1111, 0x2222, static_cast<std::uint16_t>(row << 8 | column),
                           kMessage));
  }
};

TEST_F(MessageBoxTest, ShowsTheMessageBeepsWaitsAndRestoresTheScreen) {
  FillScreen(machine.screen);
  const std::vector<Cell> before = Cells(machine.screen);
  std::vector<std::string> shown;
  std::vector<ToneEvent> tones_before_wait;
  frontend.on_wait = [&](const Screen& screen, int wait_ms) {
    // Waits with a time limit are passed over, so the rows are captured once, when the box waits
    // for its key; the size check below relies on that.
    if (wait_ms >= 0) return;
    for (int row = 10; row <= 12; ++row) shown.push_back(RowText(screen, row).substr(20, 11));
    tones_before_wait = speaker->events;
  };
  frontend.Keys({'x'});
  const ServiceRegisters out = Show("Hello", 10, 20);

  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].substr(0, 9),
            std::string() + char(kTL2) + std::string(7, char(kH2)) + char(kTR2));
  // The inside is not cleared: between the frame and the message the old characters at columns 21
  // and 27 still show through.
  EXPECT_EQ(shown[1].substr(0, 2), std::string() + char(kV2) + char(before[11 * 80 + 21].ch));
  EXPECT_EQ(shown[1].substr(2, 7),
            "Hello" + std::string(1, char(before[11 * 80 + 27].ch)) + char(kV2));
  EXPECT_EQ(shown[2].substr(0, 9),
            std::string() + char(kBL2) + std::string(7, char(kH2)) + char(kBR2));
  EXPECT_EQ(tones_before_wait, (std::vector<ToneEvent>{{220, 0, 50}}));
  // The tone was already recorded when the wait began, and closing the box adds no other.
  EXPECT_EQ(speaker->events.size(), 1u);

  EXPECT_EQ(Cells(machine.screen), before);
  EXPECT_EQ(machine.screen.cursor_row(), 11);  // behind the message
  // The message starts at column 20 + 2 = 22, and its five letters put the cursor at 27. The
  // cursor is not restored with the cells.
  EXPECT_EQ(machine.screen.cursor_column(), 27);
  // SI has advanced to the NUL of the message; the other registers are the caller's.
  EXPECT_EQ(out, Regs(0x1400, 0x1111, 0x2222, 0x0A14, kMessage + 5));
  // Whatever the box took from the heap while it was shown has been given back.
  EXPECT_EQ(machine.heap.in_use(), 0u);
}

TEST_F(MessageBoxTest, SiStopsAtTheNulOfALongMessage) {
  frontend.Keys({'x'});
  // SI moves by the full 300 characters, although texts read from the caller are cut at 255.
  EXPECT_EQ(Show(std::string(300, 'm'), 0, 0).si, kMessage + 300);
  frontend.Keys({'x'});
  EXPECT_EQ(Show("", 0, 0).si, kMessage);
}

TEST_F(MessageBoxTest, TheSecondCodeOfAnExtendedKeyStaysForTheNextWait) {
  frontend.Keys({keys::F(1)});
  Show("Hi", 3, 3);
  // F1 arrives as two codes and the box takes the first. The second, 3Bh, is held by the console,
  // so it comes without another key from the frontend.
  EXPECT_EQ(machine.console.WaitKey(), 0x3B);
  EXPECT_EQ(frontend.pending(), 0u);
}

TEST_F(MessageBoxTest, WithoutSoundTheTerminalBellRings) {
  machine.SetSpeaker(std::make_unique<testing::RecordingSpeaker>(clock, false));
  // Bells rung before this point are counted too, so the test compares the difference.
  const int bells = machine.screen.bells();
  frontend.Keys({'x'});
  Show("Hi", 3, 3);
  EXPECT_EQ(machine.screen.bells(), bells + 1);
}

TEST_F(MessageBoxTest, RestoresTheScreenWhenTheHeapIsShort) {
  // Leaves about 100 bytes, far too few for a copy of the screen, so the box has to bring the
  // cells back without relying on that much heap.
  void* held = machine.heap.Allocate(machine.heap.available() - 100);
  ASSERT_NE(held, nullptr);
  FillScreen(machine.screen);
  const std::vector<Cell> before = Cells(machine.screen);
  frontend.Keys({'x'});
  Show("Short of memory", 5, 5);
  EXPECT_EQ(Cells(machine.screen), before);
  // Free needs the size of the block. The bytes in use equal it as long as this is the only block
  // left, so the box must have released its own memory by now.
  machine.heap.Free(held, machine.heap.in_use());
}

}  // namespace
}  // namespace corvane
