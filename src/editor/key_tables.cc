/*
 * Turns key bytes into editor commands by walking length-prefixed key tables. ReadCommand collects
 * bytes from NextKey in the engine's key state and, after each one, tries the sequence against the
 * host's exit keys, then the secondary, primary and added tables. A full match yields the entry's
 * position as the command number; a prefix match asks for another byte.
 */
#include "editor/key_tables.h"

#include "editor/key_input.h"
#include "editor/status_line.h"
#include "platform/cp437.h"

namespace corvane {

const std::uint8_t* SecondaryKeyTable() { return kInstallationBlock.data() + kSecondaryOffset; }
const std::uint8_t* PrimaryKeyTable() { return kInstallationBlock.data() + kPrimaryOffset; }
const std::uint8_t* DelimiterSet() { return kInstallationBlock.data() + kDelimiterOffset; }
const std::uint8_t* BlankSet() { return kInstallationBlock.data() + kBlankSetOffset; }

// The scan stops only at 41h, so a NUL inside the set counts as a delimiter and 'A' never can; a
// set in keys.delimiters needs the same ending.
bool IsDelimiter(const KeyState& keys, std::uint8_t byte) {
  for (const std::uint8_t* d = keys.delimiters ? keys.delimiters : DelimiterSet();
       *d != kDelimiterEnd; ++d)
    if (*d == byte) return true;
  return false;
}

// ---- Matching ----

namespace {

std::uint8_t Normalise(std::uint8_t key) {
  key = AsciiUpper(key);
  if (key >= 'A' && key <= 'Z') key = static_cast<std::uint8_t>(key - 'A' + 1);
  return key;
}

}  // namespace

// The first entry that fits wins, even a prefix ahead of a later full match. Skipped entries still
// advance i, since the position is the command number. count must be at least 1; a null table
// gives kNone.
MatchResult MatchTable(const std::uint8_t* table, const std::uint8_t* keys, int count, int& index) {
  int i = 0;
  for (const std::uint8_t* entry = table; entry && entry[0] != 0; entry += 1 + entry[0], ++i) {
    const int length = entry[0];
    if (length < count) continue;
    // The one-byte FFh entry marks a command no key reaches: a typed FFh is a character.
    if (length == 1 && entry[1] == kUnassigned) continue;
    bool same = entry[1] == keys[0];
    for (int k = 1; same && k < count; ++k) {
      // Letters after the first key match as control codes: 'b' or 'B' becomes 02h. After 00h the
      // byte is a scan code and stays as it is.
      const std::uint8_t typed = entry[k] != 0x00 ? Normalise(keys[k]) : keys[k];
      same = typed == entry[k + 1];
    }
    if (!same) continue;
    index = i;
    return length == count ? MatchResult::kFull : MatchResult::kPrefix;
  }
  return MatchResult::kNone;
}

ReadResult ReadCommand(Engine& e, bool added_commands) {
  const std::uint8_t first = NextKey(e);
  if (e.keys.key_pasted) return {ReadResult::Kind::kPasted, first, 0};
  if (first >= 0x20 && first < 0x7F) return {ReadResult::Kind::kCharacter, first, 0};
  e.keys.key_sequence[0] = first;
  e.keys.key_count = 1;
  bool shown = false;
  for (;;) {
    int index = 0;
    MatchResult match =
        MatchTable(e.control.ExitKeys, e.keys.key_sequence, e.keys.key_count, index);
    if (match == MatchResult::kFull) throw EndRun{static_cast<EditorExitCode>(index)};
    // An exit-key prefix also bypasses the command tables until the sequence stops matching.
    if (match == MatchResult::kNone) {
      match = MatchTable(SecondaryKeyTable(), e.keys.key_sequence, e.keys.key_count, index);
      if (match == MatchResult::kNone)
        match = MatchTable(PrimaryKeyTable(), e.keys.key_sequence, e.keys.key_count, index);
      if (match == MatchResult::kNone && added_commands) {
        match = MatchTable(AddedKeyTable(), e.keys.key_sequence, e.keys.key_count, index);
        // Entry 0 of the added table becomes command 63.
        index += kCommandCount;
      }
      if (match == MatchResult::kFull) return {ReadResult::Kind::kCommand, first, index};
    }
    // Three bytes fill the longest sequence, so a prefix still open then is given up.
    if (match == MatchResult::kNone || e.keys.key_count == 3) {
      if (first >= 0x20) return {ReadResult::Kind::kCharacter, first, 0};
      return {ReadResult::Kind::kUnbound, first, 0};
    }
    // A prefix: show the keys typed so far unless more are waiting, and take the next.
    if (!KeyPending(e)) {
      ShowPrefixKeys(ConsoleOf(e), e.keys, e.window);
      shown = true;
    }
    e.keys.key_sequence[e.keys.key_count++] = NextKey(e);
    // A paste after a prefix key is typed; the prefix is dropped.
    if (e.keys.key_pasted)
      return {ReadResult::Kind::kPasted, e.keys.key_sequence[e.keys.key_count - 1], 0};
    if (shown && !KeyPending(e)) ShowPrefixKeys(ConsoleOf(e), e.keys, e.window);
  }
}

}  // namespace corvane
