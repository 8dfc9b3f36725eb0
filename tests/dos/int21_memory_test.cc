// INT 21h, memory: allocate, free, resize and the strategy, as a .COM that owns all memory
// sees them.
#include <gtest/gtest.h>

#include "int21_table.h"

namespace corvane::dos::table {
namespace {

// Follows memory blocks through allocation, resizing and freeing, starting with a program that
// owns everything. Sizes are in paragraphs of 16 bytes, so 1000h keeps 64 KB for the program and
// 10h asks for 256 bytes. The shrink must come before 48h, or there is nothing to allocate.
class Int21MemoryTest : public Int21Table {};

// 4Ah acts on the block in ES, which is the program's own segment here. For 49h,
// `es_from_previous` puts the AX of the last `before` call in ES, so 48h has to be last there.
TEST_F(Int21MemoryTest, Rows) {
  CheckAll({
      {.what = "48h: a .COM holds all memory, so nothing is left",
       .in = {.ax = 0x4800, .bx = 0x10},
       .carry = true,
       .ax = Is(8),
       .bx = Is(0)},
      {.what = "4Ah shrinks the program, then 48h finds room",
       .in = {.ax = 0x4800, .bx = 0x10},
       .carry = false,
       .before = {{.ax = 0x4A00, .bx = 0x1000}}},
      {.what = "4Ah: growing past the end fails and tells the largest",
       .in = {.ax = 0x4A00, .bx = 0xFFFF},
       .carry = true,
       .ax = Is(8)},
      {.what = "49h frees what 48h gave",
       .in = {.ax = 0x4900, .es_from_previous = true},
       .carry = false,
       .before = {{.ax = 0x4A00, .bx = 0x1000}, {.ax = 0x4800, .bx = 0x10}}},
      {.what = "49h: a segment that is no block",
       .in = {.ax = 0x4900, .es_from_previous = true},
       .carry = true,
       .ax = Is(9),
       .before = {{.ax = 0x3000}}},  // ES = 0005h
      {.what = "58h 00h: first fit", .in = {.ax = 0x5800}, .carry = false, .ax = Is(0)},
      {.what = "58h 01h then 00h: last fit",
       .in = {.ax = 0x5800},
       .carry = false,
       .ax = Is(2),
       .before = {{.ax = 0x5801, .bx = 2}}},
  });
}

}  // namespace
}  // namespace corvane::dos::table
