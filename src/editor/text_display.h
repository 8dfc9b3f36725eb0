// The editor's display of the text buffer's reports: changes drawn in the window, messages on
// the status row.
#pragma once

#include "editor/text_view.h"

namespace corvane {

// The view every editor runs with; it keeps no state of its own.
TextView& TextDisplay();
// The engine's resize hook: the window fitted to the screen's new size and drawn whole. The
// status row keeps what it shows, a prompt, a message or a question with its answer so far;
// the status line itself is drawn again.
void RedrawAtNewSize(Engine& e);

}  // namespace corvane
