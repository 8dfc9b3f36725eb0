#include "dos/dos_tables.h"

#include <cstring>

#include "platform/cp437.h"

namespace corvane::dos {

namespace {

// The far call at PSP:05h was reached by a near call: the stack holds 000Ah, the PSP and the
// caller's return. It becomes an interrupt frame back to the caller, AH takes the function from
// CL, and INT 21h is served through its stub, whose IRET returns to the caller.
constexpr std::uint8_t kCpmEntry[] = {
    0x55,                          // push bp
    0x89, 0xE5,                    // mov bp, sp
    0x9C,                          // pushf
    0x50,                          // push ax
    0x8B, 0x46, 0x06,              // mov ax, [bp+6]   the caller's return
    0x89, 0x46, 0x02,              // mov [bp+2], ax
    0x8B, 0x46, 0xFE,              // mov ax, [bp-2]   the flags
    0x89, 0x46, 0x06,              // mov [bp+6], ax
    0x58,                          // pop ax
    0x9D,                          // popf
    0x5D,                          // pop bp
    0x88, 0xCC,                    // mov ah, cl
    0xEA, 0x84, 0x00, 0x00, 0xF0,  // jmp F000:0084 (the INT 21h stub)
};

// Characters DOS refuses in file names (65h 05h).
constexpr char kIllegalNameChars[] = ".\"/\\[]:|<>+=;,";

void SetWordAt(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

void SetUpDosTables(DosMemory& memory) {
  std::uint8_t* rom = memory.At(kRomStart);
  std::memcpy(rom + kCpmEntryOffset, kCpmEntry, sizeof kCpmEntry);
  rom[kCaseMapOffset] = 0xCB;  // retf: code page 437 maps through the tables below

  SetWordAt(rom + kUpperTableOffset, 128);
  for (int ch = 0x80; ch < 0x100; ++ch)
    rom[kUpperTableOffset + 2 + ch - 0x80] = UpperCaseChar(static_cast<std::uint8_t>(ch));
  SetWordAt(rom + kCollateTableOffset, 256);
  for (int ch = 0; ch < 0x100; ++ch)
    rom[kCollateTableOffset + 2 + ch] = UpperCaseChar(static_cast<std::uint8_t>(ch));
  std::uint8_t* names = rom + kNameCharsOffset;
  const std::uint8_t name_chars[] = {
      1, 0x00, 0xFF, 0, 0x00, 0x20, 2, static_cast<std::uint8_t>(sizeof kIllegalNameChars - 1)};
  SetWordAt(names, static_cast<std::uint16_t>(sizeof name_chars + sizeof kIllegalNameChars - 1));
  std::memcpy(names + 2, name_chars, sizeof name_chars);
  std::memcpy(names + 2 + sizeof name_chars, kIllegalNameChars, sizeof kIllegalNameChars - 1);
  SetWordAt(rom + kDbcsTableOffset, 0);

  // 0000:00C0 (where F01D:FEF0 wraps to) holds a far jump to the CP/M-style entry, over the
  // vectors of 30h and 31h, as in DOS.
  const std::uint8_t jump[] = {0xEA, static_cast<std::uint8_t>(kCpmEntryOffset),
                               static_cast<std::uint8_t>(kCpmEntryOffset >> 8),
                               static_cast<std::uint8_t>(kRomSegment),
                               static_cast<std::uint8_t>(kRomSegment >> 8)};
  memory.WriteBlock(0xC0, jump, sizeof jump);

  // The list of lists: the first MCB before it; no disk parameter blocks, files table or
  // buffers to show (their pointers end the chains at once); 512-byte sectors; drives A: to Z:;
  // the NUL device, the head of the device chain, ending it.
  const std::uint32_t list = GuestMemory::Linear(kDosDataSegment, kListOfListsOffset);
  std::uint8_t* at = memory.At(list);
  std::memset(at - 2, 0, 0x40);
  SetWordAt(at - 2, kFirstMcbSegment);
  for (int offset : {0x00, 0x04, 0x08, 0x0C, 0x12, 0x16, 0x1A}) {
    SetWordAt(at + offset, 0xFFFF);
    SetWordAt(at + offset + 2, 0xFFFF);
  }
  SetWordAt(at + 0x10, 512);
  at[0x20] = 26;
  at[0x21] = 26;
  std::uint8_t* nul = at + 0x22;
  memory.SetByte(kDosDataSegment, 0, 0xCB);  // the NUL device's strategy and interrupt: retf
  memory.SetByte(kDosDataSegment, kInDosOffset - 1, 0);
  memory.SetByte(kDosDataSegment, kInDosOffset, 0);
  SetWordAt(nul, 0xFFFF);
  SetWordAt(nul + 2, 0xFFFF);
  SetWordAt(nul + 4, 0x8004);  // character device, NUL
  std::memcpy(nul + 10, "NUL     ", 8);
}

}  // namespace corvane::dos
