// The editor's key input: the key queue the host fills, then the keyboard, one byte at a time.
#pragma once

#include <cstdint>

#include "editor/engine.h"

namespace corvane {

// At set-up: no half-read extended key, the lock keys not yet known.
void ResetKeyInput(Engine& e);
// No key sequence begun (at InitEditor).
void ResetKeySequence(Engine& e);

// A key waits in the key queue or the keyboard; polls the console (the idle hook is called).
bool KeyPending(Engine& e);
// The next key byte from the key queue, else from the keyboard (waits).
std::uint8_t NextKey(Engine& e);
// The next key byte straight from the keyboard, not from the key queue: an extended key comes
// as 00h and then its scan code; Ctrl-Break as the one byte 03h.
std::uint8_t ReadConsoleKey(Engine& e);
// Draws the screen at its new size (the engine's resize hook) when it changed since the engine
// last fitted it: for the waits that do not go through WaitForKey.
void FollowResize(Engine& e);
// Waits until a key is in the keyboard. A new screen size meanwhile (or found on the way in) is
// drawn by the engine's resize hook; so is one found by ReadConsoleKey.
void WaitForKey(Engine& e);

}  // namespace corvane
