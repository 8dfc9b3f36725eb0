// The signal mask of the calling thread: the ending signals added or taken away, and put back.
// Only the outermost hold changes the mask, so holds nested in a long run of work (a replace-all
// holds across all its matches) cost no system call.
#include "platform/ending_signals.h"

#include <pthread.h>

namespace corvane {

namespace {

// The holds in force on this thread, counted since the mask last let the signals through.
thread_local int t_hold_depth = 0;

sigset_t EndingSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kEndingSignals) sigaddset(&set, signal);
  return set;
}

}  // namespace

HoldEndingSignals::HoldEndingSignals() {
  if (t_hold_depth++ > 0) return;
  const sigset_t set = EndingSet();
  pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

HoldEndingSignals::~HoldEndingSignals() {
  if (--t_hold_depth > 0) return;
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

LetEndingSignalsThrough::LetEndingSignalsThrough() : depth_(t_hold_depth) {
  t_hold_depth = 0;
  const sigset_t set = EndingSet();
  pthread_sigmask(SIG_UNBLOCK, &set, &previous_);
}

LetEndingSignalsThrough::~LetEndingSignalsThrough() {
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  t_hold_depth = depth_;
}

}  // namespace corvane
