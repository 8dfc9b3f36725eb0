// INT 21h, processes: the PSP, the return code and the program's end.
#include <gtest/gtest.h>

#include "dos/dos_machine.h"
#include "int21_table.h"
#include "support/machine_fixture.h"

namespace corvane::dos::table {
namespace {

class Int21ProcessTest : public Int21Table {};

TEST_F(Int21ProcessTest, Rows) {
  CheckAll({
      {.what = "62h: the PSP is the .COM's segment", .in = {.ax = 0x6200}, .bx = kProgramSegment},
      {.what = "51h: the same", .in = {.ax = 0x5100}, .bx = kProgramSegment},
      {.what = "4Dh: no child has run", .in = {.ax = 0x4D00}, .ax = Is(0)},
      {.what = "4Bh: a missing program",
       .in = {.ax = 0x4B00, .bx = kData + 0x20, .dx = kData},
       .memory_in = {{kData, std::string("NOPE.COM\0", 9)}},
       .carry = true,
       .ax = Is(2)},
  });
}

class Int21EndTest : public testing::MachineTest {};

TEST_F(Int21EndTest, TheReturnCodeOf4Ch) {
  dir.Write("END.COM", std::string("\xB8\x2A\x4C\xCD\x21", 5));  // mov ax, 4C2Ah; int 21h
  EXPECT_EQ(RunDosProgram(machine, "END.COM", "").return_code, 0x2A);
}

}  // namespace
}  // namespace corvane::dos::table
