// RunEditor: one editing turn, from entering the engine to the exit key that ends it.
#pragma once

#include <string_view>

#include "editor/control.h"

namespace corvane {

// Runs the editor until an exit key or ExitEditor; keys go to the key queue first.
EditorExitCode RunEditor(EditorControl& control, std::string_view keys);
// Draws the editor's window and status line again, fitted to the screen's size, as a run
// would begin and end them: for the host's questions asked between runs.
void RedrawEditor(EditorControl& control);

}  // namespace corvane
