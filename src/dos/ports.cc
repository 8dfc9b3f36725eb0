/*
 * Answers single-byte port reads and writes from a few latches and the screen's own cursor state.
 * Cursor registers go straight to the screen, so no copy can fall out of step. Timer and gate
 * writes both end in UpdateSpeaker, which works out the tone from the latched values and calls the
 * speaker only when the frequency changes.
 */
#include "dos/ports.h"

#include "platform/machine.h"

namespace corvane::dos {

namespace {
constexpr std::uint32_t kPitHz = 1193182;
}

Ports::~Ports() {
  // A tone still sounding would otherwise outlast the object that tracks it.
  if (tone_hz_ != 0) machine_.speaker().StopTone();
}

std::uint8_t Ports::In(std::uint16_t port, bool& served) {
  const Screen& screen = machine_.screen;
  served = true;
  switch (port) {
    case 0x3DA:
    case 0x3BA:
      // Display enable (bit 0) and vertical retrace (bit 3) change with every read.
      ++status_reads_;
      return (status_reads_ & 1) ? 0x09 : 0x00;
    case 0x3D4:
    case 0x3B4:
      return crtc_index_;
    case 0x3D5:
    case 0x3B5: {
      // The cursor registers hold a cell index counted row by row, read back as a high and a low
      // byte.
      const int position = screen.cursor_row() * Screen::kColumns + screen.cursor_column();
      switch (crtc_index_) {
        case 0x0A:
          return screen.cursor_start();
        case 0x0B:
          return screen.cursor_end();
        case 0x0E:
          return static_cast<std::uint8_t>(position >> 8);
        case 0x0F:
          return static_cast<std::uint8_t>(position);
        default:
          return 0;
      }
    }
    case 0x61:
      return port61_;
    case 0x20:
    case 0x21:
    case 0x43:
      return 0;
    case 0x42:
      return static_cast<std::uint8_t>(pit_divisor_);
    default:
      served = false;
      return 0xFF;
  }
}

void Ports::Out(std::uint16_t port, std::uint8_t value, bool& served) {
  Screen& screen = machine_.screen;
  served = true;
  switch (port) {
    case 0x3D4:
    case 0x3B4:
      crtc_index_ = value;
      return;
    case 0x3D5:
    case 0x3B5: {
      int position = screen.cursor_row() * Screen::kColumns + screen.cursor_column();
      switch (crtc_index_) {
        case 0x0A:
          screen.SetCursorShape(value, screen.cursor_end());
          return;
        case 0x0B:
          screen.SetCursorShape(screen.cursor_start(), value);
          return;
        case 0x0E:
          // Each write replaces one half and keeps the other: index 0105h with 02h written here
          // becomes 0205h.
          position = (position & 0xFF) | (value << 8);
          break;
        case 0x0F:
          position = (position & 0xFF00) | value;
          break;
        default:
          return;
      }
      // An index past the last cell leaves the cursor where it was.
      if (position < Screen::kColumns * Screen::kRows)
        screen.SetCursor(position / Screen::kColumns, position % Screen::kColumns);
      return;
    }
    case 0x43:
      // Channel 2 in lobyte/hibyte access: the next two writes to 42h are the divisor.
      if ((value & 0xC0) == 0x80) {
        pit_mode_ = value;
        // A new control word drops a half-written divisor, so the next byte counts as the low one.
        pit_high_next_ = false;
      }
      return;
    case 0x42:
      if ((pit_mode_ & 0x30) == 0x30) {
        if (!pit_high_next_) {
          pit_low_ = value;
          pit_high_next_ = true;
          // Returning before UpdateSpeaker keeps a half-written divisor from being heard.
          return;
        }
        pit_high_next_ = false;
        // The bytes A9h then 04h give 04A9h, or 1193, which sounds at 1000 Hz.
        pit_divisor_ = static_cast<std::uint16_t>(pit_low_ | (value << 8));
      } else {
        pit_divisor_ = value;
      }
      UpdateSpeaker();
      return;
    case 0x61:
      port61_ = value;
      UpdateSpeaker();
      return;
    case 0x20:
    case 0x21:
    case 0x40:
    case 0x41:
      return;
    default:
      served = false;
      return;
  }
}

void Ports::UpdateSpeaker() {
  // The speaker sounds the timer's square wave when the gate (bit 0) and the data bit (bit 1)
  // of port 61h are both set.
  std::uint32_t hz = 0;
  // A divisor of 0 counts as 65536, as on the real timer, which gives 18 Hz and avoids dividing by
  // zero.
  if ((port61_ & 3) == 3) hz = kPitHz / (pit_divisor_ == 0 ? 65536u : pit_divisor_);
  if (hz == tone_hz_) return;
  tone_hz_ = hz;
  if (hz == 0)
    machine_.speaker().StopTone();
  else
    machine_.speaker().StartTone(hz);
}

}  // namespace corvane::dos
