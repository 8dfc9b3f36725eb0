// INT 21h, the other functions: the disk transfer area, vectors, version, flags, country, code
// page and the extended error.
#include <gtest/gtest.h>

#include "int21_table.h"

namespace corvane::dos::table {
namespace {

using std::string_literals::operator""s;

// Checks the settings and queries of DOS, mostly as pairs in which a `before` call sets a value
// and the row's call reads it back in the same program. Addresses come back in ES:BX, and
// kProgramSegment compares ES with the CS the program saved, so no row needs to know where it was
// loaded.
class Int21MiscTest : public Int21Table {};

// The version has the major number in AL, so 5.00 reads as 0005h. For 33h DX starts as FFFFh: the
// result FF00h shows that DL was written and DH left alone. Vector 60h is only stored and read,
// never called, so 1234h need not hold code. 59h reports the latest failure, so the failing open
// must directly precede it.
TEST_F(Int21MiscTest, Rows) {
  CheckAll({
      {.what = "30h: DOS 5.00, BH the maker's number FFh",
       .in = {.ax = 0x3000},
       .ax = Is(0x0005),
       .bx = Is(0xFF00)},
      {.what = "2Fh: the DTA starts in the PSP",
       .in = {.ax = 0x2F00},
       .bx = Is(0x0080),
       .es = kProgramSegment},
      {.what = "1Ah then 2Fh: the DTA set is the DTA got",
       .in = {.ax = 0x2F00},
       .bx = Is(kData),
       .es = kProgramSegment,
       .before = {{.ax = 0x1A00, .dx = kData}}},
      {.what = "25h then 35h: the vector set is the vector got",
       .in = {.ax = 0x3560},
       .bx = Is(0x1234),
       .es = kProgramSegment,
       .before = {{.ax = 0x2560, .dx = 0x1234}}},
      {.what = "33h 00h: BREAK is off", .in = {.ax = 0x3300, .dx = 0xFFFF}, .dx = Is(0xFF00)},
      {.what = "2Eh then 54h: VERIFY on",
       .in = {.ax = 0x5400},
       .ax = Is(0x5401),
       .before = {{.ax = 0x2E01}}},
      {.what = "37h 00h: the switch character", .in = {.ax = 0x3700}, .dx = Is('/')},
      {.what = "66h 01h: code page 437",
       .in = {.ax = 0x6601},
       .carry = false,
       .bx = Is(437),
       .dx = Is(437)},
      {.what = "59h: the error of the failed open before",
       .in = {.ax = 0x5900, .bx = 0},
       .memory_in = {{kData, "NOPE.TXT\0"s}},
       .ax = Is(2),
       .before = {{.ax = 0x3D00, .dx = kData}}},
      {.what = "38h: country 1, month-day-year dates",
       .in = {.ax = 0x3800, .dx = kData},
       .carry = false,
       .bx = Is(1),
       .memory_out = {{kData, "\0\0"s}}},
      {.what = "an unknown function fails with 1",
       .in = {.ax = 0xEE00},
       .carry = true,
       .ax = Is(1)},
  });
}

}  // namespace
}  // namespace corvane::dos::table
