// The status line, window row 0: the file name, the line and column numbers and the modes; and
// the keys of an unfinished key sequence at its start.
#pragma once

#include "editor/engine.h"
#include "editor/video.h"

namespace corvane {

// Brings the status line up to date: drawn whole after a message, else only the numbers that
// changed; gives way as soon as a key is pending.
void UpdateStatus(Engine& e);
// The keys of an unfinished sequence at the start of the status line, and their removal; the
// window state keeps the width they take.
void ShowPrefixKeys(ConsoleWriter console, const KeyState& keys, WindowState& window);
void BlankPrefixKeys(ConsoleWriter console, WindowState& window);

}  // namespace corvane
