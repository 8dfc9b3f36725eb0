#include "int21_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "dos/dos_machine.h"
#include "support/machine_fixture.h"

namespace corvane::dos::table {
namespace {

// Where the program stores its registers, and where the results go in video memory (row 16 of
// the text page, clear of the rows console output writes first).
constexpr std::uint16_t kSaved = 0x300;
constexpr std::uint16_t kVideoOffset = 16 * 160;
constexpr int kVideoRow = 16;
constexpr std::uint16_t kCopied =
    kData + kDataSize - kSaved;  // the saved registers to the data's end

// The saved registers in their order at kSaved.
enum Slot { kAx, kBx, kCx, kDx, kSi, kDi, kFlags, kDs, kEs, kCs, kPrevious, kSlots };

// A little 8086 code writer: just the instructions the harness needs.
class Code {
 public:
  void Byte(std::uint8_t b) { bytes_.push_back(static_cast<char>(b)); }
  void Word(std::uint16_t w) {
    Byte(static_cast<std::uint8_t>(w));
    Byte(static_cast<std::uint8_t>(w >> 8));
  }
  // mov r16, imm16 (register numbers: ax 0, cx 1, dx 2, bx 3, sp 4, bp 5, si 6, di 7).
  void MovImmediate(int reg, std::uint16_t value) {
    Byte(static_cast<std::uint8_t>(0xB8 + reg));
    Word(value);
  }
  void Load(const Registers16& r) {
    if (r.es_from_previous) {  // mov es, [cs:previous]
      Byte(0x2E);
      Byte(0x8E);
      Byte(0x06);
      Word(static_cast<std::uint16_t>(kSaved + 2 * kPrevious));
    }
    MovImmediate(0, r.ax);
    MovImmediate(3, r.bx);
    MovImmediate(1, r.cx);
    MovImmediate(2, r.dx);
    MovImmediate(6, r.si);
    MovImmediate(7, r.di);
    if (r.bx_from_previous) {  // mov bx, [cs:previous]
      Byte(0x2E);
      Byte(0x8B);
      Byte(0x1E);
      Word(static_cast<std::uint16_t>(kSaved + 2 * kPrevious));
    }
  }
  // push cs / pop ds / push cs / pop es: the program's segment in DS and ES again.
  void SegmentsToProgram() {
    for (std::uint8_t b : {0x0E, 0x1F, 0x0E, 0x07}) Byte(b);
  }
  void Int21() {
    Byte(0xCD);
    Byte(0x21);
  }
  // mov [cs:address], r16
  void Store(int reg, Slot slot) {
    Byte(0x2E);
    Byte(0x89);
    Byte(static_cast<std::uint8_t>(0x06 | (reg << 3)));
    Word(static_cast<std::uint16_t>(kSaved + 2 * slot));
  }
  // mov [cs:address], sreg (es 0, cs 1, ss 2, ds 3)
  void StoreSegment(int sreg, Slot slot) {
    Byte(0x2E);
    Byte(0x8C);
    Byte(static_cast<std::uint8_t>(0x06 | (sreg << 3)));
    Word(static_cast<std::uint16_t>(kSaved + 2 * slot));
  }
  // pushf / pop word [cs:address]
  void StoreFlags() {
    Byte(0x9C);
    Byte(0x2E);
    Byte(0x8F);
    Byte(0x06);
    Word(static_cast<std::uint16_t>(kSaved + 2 * kFlags));
  }
  std::size_t size() const { return bytes_.size(); }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

std::string ProgramFor(const Row& row) {
  Code code;
  for (const Registers16& before : row.before) {
    code.Load(before);
    code.Int21();
    code.SegmentsToProgram();
    code.Store(0, kPrevious);
  }
  code.Load(row.in);
  code.Int21();
  code.Store(0, kAx);
  code.Store(3, kBx);
  code.Store(1, kCx);
  code.Store(2, kDx);
  code.Store(6, kSi);
  code.Store(7, kDi);
  code.StoreFlags();
  code.StoreSegment(3, kDs);
  code.StoreSegment(0, kEs);
  code.StoreSegment(1, kCs);
  // Copy the saved registers and the data area to video memory:
  // push cs; pop ds; mov si, kSaved; mov ax, B800h; mov es, ax; mov di, kVideoOffset;
  // mov cx, kCopied; cld; rep movsb
  code.Byte(0x0E);
  code.Byte(0x1F);
  code.MovImmediate(6, kSaved);
  code.MovImmediate(0, 0xB800);
  code.Byte(0x8E);
  code.Byte(0xC0);
  code.MovImmediate(7, kVideoOffset);
  code.MovImmediate(1, kCopied);
  code.Byte(0xFC);
  code.Byte(0xF3);
  code.Byte(0xA4);
  // mov ax, 4C00h; int 21h
  code.MovImmediate(0, 0x4C00);
  code.Int21();
  if (code.size() > kSaved - 0x100) ADD_FAILURE() << row.what << ": the program is too long";

  std::string image(kData + kDataSize - 0x100, '\0');
  image.replace(0, code.size(), code.bytes());
  for (const Bytes& bytes : row.memory_in) {
    if (bytes.offset < 0x100 || bytes.offset + bytes.bytes.size() > kData + kDataSize) {
      ADD_FAILURE() << row.what << ": memory in at " << bytes.offset << " is outside the image";
      continue;
    }
    image.replace(bytes.offset - 0x100u, bytes.bytes.size(), bytes.bytes);
  }
  return image;
}

std::string Hex(const std::string& bytes) {
  std::string text;
  char part[4];
  for (unsigned char b : bytes) {
    std::snprintf(part, sizeof part, "%02X ", b);
    text += part;
  }
  return text;
}

// A fresh machine for one row.
class Bench : public testing::MachineTest {
 public:
  Outcome Call(const Row& row);
  void Check(const Row& row);
  std::string RowText(int row) const;
  void TestBody() override {}
};

}  // namespace

Outcome Bench::Call(const Row& row) {
  for (const HostFile& file : row.files_in) {
    const std::filesystem::path path = dir / file.name;
    std::filesystem::create_directories(path.parent_path());
    if (file.content) dir.Write(file.name, *file.content);
  }
  dir.Write("ROW.COM", ProgramFor(row));
  // The keys are in the BIOS buffer already, as keys typed ahead are: polls see them too.
  for (char c : row.keys) machine.keyboard.Push(static_cast<std::uint8_t>(c));
  for (char c : row.keys_later) frontend.Keys({static_cast<std::uint8_t>(c)});
  // A marker the program's copy overwrites: a run that never got there leaves it.
  for (int column = 0; column < 80; ++column)
    machine.screen.SetCell(kVideoRow, column, Cell{'?', 0x4F});
  RunDosProgram(machine, "ROW.COM", "");

  std::string copied;
  for (int i = 0; i < kCopied; ++i) {
    const Cell cell = machine.screen.cell(kVideoRow + (i / 2) / 80, (i / 2) % 80);
    copied += static_cast<char>(i % 2 ? cell.attr : cell.ch);
  }
  auto word = [&](int slot) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(copied[2 * slot]) |
                                      static_cast<std::uint8_t>(copied[2 * slot + 1]) << 8);
  };
  Outcome outcome;
  outcome.ax = word(kAx);
  outcome.bx = word(kBx);
  outcome.cx = word(kCx);
  outcome.dx = word(kDx);
  outcome.si = word(kSi);
  outcome.di = word(kDi);
  outcome.flags = word(kFlags);
  outcome.ds = word(kDs);
  outcome.es = word(kEs);
  outcome.cs = word(kCs);
  outcome.data = copied.substr(kData - kSaved, kDataSize);
  outcome.ran = !(copied[0] == '?' && copied[1] == 0x4F);
  return outcome;
}

