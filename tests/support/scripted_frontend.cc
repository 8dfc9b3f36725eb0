#include "support/scripted_frontend.h"

namespace corvane::testing {

void ScriptedFrontend::Type(std::string_view text) {
  for (unsigned char ch : text) keys_.push_back(ch);
}

void ScriptedFrontend::Pump(Screen& screen, Keyboard& keyboard, int wait_ms) {
  if (on_wait) on_wait(screen, wait_ms);
  if (wait_ms >= 0) {
    clock_.Advance(static_cast<std::uint64_t>(wait_ms));
    if (type_in_timed_waits && !keys_.empty()) {
      keyboard.Push(keys_.front());
      keys_.pop_front();
    }
    return;
  }
  if (keys_.empty()) throw ScriptExhausted();
  do {
    keyboard.Push(keys_.front());
    keys_.pop_front();
  } while (burst && !keys_.empty());
}

void ScriptedFrontend::Poll(Screen&, Keyboard&) {
  ++polls;
  clock_.Advance(1);
}

std::string RowText(const Screen& screen, int row) {
  std::string text;
  for (int column = 0; column < screen.columns(); ++column)
    text.push_back(static_cast<char>(screen.cell(row, column).ch));
  return text;
}

}  // namespace corvane::testing
