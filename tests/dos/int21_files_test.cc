// INT 21h, files by handle: create, open, read, write, seek, close, delete, rename,
// attributes, duplicates and IOCTL, on host files of drive C:.
#include <gtest/gtest.h>

#include "int21_table.h"

namespace corvane::dos::table {
namespace {

using std::string_literals::operator""s;

// Drives the handle calls against real host files and checks both what DOS returns and what is
// left on the host once the program has ended. A row that needs an open file opens or creates it
// in `before`; the harness keeps the AX of the last such call, and `bx_from_previous` loads it as
// the handle. Each row starts from its own files, so none depends on another's result.
class Int21FilesTest : public Int21Table {};

// The closing zero is part of the string because DOS reads the name up to it; the s suffix keeps
// it in the std::string.
const Bytes kName{kData, "DATA.TXT\0"s};
// The content is 12 bytes long, and the seek to the end in ReadWriteAndSeek expects exactly that
// number.
const std::vector<HostFile> kDataFile{{"DATA.TXT", "hello, world"}};

// Handles 0 to 4 are the standard ones, so the first create, open or duplicate in a program gets
// 5. The error codes tell the failures apart: 2 for a missing file, 3 for a missing directory on
// the way to it, 6 for a handle that is not open and 80 for a file that 5Bh refuses to replace.
TEST_F(Int21FilesTest, OpenCreateAndClose) {
  CheckAll({
      {.what = "3Ch creates an empty file on handle 5",
       .in = {.ax = 0x3C00, .dx = kData},
       .memory_in = {{kData, "NEW.TXT\0"s}},
       .carry = false,
       .ax = Is(5),
       .files_out = {{"new.txt", ""}}},
      {.what = "3Dh: a missing file",
       .in = {.ax = 0x3D00, .dx = kData},
       .memory_in = {{kData, "NOPE.TXT\0"s}},
       .carry = true,
       .ax = Is(2)},
      {.what = "3Dh: a missing directory",
       .in = {.ax = 0x3D00, .dx = kData},
       .memory_in = {{kData, "NODIR\\A.TXT\0"s}},
       .carry = true,
       .ax = Is(3)},
      {.what = "3Dh opens an existing file, matched without case",
       .in = {.ax = 0x3D02, .dx = kData},
       .memory_in = {{kData, "data.txt\0"s}},
       .files_in = kDataFile,
       .carry = false,
       .ax = Is(5)},
      {.what = "5Bh: the file exists",
       .in = {.ax = 0x5B00, .dx = kData},
       .memory_in = {kName},
       .files_in = kDataFile,
       .carry = true,
       .ax = Is(80)},
      {.what = "3Eh: a handle that is not open",
       .in = {.ax = 0x3E00, .bx = 99},
       .carry = true,
       .ax = Is(6)},
      {.what = "45h duplicates standard output",
       .in = {.ax = 0x4500, .bx = 1},
       .carry = false,
       .ax = Is(5)},
  });
}

// Data goes to kData + 0x20 so that it does not overlap the name at kData. Reading at the end is
// no error: carry stays clear and AX is 0. The write row never calls 3Eh, so "abc" must reach the
// host file through the program's end alone. A new position comes back in DX:AX, here 0:12. The
// refused write also checks that the file still has its old content.
TEST_F(Int21FilesTest, ReadWriteAndSeek) {
  CheckAll({
      {.what = "3Fh reads from the start",
       .in = {.ax = 0x3F00, .cx = 5, .dx = kData + 0x20, .bx_from_previous = true},
       .memory_in = {kName},
       .files_in = kDataFile,
       .carry = false,
       .ax = Is(5),
       .memory_out = {{kData + 0x20, "hello"}},
       .before = {{.ax = 0x3D00, .dx = kData}}},
      {.what = "3Fh at the end reads nothing",
       .in = {.ax = 0x3F00, .cx = 5, .dx = kData + 0x20, .bx_from_previous = true},
       .memory_in = {{kData, "EMPTY.TXT\0"s}},
       .files_in = {{"EMPTY.TXT", ""}},
       .carry = false,
       .ax = Is(0),
       .before = {{.ax = 0x3D00, .dx = kData}}},
      {.what = "40h writes, and the file holds it after the end",
       .in = {.ax = 0x4000, .cx = 3, .dx = kData + 0x20, .bx_from_previous = true},
       .memory_in = {{kData, "OUT.TXT\0"s}, {kData + 0x20, "abc"}},
       .carry = false,
       .ax = Is(3),
       .files_out = {{"out.txt", "abc"}},
       .before = {{.ax = 0x3C00, .dx = kData}}},
      {.what = "42h 02h: the end is the size",
       .in = {.ax = 0x4202, .cx = 0, .dx = 0, .bx_from_previous = true},
       .memory_in = {kName},
       .files_in = kDataFile,
       .carry = false,
       .ax = Is(12),
       .dx = Is(0),
       .before = {{.ax = 0x3D00, .dx = kData}}},
      {.what = "40h: a file opened for reading takes no writes",
       .in = {.ax = 0x4000, .cx = 3, .dx = kData, .bx_from_previous = true},
       .memory_in = {kName},
       .files_in = kDataFile,
       .carry = true,
       .ax = Is(5),
       .files_out = kDataFile,
       .before = {{.ax = 0x3D00, .dx = kData}}},
  });
}

// A file given as std::nullopt must be gone afterwards, so the rename checks both the old name and
// the new one. Setting attributes replaces the whole set: after 01h is written, 43h returns 01h
// without the archive bit 20h. In 80D3h bit 7 marks a device, and bits 0 and 1 mark standard input
// and output.
TEST_F(Int21FilesTest, NamesAndAttributes) {
  CheckAll({
      {.what = "41h deletes",
       .in = {.ax = 0x4100, .dx = kData},
       .memory_in = {kName},
       .files_in = kDataFile,
       .carry = false,
       .files_out = {{"DATA.TXT", std::nullopt}}},
      {.what = "41h: a missing file",
       .in = {.ax = 0x4100, .dx = kData},
       .memory_in = {kName},
       .carry = true,
       .ax = Is(2)},
      {.what = "56h renames",
       .in = {.ax = 0x5600, .dx = kData, .di = kData + 0x20},
       .memory_in = {kName, {kData + 0x20, "MOVED.TXT\0"s}},
       .files_in = kDataFile,
       .carry = false,
       .files_out = {{"DATA.TXT", std::nullopt}, {"moved.txt", "hello, world"}}},
      {.what = "43h 00h: a plain file has the archive bit",
       .in = {.ax = 0x4300, .dx = kData},
       .memory_in = {kName},
       .files_in = kDataFile,
       .carry = false,
       .cx = Is(0x20)},
      {.what = "43h 01h then 00h: read-only is kept",
       .in = {.ax = 0x4300, .dx = kData},
       .memory_in = {kName},
       .files_in = kDataFile,
       .carry = false,
       .cx = Is(0x01),
       .before = {{.ax = 0x4301, .cx = 0x01, .dx = kData}}},
      {.what = "44h 00h: standard input is the console",
       .in = {.ax = 0x4400, .bx = 0},
       .carry = false,
       .dx = Is(0x80D3)},
      {.what = "44h 00h: a file is no device",
       .in = {.ax = 0x4400, .bx_from_previous = true},
       .memory_in = {kName},
       .files_in = kDataFile,
       .carry = false,
       .before = {{.ax = 0x3D00, .dx = kData}}},
  });
}

}  // namespace
}  // namespace corvane::dos::table
