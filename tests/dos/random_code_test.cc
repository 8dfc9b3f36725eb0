// Arbitrary bytes run as a program: whatever they do, the host process survives, the program
// ends (a fault, Ctrl-C or a bound on its instructions), and the machine runs the next program
// as before. Each seed is a different program; the seed of a failure is in the message.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "dos/dos_machine.h"
#include "dos/pc.h"
#include "support/scripted_frontend.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

// Time runs on with each poll; a program waiting for a key gets Ctrl-C.
class BreakingFrontend final : public Frontend {
 public:
  explicit BreakingFrontend(FakeClock& clock) : clock_(clock) {}
  void Pump(Screen&, Keyboard& keyboard, int wait_ms) override {
    clock_.Advance(wait_ms < 0 ? 50 : static_cast<std::uint64_t>(wait_ms) + 1);
    if (wait_ms < 0) keyboard.Push(0x2E03);
  }
  void Poll(Screen&, Keyboard&) override { clock_.Advance(5); }

 private:
  FakeClock& clock_;
};

TEST(RandomCode, NeverBreaksTheHostOrTheNextProgram) {
  testing::TempDir dir;
  FakeClock clock;
  BreakingFrontend frontend(clock);
  DosFiles files(dir.path(), "/");
  Machine machine(frontend, clock, files);
  std::vector<InterruptVector> before;
  for (int n = 0; n < 256; ++n) before.push_back(machine.vectors.Get(static_cast<std::uint8_t>(n)));
  std::filesystem::copy_file(std::string(DOS_PROGRAMS_DIR) + "/TABLES.COM",
                             dir.path() + "/TABLES.COM");

  const int seeds = std::getenv("CORVANE_RANDOM_CODE_SEEDS")
                        ? std::atoi(std::getenv("CORVANE_RANDOM_CODE_SEEDS"))
                        : 100;
  for (int seed = 1; seed <= seeds; ++seed) {
    std::mt19937 random(static_cast<std::uint32_t>(seed));
    std::string code(4096, '\0');
    for (char& byte : code) byte = static_cast<char>(random());
    std::ofstream(dir.path() + "/RANDOM.COM", std::ios::binary) << code;
    {
      dos::Pc pc(machine);
      pc.instruction_limit = 1'000'000;
      pc.Run("C:\\RANDOM.COM", "");
    }
    for (int n = 0; n < 256; ++n)
      ASSERT_EQ(machine.vectors.Get(static_cast<std::uint8_t>(n)), before[n])
          << "seed " << seed << " vector " << n;
    if (seed % 50 == 0 || seed == seeds) {
      machine.screen.set_video_mode(Screen::kColourMode);
      ASSERT_EQ(RunDosProgram(machine, "C:\\TABLES.COM", "").return_code, 0) << "seed " << seed;
    }
  }
}

}  // namespace
}  // namespace corvane
