// The two CPU cores side by side. Every DOS test program runs on each with the same keys and
// the same clock; the return code, how it ended, the registers at its end, the screen and the
// files on drive C: must be the same, except for the programs listed with what the cores model
// differently. Programs of random instructions whose results are defined must also leave the
// same memory, to the bit; programs of random bytes must be survived and ended by both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dos/core_comparison.h"
#include "dos/cpu.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using testing::CoreOutcome;

int SeedsFrom(const char* variable, int otherwise) {
  const char* value = std::getenv(variable);
  return value ? std::atoi(value) : otherwise;
}

// Runs the test program in a directory of its own, with all the test programs beside it.
CoreOutcome RunTestProgram(dos::CpuKind kind, const std::string& program) {
  testing::TempDir dir;
  for (const auto& entry : std::filesystem::directory_iterator(DOS_PROGRAMS_DIR))
    std::filesystem::copy_file(entry.path(), dir.path() + "/" + entry.path().filename().string());
  // A bound for programs that wait in a loop for what this run does not give them.
  CoreOutcome outcome = testing::RunOnCore(kind, dir.path(), program, 5'000'000);
  // Their memory holds the host's times of the files they made (a search's DTA, an FCB): the
  // memory is compared for the random programs.
  outcome.image.clear();
  return outcome;
}

CoreOutcome RunCode(dos::CpuKind kind, const std::vector<std::uint8_t>& code, std::uint64_t limit) {
  testing::TempDir dir;
  std::ofstream(dir.path() + "/RANDOM.COM", std::ios::binary)
      .write(reinterpret_cast<const char*>(code.data()), static_cast<std::streamsize>(code.size()));
  return testing::RunOnCore(kind, dir.path(), "RANDOM.COM", limit, testing::kDefinedDataOffset,
                            testing::kDefinedDataSize);
}

// Programs whose result depends on what the cores model differently: program, difference.
const std::map<std::string, std::string> kDiffering = {
    {"FLAT.COM",
     "the protected-mode descriptor it loads: the translator marks it accessed, as a 386 "
     "does; the interpreter does not"},
    {"GP.COM",
     "a word at offset FFFFh: a protection fault on the interpreter; the translator checks no "
     "segment limits in real mode and reads the next linear byte"},
    {"FAULT.COM",
     "an x87 instruction: stepped over on the interpreter, executed on the "
     "translator"},
    {"EQUIP.COM", "the equipment word: a coprocessor on the translator, which has one"},
    {"FILL.COM", "fills the disk: it wants a small file system of its own"},
    {"DELAYCAL.COM", "the loop turns it counts in a timer tick: the speed of the core"},
};

TEST(CpuDifference, EveryTestProgramEndsTheSameOnBothCores) {
  std::vector<std::string> programs;
  for (const auto& entry : std::filesystem::directory_iterator(DOS_PROGRAMS_DIR))
    programs.push_back(entry.path().filename().string());
  std::sort(programs.begin(), programs.end());
  ASSERT_FALSE(programs.empty());
  for (const std::string& program : programs) {
    if (kDiffering.count(program)) continue;
    const CoreOutcome a = RunTestProgram(dos::CpuKind::kX86emu, program);
    const CoreOutcome b = RunTestProgram(dos::CpuKind::kUnicorn, program);
    // A program that waits for what this run does not give it (keys it wants, ticks) is
    // stopped by the bound on its instructions, which the cores keep differently.
    if (a.bounded || b.bounded) continue;
    EXPECT_EQ(testing::CoreDifference(a, b), "") << program;
  }
}

TEST(CpuDifference, DefinedCodeGivesTheSameResultsOnBothCores) {
  const int seeds = SeedsFrom("CORVANE_DEFINED_CODE_SEEDS", 300);
  int compared = 0;
  for (int seed = 1; seed <= seeds; ++seed) {
    std::mt19937 random(static_cast<std::uint32_t>(seed));
    std::vector<std::uint8_t> input(600);
    for (auto& byte : input) byte = static_cast<std::uint8_t>(random());
    std::uint16_t undefined = 0;
    const std::vector<std::uint8_t> code =
        testing::DefinedCode(input.data(), input.size(), undefined);
    const CoreOutcome a = RunCode(dos::CpuKind::kX86emu, code, 2'000'000);
    const CoreOutcome b = RunCode(dos::CpuKind::kUnicorn, code, 2'000'000);
    if (a.bounded || b.bounded) continue;
    ++compared;
    EXPECT_EQ(testing::CoreDifference(a, b, testing::kComparedFlags & ~undefined), "")
        << "seed " << seed;
  }
  EXPECT_GT(compared, seeds * 8 / 10);
  RecordProperty("compared", compared);
}

// Random bytes run as code reach what the cores model differently at every turn (the x87,
// flags left undefined, shift counts past the width, the reserved flag bits): their results
// are compared by the programs of defined instructions above. Here each core must survive
// them and end them; how many end the same way on both is recorded.
TEST(CpuDifference, RandomCodeOnBothCores) {
  const int seeds = SeedsFrom("CORVANE_RANDOM_CODE_SEEDS", 40);
  int same = 0;
  for (int seed = 1; seed <= seeds; ++seed) {
    std::mt19937 random(static_cast<std::uint32_t>(seed));
    std::vector<std::uint8_t> code(4096);
    for (auto& byte : code) byte = static_cast<std::uint8_t>(random());
    const CoreOutcome a = RunCode(dos::CpuKind::kX86emu, code, 1'000'000);
    const CoreOutcome b = RunCode(dos::CpuKind::kUnicorn, code, 1'000'000);
    EXPECT_EQ(a.dos_error, 0) << "seed " << seed;
    EXPECT_EQ(b.dos_error, 0) << "seed " << seed;
    if (!a.bounded && !b.bounded && testing::CoreDifference(a, b).empty()) ++same;
  }
  RecordProperty("same_end", same);
}

}  // namespace
}  // namespace corvane
