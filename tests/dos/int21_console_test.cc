// INT 21h, the console: characters and strings written, keys read with and without echo,
// status and buffered line input.
#include <gtest/gtest.h>

#include "int21_table.h"

namespace corvane::dos::table {
namespace {

using std::string_literals::operator""s;

// Runs one small .COM program per table row and compares the registers, flags, memory and top
// screen row it leaves with what the row states. The characters of `keys` wait in the BIOS buffer
// before the program starts, while those of `keys_later` go through the frontend, so reads of
// type-ahead and reads that wait are both covered.
class Int21ConsoleTest : public Int21Table {};

// AH keeps the function number, so 01h reading 'k' (6Bh) leaves AX=016Bh. A space in `screen_top`
// shows that nothing was printed there: not the dollar of 09h, nor the key of 08h. For 0Ah the
// second byte counts the characters without the CR, so "ab" gives 2; its literal is split because
// \x02 would otherwise take a and b as further hex digits.
TEST_F(Int21ConsoleTest, Rows) {
  CheckAll({
      {.what = "02h writes DL", .in = {.ax = 0x0200, .dx = 'A'}, .screen_top = "A"},
      {.what = "09h writes up to the dollar",
       .in = {.ax = 0x0900, .dx = kData},
       .memory_in = {{kData, "hi there$no"}},
       .screen_top = "hi there "},
      {.what = "01h reads a key and echoes it",
       .in = {.ax = 0x0100},
       .keys = "k",
       .ax = Is(0x016B),
       .screen_top = "k"},
      {.what = "08h reads a key without echo",
       .in = {.ax = 0x0800},
       .keys = "q",
       .ax = Is(0x0871),
       .screen_top = " "},
      {.what = "0Bh: no key waiting", .in = {.ax = 0x0B00}, .ax = Is(0x0B00)},
      {.what = "0Bh: a key waiting", .in = {.ax = 0x0B00}, .keys = "x", .ax = Is(0x0BFF)},
      {.what = "06h FFh: no key, zero flag set",
       .in = {.ax = 0x06FF, .dx = 0xFF},
       .zero = true,
       .ax = Is(0x0600)},
      {.what = "06h FFh: a key, zero flag clear",
       .in = {.ax = 0x06FF, .dx = 0xFF},
       .keys = "z",
       .zero = false,
       .ax = Is(0x067A)},
      // 0Ch throws the type-ahead away once, not again when its read is made after a wait.
      {.what = "0Ch 01h: the type-ahead goes, a key typed then is read and echoed",
       .in = {.ax = 0x0C01},
       .keys = "old",
       .keys_later = "n",
       .ax = Is(0x0C6E),
       .screen_top = "n"},
      {.what = "0Ch 08h: a key typed after the wait began",
       .in = {.ax = 0x0C08},
       .keys_later = "w",
       .ax = Is(0x0C77),
       .screen_top = " "},
      {.what = "0Ah: a line with its count and CR",
       .in = {.ax = 0x0A00, .dx = kData},
       .memory_in = {{kData, "\x0A"s}},
       .keys = "ab\r",
       .memory_out = {{kData,
                       "\x0A\x02"
                       "ab\r"s}},
       .screen_top = "ab"},
  });
}

}  // namespace
}  // namespace corvane::dos::table
