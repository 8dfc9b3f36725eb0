// DOS's fixed data and entry points that programs find through pointers: the InDOS flag of 34h,
// the list of lists of 52h (the first memory control block, the NUL device), the CP/M-style entry
// that the far call at PSP:05h reaches through 0000:00C0, the case-map routine of 38h and the
// country tables of 65h.
#pragma once

#include <cstdint>

#include "dos/memory.h"

namespace corvane::dos {

// Places in the ROM segment (offsets; the interrupt stubs take 0000h-0403h).
constexpr std::uint16_t kCpmEntryOffset = 0x0410;
constexpr std::uint16_t kCaseMapOffset = 0x0430;       // RETF
constexpr std::uint16_t kUpperTableOffset = 0x0500;    // 65h 02h and 04h: word 128, 128 bytes
constexpr std::uint16_t kCollateTableOffset = 0x0590;  // 65h 06h: word 256, 256 bytes
constexpr std::uint16_t kNameCharsOffset = 0x06A0;     // 65h 05h
constexpr std::uint16_t kDbcsTableOffset = 0x06D0;     // 65h 07h: an empty list
// The InDOS flag (34h) in the DOS data segment, the critical error flag before it; both 0.
constexpr std::uint16_t kInDosOffset = 0x0008;
// The list of lists in the DOS data segment; the word before it is the first MCB.
constexpr std::uint16_t kListOfListsOffset = 0x0010;

// Writes them (the ROM parts and the far jump at 0000:00C0; the vector table is in place).
void SetUpDosTables(DosMemory& memory);

}  // namespace corvane::dos
