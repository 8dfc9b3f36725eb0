// The layout of the program segment prefix: the offsets of its fields.
#pragma once

#include <cstdint>

namespace corvane::dos::psp {

// Words and far pointers (offset word, then segment word) of the PSP.
constexpr std::uint16_t kMemoryTop = 0x02;        // the segment past the program's memory
constexpr std::uint16_t kCpmCall = 0x05;          // a far call to the CP/M-style dispatcher
constexpr std::uint16_t kTerminateVector = 0x0A;  // INT 22h, 23h, 24h as at the start
constexpr std::uint16_t kBreakVector = 0x0E;
constexpr std::uint16_t kErrorVector = 0x12;
constexpr std::uint16_t kParent = 0x16;        // the parent's PSP
constexpr std::uint16_t kJobFileTable = 0x18;  // the 20 handle entries inside the PSP
constexpr std::uint16_t kEnvironment = 0x2C;   // the environment's segment
constexpr std::uint16_t kStackPointer = 0x2E;  // SS:SP at the program's last EXEC
constexpr std::uint16_t kStackSegment = 0x30;
constexpr std::uint16_t kHandleCount = 0x32;  // entries of the handle table
constexpr std::uint16_t kHandleTable = 0x34;  // far pointer to the handle table
constexpr std::uint16_t kDosVersion = 0x40;   // the version reported to the program
constexpr std::uint16_t kDispatcher = 0x50;   // INT 21h, RETF
constexpr std::uint16_t kFcb1 = 0x5C;
constexpr std::uint16_t kFcb2 = 0x6C;
// The tail's length, then the tail and a CR; also the first disk transfer area.
constexpr std::uint16_t kTail = 0x80;

}  // namespace corvane::dos::psp
