// Key tables and command dispatch: the installation block with the engine's two key tables and
// the delimiter set, the command table, key-sequence matching and the edit loop.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "editor/engine.h"

namespace corvane {

constexpr std::size_t kInstallationBlockSize = 665;
extern const std::array<std::uint8_t, kInstallationBlockSize> kInstallationBlock;
const std::uint8_t* SecondaryKeyTable();
const std::uint8_t* PrimaryKeyTable();
const std::uint8_t* DelimiterSet();
// The tail of the delimiter set from its blank on: blank, NUL and the ending 41h.
const std::uint8_t* BlankSet();
bool IsDelimiter(const Engine& e, std::uint8_t byte);

constexpr int kCommandCount = 63;
using CommandHandler = void (*)(Engine& e);
// A key sequence of up to three bytes; length 0: no key.
struct CommandKeys {
  std::uint8_t length = 0;
  std::uint8_t bytes[3] = {};
};
// A command: its name, its handler and its delivered keys in the primary and the secondary key
// table of the installation block.
struct Command {
  const char* name;
  CommandHandler handler;
  CommandKeys primary, secondary;
};
// The commands by number, one row each; the installation block is generated from it.
extern const Command kCommandTable[kCommandCount];
// Command indexes that other modules refer to.
namespace command {
constexpr int kNewLine = 0, kCharLeft = 1, kCharRight = 2, kWordLeft = 3, kWordRight = 4;
constexpr int kLineUp = 5, kLineDown = 6, kNextError = 20, kDeleteCharLeft = 34,
              kMarkBlockBegin = 35, kExitEditor = 50;
constexpr int kLiteralChar = 62;
}  // namespace command

// The commands added to the command table's 63, numbered on from kCommandCount: each bound to
// one key sequence, searched after the installation block's tables.
constexpr int kAddedCommandCount = 4;
struct AddedCommand {
  const char* name;
  CommandHandler handler;
  CommandKeys keys;
};
extern const AddedCommand kAddedCommandTable[kAddedCommandCount];
// Their keys as a key table: entry i stands for command kCommandCount + i.
const std::uint8_t* AddedKeyTable();
// The handler of a command number, of either table.
CommandHandler HandlerOf(int command);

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

// The edit loop; returns only by EndRun.
[[noreturn]] void EditLoop(Engine& e);

}  // namespace corvane
