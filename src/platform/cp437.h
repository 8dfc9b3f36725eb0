// The 256 glyphs of code page 437 as Unicode code points. The bytes 01h-1Fh and 7Fh are glyphs
// on the PC screen (smileys, arrows, the house), not control codes.
#pragma once

#include <cstdint>
#include <optional>

namespace corvane {

// The glyph shown for a screen byte (00h shows as a blank).
char32_t Cp437ToUnicode(std::uint8_t byte);
// The byte whose glyph is the code point, or nullopt when code page 437 has none. Code points
// below 80h map to themselves (the control codes are left to the key decoder).
std::optional<std::uint8_t> UnicodeToCp437(char32_t code_point);

// The ASCII letters a to z in upper case, every other byte unchanged.
constexpr std::uint8_t AsciiUpper(std::uint8_t ch) {
  return ch >= 'a' && ch <= 'z' ? static_cast<std::uint8_t>(ch - 'a' + 'A') : ch;
}
constexpr char AsciiUpper(char ch) {
  return static_cast<char>(AsciiUpper(static_cast<std::uint8_t>(ch)));
}
constexpr char AsciiLower(char ch) {
  return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}
// The ASCII letters and the accented letters of code page 437 in upper case, every other byte
// unchanged.
std::uint8_t UpperCaseChar(std::uint8_t ch);

}  // namespace corvane
