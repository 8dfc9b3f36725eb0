// Tests of the interrupt 61h services: the stored byte and flag, the cursor's mode and
// position, beeps, notes, dial tones, the status line and ReturnZero.
#include "services/interrupt61.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/machine.h"
#include "services/services.h"
#include "support/service_fixture.h"

namespace corvane {
namespace {

using testing::ServiceTest;
using testing::ToneEvent;
using Tones = std::vector<ToneEvent>;

using Interrupt61Test = ServiceTest;

// The steps share one stored byte, so each starts from what the step before left. DX comes back as
// the old byte ANDed with DL, on a query too: the last step asks with FCh while 3 is stored, and 3
// AND FCh is 0.
TEST_F(Interrupt61Test, ByteSettingReturnsDxAndTheByteFromBefore) {
  struct Step {
    std::uint16_t ax, dx, dx_out;
    std::uint8_t stored;
  };
  const Step steps[] = {
      {0x0E01, 0x0005, 0x0000, 5},  // set 5: the byte was 0
      {0x0E00, 0xFFFF, 0x0005, 5},  // query
      {0x0E01, 0x0006, 0x0004, 6},  // 6 AND 5
      {0x0EFF, 0xFF03, 0x0002, 3},  // 6 AND 3; DH comes back 0
      {0x0E00, 0x00FC, 0x0000, 3},
  };
  for (const Step& s : steps) {
    const ServiceRegisters in = Regs(s.ax, 0x1111, 0x2222, s.dx, 0x3333);
    ServiceRegisters expected = in;
    expected.dx = s.dx_out;
    EXPECT_EQ(Call(0x61, in), expected) << std::hex << s.ax << " " << s.dx;
    EXPECT_EQ(services.values.StoredByte, s.stored);
  }
}

// BX comes back as the caller's BX ANDed with the low four bits of the old mode, on a query and on
// a set alike. With mode 2 stored, setting mode 1 answers 0. A caller who wants the old mode must
// therefore query with those four bits set in BX.
TEST_F(Interrupt61Test, CursorModeSetsTheShapeAndReturnsTheModeFromBefore) {
  struct Case {
    std::uint8_t mode_before;
    std::uint16_t ax, bx, bx_out;
    std::uint8_t start, end;  // the shape afterwards; the shape before is 3, 4
    std::uint8_t mode_after;
  };
  const Case cases[] = {
      {1, 0x0F00, 0xFFFF, 0x0001, 3, 4, 1},        // query
      {0x1E, 0x0F00, 0xFFFF, 0x000E, 3, 4, 0x1E},  // the low nibble of the mode only
      {1, 0x0F01, 0x0000, 0x0000, 8, 7, 0},        // mode 0: no cursor
      {2, 0x0F01, 0x0001, 0x0000, 6, 7, 1},        // mode 1: underline; 1 AND 2
      {3, 0x0F01, 0xFF02, 0x0002, 0, 7, 2},        // mode 2: block; BH comes back 0
      {1, 0x0F01, 0x0003, 0x0001, 3, 4, 3},        // mode 3: stored, shape kept
      {1, 0x0F02, 0x0001, 0x0001, 0, 7, 1},        // block whatever the mode
      {1, 0x0F02, 0x0000, 0x0000, 0, 7, 0},
  };
  for (const Case& c : cases) {
    services.CursorModeValue = c.mode_before;
    machine.screen.SetCursorShape(3, 4);
    const ServiceRegisters in = Regs(c.ax, c.bx, 0x2222, 0x3333, 0x4444);
    ServiceRegisters expected = in;
    expected.bx = c.bx_out;
    EXPECT_EQ(Call(0x61, in), expected) << std::hex << c.ax << " " << c.bx;
    EXPECT_EQ(machine.screen.cursor_start(), c.start) << std::hex << c.ax << " " << c.bx;
    EXPECT_EQ(machine.screen.cursor_end(), c.end) << std::hex << c.ax << " " << c.bx;
    EXPECT_EQ(services.CursorModeValue, c.mode_after) << std::hex << c.ax << " " << c.bx;
  }
}

TEST_F(Interrupt61Test, CursorModeStartsAsTheUnderline) {
  EXPECT_EQ(Call(0x61, Regs(0x0F00, 0xFFFF)).bx, 0x0001);
}

TEST_F(Interrupt61Test, CursorPositionMovesAndReportsTheCursor) {
  const ServiceRegisters set = Regs(0x1001, 0, 0, 0x030A);
  EXPECT_EQ(Call(0x61, set), set);
  EXPECT_EQ(Call(0x61, Regs(0x1000, 0, 0, 0xFFFF)).dx, 0x030A);
  Call(0x61, Regs(0x1001, 0, 0, 0x1900));  // row 25 is off the screen: ignored
  Call(0x61, Regs(0x10FF, 0, 0, 0x0050));  // column 80 too
  EXPECT_EQ(Call(0x61, Regs(0x1000)).dx, 0x030A);
  // 184Fh is row 24, column 79, the last cell of an 80 by 25 screen: the limits that refuse row 25
  // and column 80 must still admit it.
  Call(0x61, Regs(0x1001, 0, 0, 0x184F));
  EXPECT_EQ(Call(0x61, Regs(0x1000)).dx, 0x184F);
}

TEST_F(Interrupt61Test, Beeps) {
  struct Case {
    std::uint16_t ax;
    Tones tones;
  };
  const Case cases[] = {
      {0x1500, {{220, 0, 50}}},
      {0x1501, {{220, 0, 500}}},
      {0x1503, {}},
  };
  for (const Case& c : cases) {
    speaker->events.clear();
    const std::uint64_t start = clock.NowMs();
    Call(0x61, Regs(c.ax));
    // The clock runs on from case to case, so the recorded starts are made relative to the call
    // before they are compared with the table.
    for (ToneEvent& tone : speaker->events) tone.start_ms -= start;
    EXPECT_EQ(speaker->events, c.tones) << std::hex << c.ax;
    EXPECT_FALSE(speaker->sounding());
  }
}

// The key is there before the call begins, yet one whole tone sounds: the service looks for a key
// only after a tone and the silence behind it. It looks without taking the key, which stays for
// the caller to read.
TEST_F(Interrupt61Test, RepeatedBeepStopsAfterTheFirstToneWhenAKeyWaits) {
  machine.keyboard.Push('k');
  Call(0x61, Regs(0x1502));
  EXPECT_EQ(speaker->events, (Tones{{220, 0, 500}}));
  EXPECT_EQ(machine.keyboard.buffered(), 1u);  // still waiting
  EXPECT_GE(clock.NowMs(), 1000u);             // the silence came before the test
}

TEST_F(Interrupt61Test, RepeatedBeepSoundsTwentyTimesWithoutAKey) {
  Call(0x61, Regs(0x1502));
  ASSERT_EQ(speaker->events.size(), 20u);
  for (std::size_t i = 0; i < 20; ++i) {
    EXPECT_EQ(speaker->events[i].hz, 220u);
    EXPECT_EQ(speaker->events[i].duration_ms, 500u);
    if (i == 0) continue;
    // A round is 500 ms of tone and 500 ms of silence. A single round may run slightly over, but
    // the total below allows only 50 ms of drift across all twenty.
    EXPECT_GE(speaker->events[i].start_ms - speaker->events[i - 1].start_ms, 1000u);
  }
  EXPECT_NEAR(static_cast<double>(clock.NowMs()), 20000.0, 50.0);
}

// CX counts units of 10 ms and the product keeps 16 bits: 2000h is 8192, times 10 is 81920, less
// 65536 is 16384. A code that is no note still takes its time in silence, and a CX of 0 records a
// tone of length 0.
TEST_F(Interrupt61Test, PlayNoteSoundsTheNoteOrRests) {
  struct Case {
    std::uint8_t code;
    std::uint16_t cx;
    Tones tones;
    std::uint64_t elapsed;
  };
  const Case cases[] = {
      {0x39, 50, {{1046, 0, 500}}, 500},
      {0x40, 100, {}, 1000},  // not a note: a rest
      {0x30, 1, {{622, 0, 10}}, 10},
      {0x07, 3, {{2489, 0, 30}}, 30},
      {0x29, 0, {{1174, 0, 0}}, 0},
      {0x0E, 0x2000, {{1480, 0, 16384}}, 16384},  // CX x 10 modulo 65536
  };
  for (const Case& c : cases) {
    speaker->events.clear();
    const std::uint64_t start = clock.NowMs();
    const ServiceRegisters in = Regs(0x1600, 0x1111, c.cx, c.code, 0x3333);
    EXPECT_EQ(Call(0x61, in), in);
    for (ToneEvent& tone : speaker->events) tone.start_ms -= start;
    EXPECT_EQ(speaker->events, c.tones) << std::hex << int{c.code};
    EXPECT_EQ(clock.NowMs() - start, c.elapsed) << std::hex << int{c.code};
  }
}

// A sounded key takes 250 ms, 150 of tone and 100 of silence, and the silence follows the last key
// too. SI moves past each character read, even one without a tone: "a" advances it by 1 and takes
// no time. CX limits the reading but comes back unchanged.
TEST_F(Interrupt61Test, PlayDialTonesSoundsTheKeysAndAdvancesSi) {
  struct Case {
    std::string keys;
    std::uint16_t cx;
    Tones tones;
    std::uint16_t si_advance;
  };
  const Case cases[] = {
      {"1A*", 3, {{952, 0, 150}, {1164, 250, 150}, {1074, 500, 150}}, 3},
      {"a", 1, {}, 1},  // only upper-case letters are keys
      {"D#x9", 2, {{1286, 0, 150}, {1208, 250, 150}}, 2},
      {"5", 0, {}, 0},
      {"5", 0xFFFF, {}, 0},  // a negative count reads nothing
  };
  for (const Case& c : cases) {
    speaker->events.clear();
    memory.Put(kDs, 0x0700, c.keys);
    const std::uint64_t start = clock.NowMs();
    const ServiceRegisters out = Call(0x61, Regs(0x1700, 0x1111, c.cx, 0x3333, 0x0700));
    for (ToneEvent& tone : speaker->events) tone.start_ms -= start;
    EXPECT_EQ(speaker->events, c.tones) << c.keys;
    EXPECT_EQ(out, Regs(0x1700, 0x1111, c.cx, 0x3333, 0x0700 + c.si_advance)) << c.keys;
    EXPECT_EQ(clock.NowMs() - start, 250u * c.tones.size()) << c.keys;
  }
}

// A set stores bit 0 of BX, so 7 is kept as 1 and 6 as 0, but hands BX back whole. Unlike
// functions 0Eh and 0Fh it does not AND the answer with the old value.
TEST_F(Interrupt61Test, FlagSettingKeepsBitZero) {
  struct Step {
    std::uint16_t ax, bx, bx_out;
    std::uint16_t stored;
  };
  const Step steps[] = {
      {0x1E00, 0xFFFF, 0x0000, 0}, {0x1E01, 0x0007, 0x0007, 1}, {0x1E00, 0xFFFF, 0x0001, 1},
      {0x1E05, 0x0006, 0x0006, 0}, {0x1E00, 0x1234, 0x0000, 0},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(Call(0x61, Regs(s.ax, s.bx)).bx, s.bx_out) << std::hex << s.ax << " " << s.bx;
    EXPECT_EQ(services.values.StoredFlag, s.stored);
  }
}

TEST_F(Interrupt61Test, StatusLineShowsDateTimeAndLocks) {
  struct Case {
    DosDate date;
    DosTime time;
    std::uint8_t shift;
    std::string line;
  };
  const Case cases[] = {
      {{1999, 12, 31, 5}, {23, 5}, 0xF0, " Fri 31 Dec 99 23:05  NUM CAP SCR INS "},
      {{2005, 3, 9, 3}, {9, 7}, 0x00, " Wed 09 Mar 105 09:07                  "},
      {{2026, 1, 4, 0}, {0, 0}, 0x20, " Sun 04 Jan 126 00:00  NUM             "},
      {{1980, 7, 15, 2}, {12, 30}, 0x40 | 0x80 | 0x0F, " Tue 15 Jul 80 12:30      CAP     INS "},
      {{2100, 2, 1, 1}, {1, 59}, 0x10, " Mon 01 Feb 200 01:59          SCR     "},
  };
  for (const Case& c : cases) {
    // The dots mark cells the call does not write. After a 38-character line column 44 still holds
    // its dot, so showing the line does not blank all 39 columns.
    machine.screen.Fill(Cell{'.', 0x07});
    clock.set_date(c.date);
    clock.set_time(c.time);
    machine.keyboard.set_shift_state(c.shift);
    Call(0x61, Regs(0x2E01, 0, 0, 0x0405));
    // Row 4 from column 6, one right of DL; the line ends the 39 columns of the blank or one
    // short of them.
    EXPECT_EQ(RowPart(4, 5, 41), "." + c.line + std::string(40 - c.line.size(), '.')) << c.line;
    EXPECT_EQ(machine.screen.cursor_row(), 4);
    EXPECT_EQ(machine.screen.cursor_column(), 6 + static_cast<int>(c.line.size()));
  }
}

TEST_F(Interrupt61Test, StatusLineShowsInsertAsTheKeyboardToggledIt) {
  // INS stands at column 35 only while the year prints as two digits; a year from 2000 on would
  // push it to column 36. The check therefore depends on the date the fixture's clock starts with.
  machine.keyboard.Push(testing::keys::kIns);
  Call(0x61, Regs(0x2E01, 0, 0, 0x0000));
  EXPECT_EQ(RowPart(0, 35, 4), "INS ");
}

TEST_F(Interrupt61Test, StatusLineBlanks39Columns) {
  const std::uint16_t blanking[] = {0x2E00, 0x2E02, 0x2EFF};
  for (std::uint16_t ax : blanking) {
    machine.screen.Fill(Cell{'.', 0x07});
    // The screen was filled with attribute 07h, so the 1Eh found in the blanks below can only have
    // come from the console's colour.
    machine.console.set_colour(0x1E);
    const ServiceRegisters in = Regs(ax, 0, 0, 0x0A14);
    EXPECT_EQ(Call(0x61, in), in);
    EXPECT_EQ(RowPart(10, 20, 41), "." + std::string(39, ' ') + ".") << std::hex << ax;
    EXPECT_EQ(machine.screen.cell(10, 21).attr, 0x1E);
  }
}

TEST_F(Interrupt61Test, ReturnZeroClearsAlOnly) {
  const ServiceRegisters in = Regs(0x2F55, 1, 2, 3, 4);
  ServiceRegisters expected = in;
  expected.ax = 0x2F00;
  EXPECT_EQ(Call(0x61, in), expected);
}

}  // namespace
}  // namespace corvane
