#include "dos/keyboard_controller.h"

#include <array>

namespace corvane::dos {

namespace {

constexpr std::uint8_t kLeftShift = 0x2A, kCtrl = 0x1D, kAlt = 0x38, kRelease = 0x80;
constexpr std::uint8_t kGrey = 0xE0;

// The characters of the main keys by make code, without and with Shift (0: none).
struct KeyChars {
  std::uint8_t code;
  char plain, shifted;
};
constexpr KeyChars kKeyChars[] = {
    {0x02, '1', '!'}, {0x03, '2', '@'},  {0x04, '3', '#'}, {0x05, '4', '$'}, {0x06, '5', '%'},
    {0x07, '6', '^'}, {0x08, '7', '&'},  {0x09, '8', '*'}, {0x0A, '9', '('}, {0x0B, '0', ')'},
    {0x0C, '-', '_'}, {0x0D, '=', '+'},  {0x10, 'q', 'Q'}, {0x11, 'w', 'W'}, {0x12, 'e', 'E'},
    {0x13, 'r', 'R'}, {0x14, 't', 'T'},  {0x15, 'y', 'Y'}, {0x16, 'u', 'U'}, {0x17, 'i', 'I'},
    {0x18, 'o', 'O'}, {0x19, 'p', 'P'},  {0x1A, '[', '{'}, {0x1B, ']', '}'}, {0x1E, 'a', 'A'},
    {0x1F, 's', 'S'}, {0x20, 'd', 'D'},  {0x21, 'f', 'F'}, {0x22, 'g', 'G'}, {0x23, 'h', 'H'},
    {0x24, 'j', 'J'}, {0x25, 'k', 'K'},  {0x26, 'l', 'L'}, {0x27, ';', ':'}, {0x28, '\'', '"'},
    {0x29, '`', '~'}, {0x2B, '\\', '|'}, {0x2C, 'z', 'Z'}, {0x2D, 'x', 'X'}, {0x2E, 'c', 'C'},
    {0x2F, 'v', 'V'}, {0x30, 'b', 'B'},  {0x31, 'n', 'N'}, {0x32, 'm', 'M'}, {0x33, ',', '<'},
    {0x34, '.', '>'}, {0x35, '/', '?'},  {0x39, ' ', ' '},
};

// The extended key words that are a key with Ctrl or Alt: the key word's scan code, the make
// code, and whether it is a grey key.
struct Combination {
  std::uint8_t scan, code;
  bool grey;
};
constexpr Combination kCtrlKeys[] = {
    {0x73, 0x4B, true},  {0x74, 0x4D, true},  {0x75, 0x4F, true},  {0x76, 0x51, true},
    {0x77, 0x47, true},  {0x84, 0x49, true},  {0x8D, 0x48, true},  {0x91, 0x50, true},
    {0x92, 0x52, true},  {0x93, 0x53, true},  {0x94, 0x0F, false}, {0x8E, 0x4A, false},
    {0x8F, 0x4C, false}, {0x90, 0x4E, false}, {0x95, 0x35, true},  {0x96, 0x37, false},
    {0x03, 0x03, false},
};
constexpr Combination kAltKeys[] = {
    {0x97, 0x47, true}, {0x98, 0x48, true}, {0x99, 0x49, true}, {0x9B, 0x4B, true},
    {0x9D, 0x4D, true}, {0x9F, 0x4F, true}, {0xA0, 0x50, true}, {0xA1, 0x51, true},
    {0xA2, 0x52, true}, {0xA3, 0x53, true}, {0xA4, 0x35, true}, {0xA5, 0x0F, false},
    {0xA6, 0x1C, true},
};

// The keypad keys for the digits 0-9.
constexpr std::array<std::uint8_t, 10> kKeypadDigits = {0x52, 0x4F, 0x50, 0x51, 0x4B,
                                                        0x4C, 0x4D, 0x47, 0x48, 0x49};

struct Stroke {
  std::uint8_t code = 0;  // 0: a character typed as Alt and its code
  bool grey = false, shift = false, ctrl = false, alt = false;
};

bool FromChar(std::uint8_t ch, Stroke& stroke) {
  for (const KeyChars& k : kKeyChars) {
    if (ch == static_cast<std::uint8_t>(k.plain)) {
      stroke.code = k.code;
      return true;
    }
    if (ch == static_cast<std::uint8_t>(k.shifted)) {
      stroke.code = k.code;
      stroke.shift = true;
      return true;
    }
  }
  switch (ch) {
    case 0x1B:
      stroke.code = 0x01;
      return true;
    case 0x08:
      stroke.code = 0x0E;
      return true;
    case 0x09:
      stroke.code = 0x0F;
      return true;
    case 0x0D:
      stroke.code = 0x1C;
      return true;
    case 0x0A:
      stroke.code = 0x1C;
      stroke.ctrl = true;
      return true;
    case 0x7F:
      stroke.code = 0x0E;
      stroke.ctrl = true;
      return true;
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x1F: {
      constexpr std::uint8_t kCodes[] = {0x2B, 0x1B, 0x07, 0x0C};  // \ ] 6 -
      stroke.code = kCodes[ch - 0x1C];
      stroke.ctrl = true;
      return true;
    }
    default:
      break;
  }
  if (ch >= 0x01 && ch <= 0x1A) {  // Ctrl and a letter
    FromChar(static_cast<std::uint8_t>('a' + ch - 1), stroke);
    stroke.ctrl = true;
    return true;
  }
  return false;
}

Stroke StrokeOf(std::uint16_t key) {
  Stroke stroke;
  const auto scan = static_cast<std::uint8_t>(key >> 8);
  const auto ch = static_cast<std::uint8_t>(key);
  const bool extended = ch == 0 || (ch == 0xE0 && scan != 0);
  if (!extended) {
    if (scan == 0xE0) {  // the grey Enter and / of the enhanced keyboard
      stroke.code = ch == '/' ? 0x35 : 0x1C;
      stroke.grey = true;
      stroke.ctrl = ch == 0x0A;
      return stroke;
    }
    if (scan >= 0x37 && scan <= 0x53 && scan != 0x39) {  // the keypad with its characters
      stroke.code = scan;
      return stroke;
    }
    if (!FromChar(ch, stroke)) stroke.code = 0;
    return stroke;
  }
  if (scan >= 0x3B && scan <= 0x44) {
    stroke.code = scan;
  } else if (scan >= 0x54 && scan <= 0x5D) {
    stroke.code = static_cast<std::uint8_t>(scan - 0x19);
    stroke.shift = true;
  } else if (scan >= 0x5E && scan <= 0x67) {
    stroke.code = static_cast<std::uint8_t>(scan - 0x23);
    stroke.ctrl = true;
  } else if (scan >= 0x68 && scan <= 0x71) {
    stroke.code = static_cast<std::uint8_t>(scan - 0x2D);
    stroke.alt = true;
  } else if (scan >= 0x85 && scan <= 0x8C) {  // F11 and F12 alone, with Shift, Ctrl, Alt
    stroke.code = static_cast<std::uint8_t>(0x57 + (scan - 0x85) % 2);
    stroke.shift = scan == 0x87 || scan == 0x88;
    stroke.ctrl = scan == 0x89 || scan == 0x8A;
    stroke.alt = scan == 0x8B || scan == 0x8C;
  } else if (scan >= 0x78 && scan <= 0x83) {  // Alt and the digit row
    stroke.code = static_cast<std::uint8_t>(scan - 0x76);
    stroke.alt = true;
  } else if (scan >= 0x47 && scan <= 0x53 && scan != 0x4A && scan != 0x4C && scan != 0x4E) {
    stroke.code = scan;
    stroke.grey = true;
  } else if (scan == 0x0F) {
    stroke.code = scan;
    stroke.shift = true;
  } else {
    stroke.code = scan <= 0x58 ? scan : 0;
    stroke.alt = stroke.code != 0;  // Alt and a main key
    for (const Combination& c : kCtrlKeys)
      if (c.scan == scan) stroke = Stroke{c.code, c.grey, false, true, false};
    for (const Combination& c : kAltKeys)
      if (c.scan == scan) stroke = Stroke{c.code, c.grey, false, false, true};
  }
  return stroke;
}

}  // namespace

void KeyboardController::Put(std::uint8_t code, bool first, std::uint16_t typed) {
  Byte byte;
  byte.code = code;
  byte.first = first;
  byte.typed = typed;
  bytes_.push_back(byte);
}

void KeyboardController::Type(std::uint16_t key, bool pasted) {
  const Stroke stroke = StrokeOf(key);
  const std::size_t start = bytes_.size();
  bool first = true;
  auto put = [&](std::uint8_t code) {
    Put(code, first, key);
    first = false;
  };
  if (stroke.code == 0) {
    // A character without a key: Alt held while its code is typed on the keypad; the BIOS
    // stores it when Alt is let go.
    const auto ch = static_cast<std::uint8_t>(key);
    put(kAlt);
    for (const int digit : {ch / 100, ch / 10 % 10, ch % 10}) {
      put(kKeypadDigits[digit]);
      put(static_cast<std::uint8_t>(kKeypadDigits[digit] | kRelease));
    }
    put(kAlt | kRelease);
    bytes_.back().key = key;
  } else {
    if (stroke.shift) put(kLeftShift);
    if (stroke.ctrl) put(kCtrl);
    if (stroke.alt) put(kAlt);
    if (stroke.grey) put(kGrey);
    put(stroke.code);
    bytes_.back().key = key;
    if (stroke.grey) put(kGrey);
    put(static_cast<std::uint8_t>(stroke.code | kRelease));
    if (stroke.alt) put(kAlt | kRelease);
    if (stroke.ctrl) put(kCtrl | kRelease);
    if (stroke.shift) put(kLeftShift | kRelease);
  }
  for (std::size_t i = start; i < bytes_.size(); ++i) bytes_[i].pasted = pasted;
}

bool KeyboardController::Feed(bool key_boundary_ok) {
  if (full_ || bytes_.empty()) return false;
  if (bytes_.front().first && !key_boundary_ok) return false;
  output_ = bytes_.front();
  bytes_.pop_front();
  full_ = true;
  return true;
}

std::uint8_t KeyboardController::ReadData() {
  full_ = false;
  return output_.code;
}

void KeyboardController::WriteCommand(std::uint8_t command) {
  // Commands with a data byte (write the command byte, write to the output buffer) take the
  // next write to 60h; the others (self tests, enable and disable) change nothing here.
  command_ = command;
  if (command == 0xAA) {  // self test: passed
    output_ = Byte{0x55};
    full_ = true;
    command_ = 0;
  }
}

void KeyboardController::WriteData(std::uint8_t value) {
  if (command_ == 0xD2) {  // as if the keyboard had sent it
    output_ = Byte{value};
    full_ = true;
  } else if (command_ == 0 && value == 0xFF) {  // keyboard reset: its test passed
    output_ = Byte{0xAA};
    full_ = true;
  } else if (command_ == 0 && value != 0) {  // keyboard commands (LEDs, rates): acknowledged
    output_ = Byte{0xFA};
    full_ = true;
  }
  command_ = 0;
}

std::vector<std::pair<std::uint16_t, bool>> KeyboardController::TakeKeys() {
  std::vector<std::pair<std::uint16_t, bool>> keys;
  for (const Byte& byte : bytes_)
    if (byte.first) keys.emplace_back(byte.typed, byte.pasted);
  bytes_.clear();
  return keys;
}

std::size_t KeyboardController::keys_queued() const {
  std::size_t keys = 0;
  for (const Byte& byte : bytes_) keys += byte.first ? 1 : 0;
  // A key begun, or whose last byte waits at 60h, is on its way too.
  const bool begun = !bytes_.empty() && !bytes_.front().first;
  return keys + (begun || (full_ && output_.key != 0) ? 1 : 0);
}

void KeyboardController::Clear() { bytes_.clear(); }

}  // namespace corvane::dos
