// Find and replace: the Find, FindReplace and FindNext commands, the search options, the search
// over the raw text (exact, ignoring case, whole words, sounds-like, either direction, the whole
// text or the block) and the replacement of a match with its question.
#pragma once

#include <array>
#include <cstdint>

#include "editor/engine.h"

namespace corvane {

// SearchMode bits.
namespace search {
constexpr std::uint8_t kWholeWords = 0x01;   // W
constexpr std::uint8_t kNoQuestions = 0x02;  // N
constexpr std::uint8_t kIgnoreCase = 0x04;   // U
constexpr std::uint8_t kGlobal = 0x08;       // G
constexpr std::uint8_t kBackwards = 0x10;    // B
constexpr std::uint8_t kLocal = 0x20;        // L: the block only
constexpr std::uint8_t kSoundsLike = 0x40;   // S
constexpr std::uint8_t kReplace = 0x80;      // set by FindReplace, clear after Find
}  // namespace search

// What a byte is for whole words and the sounds-like comparison.
struct CharClass {
  bool letter = false;
  bool digit = false;
  std::uint8_t sound = 9;  // sounds-like code; 0 is passed over
};

namespace detail {
// Letters in groups of one sounds-like code; every letter stands in both cases.
constexpr const char* kSoundGroups[] = {"AEIOUHWYQ", "BFPV", "CGJKSXZ", "DT", "L", "MN", "R"};

constexpr std::array<CharClass, 256> MakeCharClassTable() {
  std::array<CharClass, 256> table{};
  for (int byte = 0x20; byte < 0x80; ++byte) table[byte].sound = 8;  // blank and punctuation
  for (int digit = '0'; digit <= '9'; ++digit) table[digit] = {false, true, 7};
  for (std::uint8_t code = 0; code < 7; ++code)
    for (const char* letter = kSoundGroups[code]; *letter; ++letter) {
      table[static_cast<std::uint8_t>(*letter)] = {true, false, code};
      table[static_cast<std::uint8_t>(*letter + ('a' - 'A'))] = {true, false, code};
    }
  return table;
}
}  // namespace detail

// One entry per byte value: letter, digit, sounds-like code. Control bytes and bytes from 80h
// on have code 9, blank and punctuation 8, digits 7, the letters the Soundex groups 0 to 6
// (with Q among the vowels, code 0). Only A to Z and a to z are letters.
inline constexpr std::array<CharClass, 256> kCharClassTable = detail::MakeCharClassTable();

// Reads OptionsField into SearchMode (flags only added) and RepeatCount (all digits as one
// 16-bit number, 0 and 1 giving 1); with L the range becomes the block.
void ParseFindOptions(Engine& e);

// From SearchPosition, finds the next match of FindField in the direction of B inside
// [SearchRangeStart, SearchRangeEnd). On success SearchPosition holds the match's first byte,
// match_end the byte behind it, and cursor the position the cursor goes to (match_end going
// forwards, the first byte going backwards); on failure nothing changes.
bool SearchText(Engine& e, TextPos& cursor);

// Shows the match SearchText found (unless N is set and keys are waiting), asks unless N,
// replaces it if allowed and gives the position from which the search goes on.
TextPos ReplaceMatch(Engine& e);

// The commands.
void Find(Engine& e);
void FindReplace(Engine& e);
void FindNext(Engine& e);

}  // namespace corvane
