// INT 21h, drives and directories: the current drive and directory, making, changing and
// removing directories, true names and free space.
#include <gtest/gtest.h>

#include "int21_table.h"

namespace corvane::dos::table {
namespace {

using std::string_literals::operator""s;

// Checks the drive and directory calls by running each row as its own program on a fresh drive C:
// that holds just the row's host files. Directories come into being as parents of those files, so
// "SUB/a" is what makes SUB exist. Calls listed in `before` run first in the same program, which
// lets 3Bh change the directory that 47h then reports.
class Int21DiskTest : public Int21Table {};

// 19h counts drives from 0, so C: is 2, while 36h counts from 1 with 0 for the current drive, so
// 25 means Y:. 47h gives the path without drive or leading backslash, which makes the root an
// empty string; the "xx" put there first shows that the zero byte was really written. The s suffix
// matters: without it "\0" would be an empty expectation that compares nothing.
TEST_F(Int21DiskTest, Rows) {
  CheckAll({
      {.what = "19h: drive C:", .in = {.ax = 0x1900}, .ax = Is(0x1902)},
      {.what = "47h: the root is the current directory",
       .in = {.ax = 0x4700, .dx = 0, .si = kData},
       .memory_in = {{kData, "xx"}},
       .carry = false,
       .memory_out = {{kData, "\0"s}}},
      {.what = "39h makes a directory",
       .in = {.ax = 0x3900, .dx = kData},
       .memory_in = {{kData, "NEWDIR\0"s}},
       .carry = false},
      {.what = "39h: it exists",
       .in = {.ax = 0x3900, .dx = kData},
       .memory_in = {{kData, "SUB\0"s}},
       .files_in = {{"SUB/a", ""}},
       .carry = true,
       .ax = Is(5)},
      {.what = "3Bh then 47h: the directory changed to, in capitals",
       .in = {.ax = 0x4700, .dx = 0, .si = kData + 0x20},
       .memory_in = {{kData, "sub\0"s}},
       .files_in = {{"SUB/a", ""}},
       .carry = false,
       .memory_out = {{kData + 0x20, "SUB\0"s}},
       .before = {{.ax = 0x3B00, .dx = kData}}},
      {.what = "3Bh: a missing directory",
       .in = {.ax = 0x3B00, .dx = kData},
       .memory_in = {{kData, "NOPE\0"s}},
       .carry = true,
       .ax = Is(3)},
      {.what = "3Ah: a missing directory",
       .in = {.ax = 0x3A00, .dx = kData},
       .memory_in = {{kData, "NOPE\0"s}},
       .carry = true,
       .ax = Is(3)},
      {.what = "60h: the true name",
       .in = {.ax = 0x6000, .si = kData, .di = kData + 0x20},
       .memory_in = {{kData, "a.txt\0"s}},
       .carry = false,
       .memory_out = {{kData + 0x20, "C:\\A.TXT\0"s}}},
      {.what = "36h: a drive that does not exist",
       .in = {.ax = 0x3600, .dx = 25},
       .ax = Is(0xFFFF)},
  });
}

}  // namespace
}  // namespace corvane::dos::table
