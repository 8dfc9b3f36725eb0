// Holding back the signals that end the program (hang-up, termination, interrupt, quit) while
// a piece of work must not be interrupted halfway: their handlers save the text, and must see
// it whole. A held signal is delivered when the outermost hold ends. Crash signals are never
// held: they cannot wait.
#pragma once

#include <signal.h>

#include <array>

namespace corvane {

// The signals whose handlers end the program after saving what they can.
inline constexpr std::array<int, 4> kEndingSignals = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

// Holds the ending signals for the life of the object. Holds nest: the outermost puts back the
// signal mask it found; the inner ones cost nothing.
class HoldEndingSignals {
 public:
  HoldEndingSignals();
  ~HoldEndingSignals();
  HoldEndingSignals(const HoldEndingSignals&) = delete;
  HoldEndingSignals& operator=(const HoldEndingSignals&) = delete;

 private:
  sigset_t previous_;
};

// Lets the ending signals through for the life of the object, inside a hold, where the work is
// at a point where it may be interrupted (waiting for a key); the hold is in force again after.
class LetEndingSignalsThrough {
 public:
  LetEndingSignalsThrough();
  ~LetEndingSignalsThrough();
  LetEndingSignalsThrough(const LetEndingSignalsThrough&) = delete;
  LetEndingSignalsThrough& operator=(const LetEndingSignalsThrough&) = delete;

 private:
  sigset_t previous_;
  int depth_;  // the holds in force around it
};

}  // namespace corvane
