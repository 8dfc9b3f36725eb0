// INT 21h, find first and next: the found entry in the disk transfer area.
#include <gtest/gtest.h>

#include "int21_table.h"

namespace corvane::dos::table {
namespace {

using std::string_literals::operator""s;

// Searches the row's host files with 4Eh and 4Fh and reads the entry found from the disk transfer
// area. 1Ah has to come first in `before`, as it moves the DTA into the data area that is copied
// back. 4Fh takes no pattern: it goes on with the search that 4Eh left in the DTA.
class Int21FindTest : public Int21Table {};

// The DTA at kData + 0x40; the pattern at kData.
const Registers16 kSetDta{.ax = 0x1A00, .dx = kData + 0x40};

// Within the DTA the attribute is at 15h, the size as four bytes at 1Ah and the name, ending in
// zero, at 1Eh; "12345" thus gives 05 00 00 00. ROW.COM, the test program, lies in the same
// directory, so the directory row asks for SUB*.* to keep it out. Error 12h means no match or no
// more, 3 a missing directory.
TEST_F(Int21FindTest, Rows) {
  CheckAll({
      {.what = "4Eh finds the one match: attribute, size and name",
       .in = {.ax = 0x4E00, .cx = 0, .dx = kData},
       .memory_in = {{kData, "*.TXT\0"s}},
       .files_in = {{"a.txt", "12345"}, {"b.bas", "x"}},
       .carry = false,
       .ax = Is(0),
       .memory_out = {{kData + 0x40 + 0x15, "\x20"s},
                      {kData + 0x40 + 0x1A, "\x05\0\0\0"s},
                      {kData + 0x40 + 0x1E, "A.TXT\0"s}},
       .before = {kSetDta}},
      {.what = "4Eh: no match",
       .in = {.ax = 0x4E00, .cx = 0, .dx = kData},
       .memory_in = {{kData, "*.XYZ\0"s}},
       .files_in = {{"a.txt", ""}},
       .carry = true,
       .ax = Is(0x12),
       .before = {kSetDta}},
      {.what = "4Fh after the only match: no more files",
       .in = {.ax = 0x4F00},
       .memory_in = {{kData, "*.TXT\0"s}},
       .files_in = {{"a.txt", ""}},
       .carry = true,
       .ax = Is(0x12),
       .before = {kSetDta, {.ax = 0x4E00, .cx = 0, .dx = kData}}},
      {.what = "4Eh: directories only with their attribute",
       .in = {.ax = 0x4E00, .cx = 0x10, .dx = kData},
       .memory_in = {{kData, "SUB*.*\0"s}},
       .files_in = {{"SUBDIR/x.txt", ""}},
       .carry = false,
       .memory_out = {{kData + 0x40 + 0x15, "\x10"s}, {kData + 0x40 + 0x1E, "SUBDIR\0"s}},
       .before = {kSetDta}},
      {.what = "4Eh: a missing directory",
       .in = {.ax = 0x4E00, .cx = 0, .dx = kData},
       .memory_in = {{kData, "NODIR\\*.*\0"s}},
       .carry = true,
       .ax = Is(3),
       .before = {kSetDta}},
  });
}

}  // namespace
}  // namespace corvane::dos::table
