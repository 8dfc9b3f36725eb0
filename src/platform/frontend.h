// What the machine runs against: the live terminal, or a test script. The frontend draws the
// screen and delivers key words; the keyboard and pauses call it whenever the program waits.
#pragma once

namespace corvane {

class Screen;
class Keyboard;

class Frontend {
 public:
  virtual ~Frontend() = default;
  // Draws the screen when it changed, then moves the keys that arrived into the keyboard.
  // wait_ms < 0 waits until at least one key arrived or the screen's size changed (the
  // terminal was resized); otherwise waits at most wait_ms.
  virtual void Pump(Screen& screen, Keyboard& keyboard, int wait_ms) = 0;
  // Called while the program polls for keys without waiting; draws at most every 16 ms.
  virtual void Poll(Screen& screen, Keyboard& keyboard) { Pump(screen, keyboard, 0); }
  // Whether a frame would be shown now. A long run of changes that nothing reads between
  // frames (a replace-all without questions) may leave the drawing for when one is due.
  virtual bool FrameDue() { return true; }
};

}  // namespace corvane
