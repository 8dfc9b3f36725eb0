// Printing and the error list: PrintBlock sends the block, or the whole text, to the printer;
// PreviousError and NextError walk the host's list of error positions and show each error's
// message. Each is a handler of the command table.
#pragma once

#include "editor/engine.h"

namespace corvane {

void PrintBlock(Engine& e);
void PreviousError(Engine& e);
void NextError(Engine& e);

}  // namespace corvane
