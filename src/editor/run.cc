// The editing turn. For now the turn only waits for an exit key: the text is kept as loaded.
#include "editor/run.h"

#include <cstring>

#include "editor/engine.h"
#include "platform/machine.h"

namespace corvane {

namespace {

constexpr std::uint8_t kCtrlK = 0x0B, kCtrlD = 0x04;

// Index of the table entry equal to the typed sequence; -2 when none matches but one may
// still (the sequence is a prefix); -3 when none can.
int MatchExitKey(const std::uint8_t* table, const std::uint8_t* typed, int count) {
  bool prefix = false;
  int index = 0;
  for (const std::uint8_t* entry = table; entry && *entry != 0; entry += 1 + *entry, ++index) {
    const int length = *entry;
    if (count <= length && std::memcmp(entry + 1, typed, static_cast<std::size_t>(count)) == 0) {
      if (count == length) return index;
      prefix = true;
    }
  }
  return prefix ? -2 : -3;
}

}  // namespace

EditorExitCode RunEditor(EditorControl& control, std::string_view keys) {
  EngineEntry entry(control);
  EditorControl& shared = entry.engine().control;
  Machine& machine = *entry.engine().machine;
  if (!keys.empty()) std::memcpy(shared.KeyQueue, keys.data(), std::min<std::size_t>(keys.size(), 255));

  std::uint8_t typed[3] = {};
  int count = 0;
  EditorExitCode code = -1;
  for (;;) {
    const std::uint16_t key = machine.keyboard.ReadKey();
    const std::uint8_t ch = static_cast<std::uint8_t>(key & 0xFF);
    if (ch == 0 || ch == 0xE0) {
      typed[count++] = 0;
      typed[count++] = static_cast<std::uint8_t>(key >> 8);
    } else {
      typed[count++] = ch;
    }
    if (count == 2 && typed[0] == kCtrlK && typed[1] == kCtrlD) break;
    const int match = MatchExitKey(shared.ExitKeys, typed, count);
    if (match >= 0) {
      code = static_cast<EditorExitCode>(match);
      break;
    }
    if (match == -3 && !(count == 1 && typed[0] == kCtrlK)) count = 0;
    if (count >= 2) count = 0;
  }
  Engine& engine = entry.engine();
  engine.text[engine.text_end] = 0x1A;
  shared.CursorOffset = static_cast<std::uint16_t>(std::min<TextPos>(shared.CursorOffset, engine.text_end));
  return code;
}

}  // namespace corvane
