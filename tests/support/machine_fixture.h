// A machine for tests: a temporary directory as drive C:, a fake clock and scripted keys.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/dos_files.h"
#include "platform/machine.h"
#include "support/scripted_frontend.h"
#include "support/temp_dir.h"

namespace corvane::testing {

class MachineTest : public ::testing::Test {
 protected:
  explicit MachineTest(std::size_t heap_limit = Heap::kDefaultLimit)
      : frontend(clock), files(dir.path(), "/"), machine(frontend, clock, files, heap_limit) {}

  TempDir dir;
  FakeClock clock;
  ScriptedFrontend frontend;
  DosFiles files;
  Machine machine;
};

}  // namespace corvane::testing
