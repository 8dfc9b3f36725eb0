// Command dispatch: the command table (the installation block's key tables are generated from
// it), the added commands and the edit loop.
#pragma once

#include "editor/engine.h"
#include "editor/key_tables.h"

namespace corvane {

using CommandHandler = void (*)(Engine& e);
// A command: its name, its handler and its delivered keys in the primary and the secondary key
// table of the installation block.
struct Command {
  const char* name;
  CommandHandler handler;
  CommandKeys primary, secondary;
};
// The commands by number, one row each; the installation block is generated from it.
extern const Command kCommandTable[kCommandCount];

// The commands added to the command table's 63, numbered on from kCommandCount: each bound to
// one key sequence, searched after the installation block's tables.
struct AddedCommand {
  const char* name;
  CommandHandler handler;
  CommandKeys keys;
};
extern const AddedCommand kAddedCommandTable[kAddedCommandCount];
// The handler of a command number, of either table.
CommandHandler HandlerOf(int command);

// The edit loop; returns only by EndRun.
[[noreturn]] void EditLoop(Engine& e);

}  // namespace corvane