void Bench::Check(const Row& row) {
  SCOPED_TRACE(row.what);
  const Outcome out = Call(row);
  ASSERT_TRUE(out.ran) << "the program did not reach its end";
  if (row.carry) {
    EXPECT_EQ((out.flags & 1) != 0, *row.carry) << "carry; AX=" << out.ax;
  }
  if (row.zero) {
    EXPECT_EQ((out.flags & 0x40) != 0, *row.zero) << "zero flag";
  }
  if (row.screen_top) {
    EXPECT_EQ(RowText(0).substr(0, row.screen_top->size()), *row.screen_top);
  }
  auto expect = [&](const char* name, const Word& want, std::uint16_t got) {
    if (want.program_segment) {
      EXPECT_EQ(got, out.cs) << name << " is not the program's segment";
    }
    if (want.value) {
      EXPECT_EQ(got, *want.value) << name;
    }
  };
  expect("AX", row.ax, out.ax);
  expect("BX", row.bx, out.bx);
  expect("CX", row.cx, out.cx);
  expect("DX", row.dx, out.dx);
  expect("SI", row.si, out.si);
  expect("DI", row.di, out.di);
  expect("ES", row.es, out.es);
  for (const Bytes& bytes : row.memory_out) {
    if (bytes.offset < kData || bytes.offset + bytes.bytes.size() > kData + kDataSize) {
      ADD_FAILURE() << "memory out at " << bytes.offset << " is outside the data area";
      continue;
    }
    const std::string got = out.data.substr(bytes.offset - kData, bytes.bytes.size());
    EXPECT_EQ(Hex(got), Hex(bytes.bytes)) << "memory at " << bytes.offset;
  }
  for (const HostFile& file : row.files_out) {
    if (!file.content) {
      EXPECT_FALSE(dir.Exists(file.name)) << file.name << " still exists";
      continue;
    }
    ASSERT_TRUE(dir.Exists(file.name)) << file.name << " is missing";
    EXPECT_EQ(dir.Read(file.name), *file.content) << file.name;
  }
}

std::string Bench::RowText(int row) const {
  std::string text;
  for (int column = 0; column < 80; ++column)
    text += static_cast<char>(machine.screen.cell(row, column).ch);
  return text;
}

void Int21Table::CheckAll(const std::vector<Row>& rows) {
  for (const Row& row : rows) Bench().Check(row);
}

}  // namespace corvane::dos::table
