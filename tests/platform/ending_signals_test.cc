// Holds of the ending signals: nested holds and a let-through inside them leave the signal mask
// as the outermost hold found it.
#include "platform/ending_signals.h"

#include <gtest/gtest.h>
#include <pthread.h>

namespace corvane {
namespace {

bool Held(int signal) {
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, signal) == 1;
}

TEST(EndingSignalsTest, NestedHoldsAndLetThroughKeepTheMaskRight) {
  ASSERT_FALSE(Held(SIGHUP));
  {
    HoldEndingSignals outer;
    EXPECT_TRUE(Held(SIGHUP));
    {
      HoldEndingSignals inner;
      EXPECT_TRUE(Held(SIGTERM));
    }
    EXPECT_TRUE(Held(SIGHUP)) << "an inner hold's end keeps the outer one";
    {
      LetEndingSignalsThrough waiting;
      EXPECT_FALSE(Held(SIGHUP));
      {
        HoldEndingSignals change;  // work done while a message waits holds them again
        EXPECT_TRUE(Held(SIGHUP));
      }
      EXPECT_FALSE(Held(SIGHUP));
    }
    EXPECT_TRUE(Held(SIGHUP)) << "the hold is in force again after the wait";
  }
  EXPECT_FALSE(Held(SIGHUP));
  EXPECT_FALSE(Held(SIGQUIT));
}

}  // namespace
}  // namespace corvane
