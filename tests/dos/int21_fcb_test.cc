// INT 21h, the file control blocks: parsing a name into one, opening, creating and searching.
#include <gtest/gtest.h>

#include "int21_table.h"

namespace corvane::dos::table {
namespace {

using std::string_literals::operator""s;

// Checks the calls that work on file control blocks, with the parsed or unopened FCB placed at
// kData + 0x40 and read back from the data area after the call. Names are held there as a drive
// byte and 11 characters padded with spaces, and success or failure comes back in AL rather than
// in the carry flag.
class Int21FcbTest : public Int21Table {};

// An unopened FCB at kData + 0x40 on the current drive, with the name given in FCB form.
Bytes Fcb(const char (&name)[12]) { return Bytes{kData + 0x40, "\0"s + std::string(name, 11)}; }

// A drive byte of 0 means the current drive and 3 means C:, so 11h turns the 0 of the search FCB
// into 3 in its result. 29h expands a star to the end of its field: F* becomes F and seven
// question marks. At offset 0Eh an opened FCB holds the record size as a word, 80h, then the file
// size as four bytes, 5 for "12345". The search first moves the DTA with 1Ah, since the one in the
// PSP lies outside the data area that is copied back.
TEST_F(Int21FcbTest, Rows) {
  CheckAll({
      {.what = "29h parses a drive, name and extension",
       .in = {.ax = 0x2900, .si = kData, .di = kData + 0x40},
       .memory_in = {{kData, "C:FOO.TXT\0"s}},
       .ax = Is(0x2900),
       .memory_out = {{kData + 0x40,
                       "\x03"
                       "FOO     TXT"s}}},
      {.what = "29h: a drive that does not exist gives AL=FFh",
       .in = {.ax = 0x2900, .si = kData, .di = kData + 0x40},
       .memory_in = {{kData, "Q:FOO.TXT\0"s}},
       .ax = Is(0x29FF)},
      {.what = "29h: a wild card gives AL=1",
       .in = {.ax = 0x2900, .si = kData, .di = kData + 0x40},
       .memory_in = {{kData, "F*.T?T\0"s}},
       .ax = Is(0x2901),
       .memory_out = {{kData + 0x40, "\0F???????T?T"s}}},
      {.what = "0Fh: a missing file",
       .in = {.ax = 0x0F00, .dx = kData + 0x40},
       .memory_in = {Fcb("NOPE    TXT")},
       .ax = Is(0x0FFF)},
      {.what = "0Fh opens: 128-byte records, the size",
       .in = {.ax = 0x0F00, .dx = kData + 0x40},
       .memory_in = {Fcb("DATA    TXT")},
       .files_in = {{"data.txt", "12345"}},
       .ax = Is(0x0F00),
       .memory_out = {{kData + 0x40 + 0x0E, "\x80\0\x05\0\0\0"s}}},
      {.what = "16h creates",
       .in = {.ax = 0x1600, .dx = kData + 0x40},
       .memory_in = {Fcb("NEW     TXT")},
       .ax = Is(0x1600),
       .files_out = {{"new.txt", ""}}},
      {.what = "11h finds: drive and name in the DTA",
       .in = {.ax = 0x1100, .dx = kData + 0x40},
       .memory_in = {Fcb("????????TXT")},
       .files_in = {{"a.txt", ""}},
       .ax = Is(0x1100),
       .memory_out = {{kData + 0x80,
                       "\x03"
                       "A       TXT"s}},
       .before = {{.ax = 0x1A00, .dx = kData + 0x80}}},
  });
}

}  // namespace
}  // namespace corvane::dos::table
