// The editor's display of the text buffer's reports: changes drawn in the window, messages on
// the status row.
#pragma once

#include "editor/text_view.h"

namespace corvane {

// The view every editor runs with; it keeps no state of its own.
TextView& TextDisplay();

}  // namespace corvane
