// Key input: the key queue the host fills, then the BIOS keyboard with its extended keys split
// into two bytes; polling the console calls the host's idle hook with the lock keys' changes.
#include "editor/key_input.h"

#include <cstring>

#include "platform/machine.h"
#include "platform/scan_codes.h"

namespace corvane {

namespace {

constexpr std::uint8_t kCtrlBreakByte = 0x03;
constexpr std::uint8_t kLockBits = 0x70;
constexpr int kNoScanCode = -1;

// Polls the console: notes a change of the lock keys, calls the idle hook, and tells whether a
// key is waiting.
bool PollConsole(Engine& e) {
  Keyboard& keyboard = e.machine->keyboard;
  const std::uint8_t shift = keyboard.shift_state();
  const int locks = shift & kLockBits;
  const bool changed = locks != e.keys.last_lock_state;
  e.keys.last_lock_state = locks;
  if (e.control.IdleHook)
    e.control.IdleHook(changed ? std::uint16_t{1} : std::uint16_t{shift},
                       static_cast<std::uint16_t>(locks));
  return e.keys.held_scan_code != kNoScanCode || keyboard.KeyPending();
}

// The resize hook when the screen's size is not the one the editor fitted itself to.

}  // namespace

void FollowResize(Engine& e) {
  const Screen& screen = e.machine->screen;
  if (e.resize_hook &&
      (screen.columns() != e.display.fitted_columns || screen.rows() != e.display.fitted_rows))
    e.resize_hook(e);
}

void WaitForKey(Engine& e) {
  Keyboard& keyboard = e.machine->keyboard;
  for (;;) {
    FollowResize(e);
    if (keyboard.WaitPendingOrResize()) return;
  }
}

void ResetKeyInput(Engine& e) {
  e.keys.held_scan_code = kNoScanCode;
  e.keys.last_lock_state = -1;
}

void ResetKeySequence(Engine& e) { e.keys.key_count = 0; }

bool KeyPending(Engine& e) {
  if (e.control.KeyQueue && e.control.KeyQueue[0] != '\0') return true;
  return PollConsole(e);
}

std::uint8_t ReadConsoleKey(Engine& e) {
  if (e.control.IdleHook) {
    while (!PollConsole(e)) FollowResize(e);
  } else if (e.keys.held_scan_code == kNoScanCode) {
    WaitForKey(e);
  }
  e.keys.key_pasted = false;
  if (e.keys.held_scan_code != kNoScanCode) {
    const auto scan = static_cast<std::uint8_t>(e.keys.held_scan_code);
    e.keys.held_scan_code = kNoScanCode;
    return scan;
  }
  const std::uint16_t word = e.machine->keyboard.ReadKey();
  e.keys.key_pasted = e.machine->keyboard.last_key_pasted();
  if (word == 0x0000) return kCtrlBreakByte;
  if (IsExtendedKey(word)) {
    e.keys.held_scan_code = KeyScan(word);
    return 0x00;
  }
  return KeyChar(word);
}

std::uint8_t NextKey(Engine& e) {
  char* queue = e.control.KeyQueue;
  if (queue && queue[0] != '\0') {
    e.keys.key_pasted = false;
    const auto key = static_cast<std::uint8_t>(queue[0]);
    const std::size_t rest = strnlen(queue + 1, kKeyQueueSize - 1);
    std::memmove(queue, queue + 1, rest);
    queue[rest] = '\0';
    return key;
  }
  return ReadConsoleKey(e);
}

}  // namespace corvane
