// The exit keys the editor's tests run with: an installation block of exit keys as a host passes
// it to InitEditor (count, key bytes, per key; a 0 count ends it). The editor gives the key's
// index in the table as the exit code.
#pragma once

#include <cstdint>

#include "platform/scan_codes.h"

namespace corvane::testing {

inline constexpr std::uint8_t kExitKeyTable[] = {
    0x02, 0x0B, 0x11,               // 0 Ctrl-K Ctrl-Q
    0x02, 0x00, scan::F(9),         // 1 F9
    0x02, 0x00, scan::F(2),         // 2 F2
    0x02, 0x00, scan::F(10),        // 3 F10
    0x02, 0x00, scan::Letter('X'),  // 4 Alt-X
    0x02, 0x00, scan::Letter('C'),  // 5 Alt-C
    0x02, 0x00, scan::F(7),         // 6 F7
    0x02, 0x00, scan::F(8),         // 7 F8
    0x02, 0x00, scan::F(5),         // 8 F5
    0x02, 0x00, scan::F(1),         // 9 F1
    0x02, 0x00, scan::F(3),         // 10 F3
    0x00,
};

}  // namespace corvane::testing
