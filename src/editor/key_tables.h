// The key tables and their readers: the installation block's layout (its two key tables and the
// delimiter set), the added commands' table, the command numbers other modules name, matching a
// key sequence against a table, and reading one command from the keys. The tables' bytes are
// generated from the command table (dispatch.h); this module only reads them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "editor/engine.h"

namespace corvane {

// Layout: marker (32), 01h, secondary table (300), delimiter set (32), primary table (300).
constexpr std::size_t kInstallationBlockSize = 665;
constexpr std::size_t kSecondaryOffset = 33;
constexpr std::size_t kDelimiterOffset = 333;
constexpr std::size_t kPrimaryOffset = 365;
constexpr std::size_t kTableSize = 300;
static_assert(kSecondaryOffset + kTableSize == kDelimiterOffset &&
              kPrimaryOffset + kTableSize == kInstallationBlockSize);
// The delimiter set's blank: the delivered set ends "TAB blank NUL".
constexpr std::size_t kBlankSetOffset = kDelimiterOffset + 23;
constexpr std::uint8_t kUnassigned = 0xFF;    // a one-byte entry: a command no key reaches
constexpr std::uint8_t kDelimiterEnd = 0x41;  // 'A' ends the delimiter set

extern const std::array<std::uint8_t, kInstallationBlockSize> kInstallationBlock;
const std::uint8_t* SecondaryKeyTable();
const std::uint8_t* PrimaryKeyTable();
const std::uint8_t* DelimiterSet();
// The tail of the delimiter set from its blank on: blank, NUL and the ending 41h.
const std::uint8_t* BlankSet();
// Whether byte is in the current delimiter set (the installation block's, or the one in use).
bool IsDelimiter(const KeyState& keys, std::uint8_t byte);

// The commands of the installation block's tables, and their numbers other modules refer to.
constexpr int kCommandCount = 63;
namespace command {
constexpr int kNewLine = 0, kCharLeft = 1, kCharRight = 2, kWordLeft = 3, kWordRight = 4;
constexpr int kLineUp = 5, kLineDown = 6, kNextError = 20, kDeleteCharLeft = 34,
              kMarkBlockBegin = 35, kExitEditor = 50;
constexpr int kLiteralChar = 62;
}  // namespace command

// The commands added to the command table's 63, numbered on from kCommandCount, and their keys
// as a key table of the block's form: entry i stands for command kCommandCount + i.
constexpr int kAddedCommandCount = 4;
constexpr std::size_t kAddedKeyTableSize = 1 + 4 * kAddedCommandCount;
extern const std::array<std::uint8_t, kAddedKeyTableSize> kAddedKeyTable;
inline const std::uint8_t* AddedKeyTable() { return kAddedKeyTable.data(); }

// A key sequence of up to three bytes; length 0: no key.
struct CommandKeys {
  std::uint8_t length = 0;
  std::uint8_t bytes[3] = {};
};

enum class MatchResult : std::uint8_t { kNone, kPrefix, kFull };
MatchResult MatchTable(const std::uint8_t* table, const std::uint8_t* keys, int count, int& index);

// One key or key sequence: a character, an unbound key or a command. A host exit key ends the
// run (throws EndRun). Without added_commands (in a prompt) the added commands' keys are unbound,
// so that ^U interrupts there.
struct ReadResult {
  // kPasted: a key of a pasted text, which is typed as it stands and runs no command.
  enum class Kind : std::uint8_t { kCharacter, kUnbound, kCommand, kPasted } kind;
  std::uint8_t byte = 0;  // the character, or the first key of an unbound sequence
  int command = 0;
};
ReadResult ReadCommand(Engine& e, bool added_commands = true);

}  // namespace corvane
