// The signal mask of the calling thread: the ending signals added or taken away, and put back.
#include "platform/ending_signals.h"

#include <pthread.h>

namespace corvane {

namespace {

sigset_t EndingSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kEndingSignals) sigaddset(&set, signal);
  return set;
}

}  // namespace

HoldEndingSignals::HoldEndingSignals() {
  const sigset_t set = EndingSet();
  pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

HoldEndingSignals::~HoldEndingSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

LetEndingSignalsThrough::LetEndingSignalsThrough() {
  const sigset_t set = EndingSet();
  pthread_sigmask(SIG_UNBLOCK, &set, &previous_);
}

LetEndingSignalsThrough::~LetEndingSignalsThrough() {
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace corvane
