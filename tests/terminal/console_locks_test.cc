// Tests of the lock states: the console's keyboard flags as BIOS bits, terminals that cannot
// report them, and a keyboard that takes its lock bits from a source while keeping Insert.
#include "terminal/console_locks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/kd.h>
#include <pty.h>
#include <unistd.h>

#include "support/machine_fixture.h"

namespace corvane {
namespace {

TEST(ConsoleLocksTest, ConsoleFlagsBecomeTheBiosLockBits) {
  struct Case {
    unsigned flags;
    std::uint8_t bits;
  };
  const Case cases[] = {
      {0, 0},
      {K_SCROLLLOCK, Keyboard::kScrollLock},
      {K_NUMLOCK, Keyboard::kNumLock},
      {K_CAPSLOCK, Keyboard::kCapsLock},
      {K_SCROLLLOCK | K_NUMLOCK | K_CAPSLOCK, 0x70},
  };
  for (const Case& c : cases) EXPECT_EQ(LockBitsOfConsoleFlags(c.flags), c.bits) << c.flags;
}

TEST(ConsoleLocksTest, APseudoTerminalOrAPipeCannotReportThem) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(ReadConsoleLocks(slave), std::nullopt);
  close(master);
  close(slave);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  EXPECT_EQ(ReadConsoleLocks(pipe_fds[0]), std::nullopt);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

class KeyboardLocksTest : public testing::MachineTest {};

std::uint8_t NumAndCaps(void* calls) {
  ++*static_cast<int*>(calls);
  return 0xFF;  // only the lock bits are taken
}

TEST_F(KeyboardLocksTest, ALockSourceGivesTheLockBitsAndInsertStaysTheKeyboards) {
  machine.keyboard.set_shift_state(0x03);
  int calls = 0;
  machine.keyboard.set_lock_source(&NumAndCaps, &calls);
  EXPECT_EQ(machine.keyboard.shift_state(), 0x73);
  machine.keyboard.Push(testing::keys::kIns);
  EXPECT_EQ(machine.keyboard.shift_state(), 0xF3);
  EXPECT_EQ(calls, 2);
  machine.keyboard.set_lock_source(nullptr, nullptr);
  EXPECT_EQ(machine.keyboard.shift_state(), 0x83);
}

}  // namespace
}  // namespace corvane
