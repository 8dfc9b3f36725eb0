// Table tests of INT 21h: each row is one call made by a real program on the DOS machine. The
// registers and memory going in, and the registers, the carry flag and memory coming out.
//
// The harness writes a small .COM for the row: it loads the registers, makes the call, stores
// every register and the flags, and copies them with its data area into video memory, from
// where the test reads them back as screen cells. Memory offsets are offsets in the program's
// own segment (DS = ES = CS = the PSP for a .COM); the data area at kData is the place for
// the call's buffers. Files on drive C: are given before the run and checked after it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::dos::table {

// The program's data area (offsets in its segment) and its size.
constexpr std::uint16_t kData = 0x400;
constexpr std::uint16_t kDataSize = 0x100;

// Bytes at an offset of the program's segment.
struct Bytes {
  std::uint16_t offset = 0;
  std::string bytes;
};

// A host file on drive C: (a name relative to the drive's root), or its absence.
struct HostFile {
  std::string name;
  std::optional<std::string> content;  // nullopt: the file does not exist
};

// What a register holds after the call: a value, or the program's own segment.
struct Word {
  std::optional<std::uint16_t> value;
  bool program_segment = false;
};
inline Word Is(std::uint16_t value) { return Word{value, false}; }
inline const Word kProgramSegment{std::nullopt, true};

struct Registers16 {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
  // Take BX, or ES, from AX as the call before left it (a handle opened, a block allocated).
  bool bx_from_previous = false, es_from_previous = false;
};

struct Row {
  const char* what;  // shown when the row fails
  Registers16 in;
  std::vector<Bytes> memory_in;
  std::vector<HostFile> files_in;
  std::string keys;        // typed before the run
  std::string keys_later;  // typed at the run's waits for a key, one at each
  // Expectations; an unset one is not checked.
  std::optional<bool> carry, zero;
  Word ax, bx, cx, dx, si, di, es;
  std::vector<Bytes> memory_out;
  std::vector<HostFile> files_out;
  std::optional<std::string> screen_top;  // what the screen's first row starts with
  // Further calls made before the one under test, each with its registers (its results are
  // dropped): opening a file first, say. Their memory is the same data area.
  std::vector<Registers16> before;
};

// The registers and the data area as the program left them.
struct Outcome {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, flags = 0, ds = 0, es = 0, cs = 0;
  std::string data;  // kDataSize bytes from kData
  bool ran = false;  // the program reached its end and copied its results
};

class Int21Table : public ::testing::Test {
 protected:
  // Runs each row on a machine of its own (an empty drive C:, a blank screen, no keys) and
  // checks every expectation, naming the row in each failure.
  void CheckAll(const std::vector<Row>& rows);
};

}  // namespace corvane::dos::table
