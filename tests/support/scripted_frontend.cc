/*
 * Feeds a program under test from one queue of key words and resizes, and moves the fake clock by
 * the waits the program makes. Type and Paste fill the queue. Pump takes from its front when the
 * program waits, while Poll leaves it alone.
 */
#include "support/scripted_frontend.h"

#include <algorithm>
#include <string>

#include "terminal/key_decoder.h"

namespace corvane::testing {

void ScriptedFrontend::Type(std::string_view text) {
  // Unsigned matters: a signed 0xE1 would widen to 0xFFFFFFE1 and set the paste and resize bits.
  for (unsigned char ch : text) keys_.push_back(ch);
}

void ScriptedFrontend::Paste(std::string_view bytes) {
  std::string pending = std::string(bytes) + "\x1b[201~";
  while (!pending.empty()) {
    const DecodedKey key = DecodePasted(pending, kSequenceTimeoutMs);
    if (key.status == DecodedKey::Status::kPasteEnd) break;
    if (key.status == DecodedKey::Status::kKey) keys_.push_back(key.key | kPastedBit);
    // At least one byte goes each turn, so input that decodes to nothing cannot loop forever.
    pending.erase(0, std::max<std::size_t>(key.consumed, 1));
  }
}

void ScriptedFrontend::Pump(Screen& screen, Keyboard& keyboard, int wait_ms) {
  if (on_wait) on_wait(screen, wait_ms);
  if (wait_ms >= 0) {
    clock_.Advance(static_cast<std::uint64_t>(wait_ms));
    if (type_in_timed_waits && !keys_.empty()) {
      if (keys_.front() & kResizeBit)
        screen.FitTerminal(static_cast<int>(keys_.front() >> 8 & 0xFFFF),
                           static_cast<int>(keys_.front() & 0xFF));
      else
        keyboard.Push(static_cast<std::uint16_t>(keys_.front()));
      keys_.pop_front();
    }
    return;
  }
  if (keys_.empty()) throw ScriptExhausted();
  if (keys_.front() & kResizeBit) {
    // For 100 columns and 40 rows the word is 0x1006428: bits 8 to 23 give 100, the low byte 40.
    screen.FitTerminal(static_cast<int>(keys_.front() >> 8 & 0xFFFF),
                       static_cast<int>(keys_.front() & 0xFF));
    keys_.pop_front();
    return;
  }
  // A burst stops before a resize, which then gets a wait of its own.
  do {
    keyboard.Push(static_cast<std::uint16_t>(keys_.front()), (keys_.front() & kPastedBit) != 0);
    keys_.pop_front();
  } while (burst && !keys_.empty() && !(keys_.front() & kResizeBit));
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
