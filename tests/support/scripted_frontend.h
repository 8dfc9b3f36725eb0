// A frontend for tests: keys come from a script, time is a FakeClock that moves only when the
// program waits, and every wait can be observed. The scripted user types one key each time the
// program waits for one (so polls see no key until then), or, with burst set, the whole rest
// of the script at once, as a fast typist would. A wait for a key when the script is empty
// throws ScriptExhausted, so a test never hangs.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/frontend.h"
#include "platform/keyboard.h"
#include "platform/scan_codes.h"
#include "platform/screen.h"

namespace corvane::testing {

struct ScriptExhausted : std::runtime_error {
  ScriptExhausted() : std::runtime_error("the key script ran out while the program waited") {}
};

class ScriptedFrontend final : public Frontend {
 public:
  explicit ScriptedFrontend(FakeClock& clock) : clock_(clock) {}

  // Queues key words.
  void Keys(std::initializer_list<std::uint16_t> keys) {
    keys_.insert(keys_.end(), keys.begin(), keys.end());
  }
  // Queues the characters of text as key words (scan code 0, as a terminal would deliver).
  void Type(std::string_view text);
  // Queues the bytes of a bracketed paste (without its marks) as the terminal delivers them:
  // pasted key words, decoded as the live terminal decodes them.
  void Paste(std::string_view bytes);
  // Queues a resize of the terminal to columns x rows: the wait for a key that finds it gives
  // the screen that size (within its limits) and returns without a key, as the live terminal
  // does.
  void Resize(int columns, int rows) {
    keys_.push_back(kResizeBit | static_cast<std::uint32_t>(columns) << 8 |
                    static_cast<std::uint32_t>(rows));
  }
  std::size_t pending() const { return keys_.size(); }

  // Called at each wait with the screen as drawn then and the wait in ms (-1: for a key).
  std::function<void(const Screen&, int wait_ms)> on_wait;

  // Type-ahead: each wait for a key delivers every key left in the script.
  bool burst = false;
  // Each timed wait delivers the next key as well, as a user typing to a child program does
  // (its run loop waits with timed waits, never for a key).
  bool type_in_timed_waits = false;
  // Counts the polls of the program (KeyPending without a key buffered).
  std::size_t polls = 0;
  // What FrameDue answers: with false the program may leave drawing for later.
  bool frame_due = true;
  bool FrameDue() override { return frame_due; }

  void Pump(Screen& screen, Keyboard& keyboard, int wait_ms) override;
  void Poll(Screen& screen, Keyboard& keyboard) override;

 private:
  FakeClock& clock_;
  static constexpr std::uint32_t kPastedBit = 0x10000, kResizeBit = 0x1000000;
  std::deque<std::uint32_t> keys_;  // key words, with kPastedBit for a pasted key
};

// Key words of the BIOS for tests.
namespace keys {
constexpr std::uint16_t kEnter = KeyWord(scan::kEnter, 0x0D),
                        kEscape = KeyWord(scan::kEscape, 0x1B);
constexpr std::uint16_t kBackspace = KeyWord(scan::kBackspace, 0x08),
                        kTab = KeyWord(scan::kTab, 0x09);
constexpr std::uint16_t kLeft = KeyWord(scan::kLeft), kRight = KeyWord(scan::kRight);
constexpr std::uint16_t kUp = KeyWord(scan::kUp), kDown = KeyWord(scan::kDown);
constexpr std::uint16_t kHome = KeyWord(scan::kHome), kEnd = KeyWord(scan::kEnd);
constexpr std::uint16_t kIns = KeyWord(scan::kIns), kDel = KeyWord(scan::kDel);
constexpr std::uint16_t F(int n) { return KeyWord(scan::F(n)); }
constexpr std::uint16_t Ctrl(char letter) { return static_cast<std::uint16_t>(letter - 'A' + 1); }
}  // namespace keys

// Text of row (0-based) of the screen, trailing blanks kept.
std::string RowText(const Screen& screen, int row);

}  // namespace corvane::testing
