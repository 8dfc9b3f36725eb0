/*
 * Nothing ticks here: a channel stores its count and the clock at which it was loaded, and its
 * value, output level and edges are computed from the time passed in. A control word written
 * through Out stops the channel, and the completed count starts it again from that moment.
 * TakeChannel0Edges remembers how many edges since the load were handed out, and NextChannel0Edge
 * builds on that number. Callers must pass times that do not run backwards.
 */
#include "dos/pit.h"

namespace corvane::dos {

// Channel 0 keeps its field defaults: mode 3, count 0 (65536 clocks), running from clock 0.
ProgrammableTimer::ProgrammableTimer() {
  // As the BIOS leaves it: channel 0 a square wave of 65536 clocks (18.2 Hz), channel 1 the
  // memory refresh, channel 2 for the speaker, its count not yet given.
  channels_[1].mode = 2;
  channels_[1].count = 18;
  channels_[2].counting = false;
}

std::uint16_t ProgrammableTimer::Channel::Value(std::uint64_t now) const {
  if (!counting) return count;
  const std::uint64_t elapsed = now - start;
  const std::uint32_t period = Period();
  switch (mode) {
    case 2:
      // With a period of 18, the load reads 18, 17 clocks later reads 1, and the next clock reads
      // 18 again.
      return static_cast<std::uint16_t>(period - elapsed % period);
    case 3: {
      // Counts down by two, twice a period.
      const std::uint64_t half = period / 2 ? period / 2 : 1;
      // A period of 100 reads 100 at the load, 2 after 49 clocks and 100 again after 50. The mask
      // keeps the value even for odd periods.
      return static_cast<std::uint16_t>((period - 2 * (elapsed % half)) & 0xFFFE);
    }
    default:  // 0, 1, 4, 5: once down and on through zero
      // The cast wraps below zero: period 10 after 12 clocks reads 65534.
      return static_cast<std::uint16_t>(period - elapsed);
  }
}

bool ProgrammableTimer::Channel::Out(std::uint64_t now) const {
  if (!counting) return mode != 0;
  const std::uint64_t elapsed = now - start;
  const std::uint32_t period = Period();
  switch (mode) {
    case 2:
      return elapsed % period != period - 1;
    case 3:
      // An odd period is high one clock longer than low: 5 gives 3 high, 2 low.
      return elapsed % period < (period + 1) / 2;
    case 0:
    case 1:
      return elapsed >= period;
    default:
      return elapsed != period;
  }
}

std::uint64_t ProgrammableTimer::Channel::EdgesBy(std::uint64_t now) const {
  // The second test keeps the unsigned subtraction below from wrapping.
  if (!counting || now < start) return 0;
  const std::uint64_t elapsed = now - start;
  switch (mode) {
    case 2:
    case 3:
      return elapsed / Period();
    case 0:
      return elapsed >= Period() ? 1 : 0;
    default:
      return 0;
  }
}

std::uint64_t ProgrammableTimer::TakeChannel0Edges(std::uint64_t now) {
  Channel& c = channels_[0];
  const std::uint64_t edges = c.EdgesBy(now);
  if (edges <= c.edges_taken) return 0;
  // A late call gets several edges at once: with period 1000 and 2 already taken, 5100 clocks
  // after the load returns 3.
  const std::uint64_t fresh = edges - c.edges_taken;
  c.edges_taken = edges;
  return fresh;
}

std::uint64_t ProgrammableTimer::NextChannel0Edge() const {
  const Channel& c = channels_[0];
  if (!c.counting) return ~0ull;
  switch (c.mode) {
    case 2:
    case 3:
      // Counted from edges taken, not from the present, so the result lies in the past while a due
      // edge is untaken.
      return c.start + (c.edges_taken + 1) * c.Period();
    case 0:
      return c.edges_taken ? ~0ull : c.start + c.Period();
    default:
      return ~0ull;
  }
}

bool ProgrammableTimer::Output(int channel, std::uint64_t now) const {
  return channels_[channel].Out(now);
}

std::uint8_t ProgrammableTimer::In(std::uint16_t port, std::uint64_t now) {
  if (port == 0x43) return 0xFF;  // the control register reads nothing
  Channel& c = channels_[port & 3];
  // A latched status is read before a latched count, whichever was latched first.
  if (c.status_latched) {
    c.status_latched = false;
    return c.status;
  }
  std::uint16_t value = 0;
  if (c.latched) {
    value = c.latch;
  } else {
    value = c.Value(now);
  }
  auto done = [&c] { c.latched = false; };
  switch (c.access) {
    case 1:
      done();
      return static_cast<std::uint8_t>(value);
    case 2:
      done();
      return static_cast<std::uint8_t>(value >> 8);
    default:
      // Latched and live reads keep separate low/high turns. A latch of 0x1234 gives 0x34, then
      // 0x12 and is released; live halves are each computed at their own read.
      if (c.latched ? !c.latch_high : !c.read_high) {
        if (c.latched)
          c.latch_high = true;
        else
          c.read_high = true;
        return static_cast<std::uint8_t>(value);
      }
      if (c.latched) {
        c.latch_high = false;
        done();
      } else {
        c.read_high = false;
      }
      return static_cast<std::uint8_t>(value >> 8);
  }
}

void ProgrammableTimer::Out(std::uint16_t port, std::uint8_t value, std::uint64_t now) {
  if (port == 0x43) {
    const int select = value >> 6;
    if (select == 3) {  // read-back: bits 1-3 the channels, bit 5 clear latches counts, bit 4
                        // clear statuses
      for (int i = 0; i < 3; ++i) {
        if (!(value & (2 << i))) continue;
        Channel& c = channels_[i];
        // A count or status still latched is not replaced until it has been read.
        if (!(value & 0x20) && !c.latched) {
          c.latched = true;
          c.latch = c.Value(now);
          c.latch_high = false;
        }
        if (!(value & 0x10) && !c.status_latched) {
          c.status_latched = true;
          c.status = static_cast<std::uint8_t>((c.Out(now) ? 0x80 : 0) | (c.access << 4) |
                                               (c.mode << 1) | (c.bcd ? 1 : 0));
        }
      }
      return;
    }
    Channel& c = channels_[select];
    const int access = (value >> 4) & 3;
    // This has to return before the fields below are set: latching leaves mode, count and byte
    // order as they were.
    if (access == 0) {  // counter latch
      if (!c.latched) {
        c.latched = true;
        c.latch = c.Value(now);
        c.latch_high = false;
      }
      return;
    }
    c.access = static_cast<std::uint8_t>(access);
    c.mode = static_cast<std::uint8_t>((value >> 1) & 7);
    if (c.mode > 5) c.mode = static_cast<std::uint8_t>(c.mode - 4);  // 6 and 7 are 2 and 3
    c.bcd = value & 1;
    c.write_high = false;
    c.read_high = false;
    c.latched = false;
    c.counting = false;  // until the count is written
    return;
  }
  Channel& c = channels_[port & 3];
  switch (c.access) {
    case 1:
      c.count = value;
      break;
    case 2:
      c.count = static_cast<std::uint16_t>(value << 8);
      break;
    default:
      if (!c.write_high) {
        // The low byte waits here and the count in use stays untouched until the high byte
        // completes it: 0x9C then 0x2E gives 0x2E9C, 11932 clocks.
        c.low_written = value;
        c.write_high = true;
        return;
      }
      c.write_high = false;
      c.count = static_cast<std::uint16_t>(c.low_written | (value << 8));
  }
  c.counting = true;
  // The start and the edges taken are reset together, since edges are counted from the load; edges
  // of the old count not yet taken are dropped.
  c.start = now;
  c.edges_taken = 0;
}

}  // namespace corvane::dos
