// The DOS machine's parts that are plain functions and tables: the coprocessor-instruction
// lengths, the bounds of guest memory, the memory control blocks and the file name parser.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dos/esc_skip.h"
#include "dos/loader.h"
#include "dos/mcb.h"
#include "dos/memory.h"
#include "support/temp_dir.h"

namespace corvane::dos {
namespace {

TEST(EscInstructionLength, DecodesTheOperand) {
  struct Case {
    std::vector<std::uint8_t> code;
    std::size_t length;
  };
  const Case cases[] = {
      {{0xDB, 0xE3}, 2},                    // fninit
      {{0x9B, 0xDB, 0xE3}, 3},              // finit (WAIT prefix)
      {{0xD9, 0x3E, 0x34, 0x12}, 4},        // fnstcw [1234h]
      {{0xDD, 0x46, 0x08}, 3},              // fld qword [bp+8]
      {{0xDD, 0x87, 0x00, 0x10}, 4},        // fld qword [bx+1000h]
      {{0x26, 0xD9, 0x07}, 3},              // fld dword [es:bx]
      {{0x67, 0xD9, 0x04, 0x24}, 4},        // fld dword [esp] (SIB)
      {{0x67, 0xD9, 0x05, 1, 2, 3, 4}, 7},  // fld dword [disp32]
      {{0x67, 0xD9, 0x80, 1, 2, 3, 4}, 7},  // fld dword [eax+disp32]
      {{0x90}, 0},                          // not an ESC instruction
      {{0x0F, 0x0B}, 0},
  };
  for (const Case& c : cases) {
    std::uint8_t code[16] = {};
    std::memcpy(code, c.code.data(), c.code.size());
    EXPECT_EQ(EscInstructionLength(code), c.length) << "first byte " << int{c.code[0]};
  }
}

TEST(DosMemory, WrapsAtOneMegabyteAndStopsAtItsEnd) {
  DosMemory memory;
  memory.Write(0x10, 0x77);
  EXPECT_EQ(memory.Read(0x100010), 0x77);  // FFFF:0020 wraps to 0000:0010 (A20 off)
  EXPECT_EQ(memory.Read(kGuestLimit), 0);
  memory.Write(kGuestLimit + 5, 1);  // dropped
  std::vector<std::uint8_t> block(32, 0xAA);
  memory.ReadBlock(kGuestLimit - 16, block.data(), block.size());
  EXPECT_EQ(block[0], memory.Read(kGuestLimit - 16));
  EXPECT_EQ(block[31], 0);  // past the end: zeros
}

TEST(DosMemory, RomTakesNoWrites) {
  DosMemory memory;
  memory.At(kRomStart)[0] = 0xCD;
  memory.Write(kRomStart, 0);
  const std::uint8_t bytes[4] = {1, 2, 3, 4};
  memory.WriteBlock(kRomStart - 2, bytes, sizeof bytes);
  EXPECT_EQ(memory.Read(kRomStart), 0xCD);
  EXPECT_EQ(memory.Read(kRomStart - 1), 2);
}

TEST(MemoryArena, AllocatesFreesResizesAndReportsTheLargest) {
  DosMemory memory;
  MemoryArena arena(memory, 0x1000, 0x2000);
  std::uint16_t a = 0, b = 0, largest = 0;
  ASSERT_EQ(arena.Allocate(0x100, 0x50, a, largest), 0);
  ASSERT_EQ(arena.Allocate(0x100, 0x50, b, largest), 0);
  EXPECT_EQ(a, 0x1001);
  EXPECT_EQ(b, 0x1102);
  EXPECT_EQ(arena.Allocate(0x1000, 0x50, a, largest), dos::kInsufficientMemory);
  EXPECT_EQ(largest, 0x2000 - 0x1202 - 1);
  EXPECT_EQ(arena.Resize(0x1001, 0x200, largest), dos::kInsufficientMemory);  // b is behind it
  EXPECT_EQ(largest, 0x100);
  EXPECT_EQ(arena.Free(0x1102), 0);
  EXPECT_EQ(arena.Resize(0x1001, 0x200, largest), 0);  // the freed block joins it
  EXPECT_EQ(arena.Free(0x1500), dos::kInvalidBlock);
  memory.SetByte(0x1000, 0, 'X');  // a program broke the chain
  EXPECT_EQ(arena.Allocate(1, 0x50, a, largest), dos::kArenaTrashed);
}

TEST(ParseFileName, FillsTheFcbName) {
  testing::TempDir dir;
  DosFiles files(dir.path(), "/");
  struct Case {
    const char* text;
    std::uint8_t flags;
    const char* fcb;  // drive byte as a digit, then 11 name bytes
    std::uint8_t result;
    std::size_t consumed;
  };
  const Case cases[] = {
      {" prog.bas rest", 1, "0PROG    BAS", 0, 9},
      {"c:*.txt", 0, "3????????TXT", 1, 7},
      {"q:x", 0, "\x11X          ", 0xFF, 3},
      {"ab?.c", 0, "0AB?     C  ", 1, 5},
  };
  for (const Case& c : cases) {
    std::uint8_t fcb[12] = {};
    std::size_t used = 0;
    const std::uint8_t result = ParseFileName(reinterpret_cast<const std::uint8_t*>(c.text),
                                              std::strlen(c.text), c.flags, fcb, files, used);
    std::string got(reinterpret_cast<char*>(fcb), 12);
    got[0] = static_cast<char>(fcb[0] < 10 ? '0' + fcb[0] : fcb[0]);
    EXPECT_EQ(got, c.fcb) << c.text;
    EXPECT_EQ(result, c.result) << c.text;
    EXPECT_EQ(used, c.consumed) << c.text;
  }
}

}  // namespace
}  // namespace corvane::dos
