// The BIOS scan codes of the PC keyboard, by key, and the key words built from them. A key word
// holds the scan code in its high byte and the character in its low byte; the extended keys
// (function and cursor keys, Alt combinations) give character 00h.
#pragma once

#include <array>
#include <cstdint>

namespace corvane::scan {

// Keys of the main block and the grey keys.
constexpr std::uint8_t kEscape = 0x01;
constexpr std::uint8_t kBackspace = 0x0E;
constexpr std::uint8_t kTab = 0x0F;
constexpr std::uint8_t kEnter = 0x1C;
constexpr std::uint8_t kHome = 0x47, kUp = 0x48, kPgUp = 0x49, kLeft = 0x4B, kRight = 0x4D;
constexpr std::uint8_t kEnd = 0x4F, kDown = 0x50, kPgDn = 0x51, kIns = 0x52, kDel = 0x53;
constexpr std::uint8_t kF11 = 0x85, kF12 = 0x86;

// The Ctrl forms of the cursor keys.
constexpr std::uint8_t kCtrlLeft = 0x73, kCtrlRight = 0x74, kCtrlEnd = 0x75, kCtrlPgDn = 0x76;
constexpr std::uint8_t kCtrlHome = 0x77, kCtrlPgUp = 0x84;

// F1 to F10 alone and with Shift, Ctrl and Alt: four runs of ten codes.
constexpr std::uint8_t kF1 = 0x3B, kShiftF1 = 0x54, kCtrlF1 = 0x5E, kAltF1 = 0x68;
constexpr std::uint8_t F(int n) { return static_cast<std::uint8_t>(kF1 + n - 1); }
constexpr std::uint8_t ShiftF(int n) { return static_cast<std::uint8_t>(kShiftF1 + n - 1); }
constexpr std::uint8_t CtrlF(int n) { return static_cast<std::uint8_t>(kCtrlF1 + n - 1); }
constexpr std::uint8_t AltF(int n) { return static_cast<std::uint8_t>(kAltF1 + n - 1); }

// The scan code of a letter key, A to Z (Alt with the letter gives it with character 00h).
constexpr std::array<std::uint8_t, 26> kLetters = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // A-M
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // N-Z
};
constexpr std::uint8_t Letter(char upper) {
  return kLetters[static_cast<std::size_t>(upper - 'A')];
}

}  // namespace corvane::scan

namespace corvane {

// The key word of scan code and character.
constexpr std::uint16_t KeyWord(std::uint8_t scan_code, std::uint8_t ch = 0) {
  return static_cast<std::uint16_t>(scan_code << 8 | ch);
}
constexpr std::uint8_t KeyChar(std::uint16_t key) { return static_cast<std::uint8_t>(key & 0xFF); }
constexpr std::uint8_t KeyScan(std::uint16_t key) { return static_cast<std::uint8_t>(key >> 8); }
// An extended key carries 00h as its character, or E0h (the enhanced keyboard's grey keys) with
// a scan code; E0h with scan code 0 is the character E0h typed as such. Read as key codes, an
// extended key gives 00h and then its scan code.
constexpr bool IsExtendedKey(std::uint16_t key) {
  return KeyChar(key) == 0 || (KeyChar(key) == 0xE0 && KeyScan(key) != 0);
}

}  // namespace corvane
