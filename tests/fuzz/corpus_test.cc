// Every seed and every regression input of the fuzz programs, replayed through its case: the
// invariants the fuzzers check hold for each of them in every build.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/cases.h"

namespace corvane::fuzz {
namespace {

using Case = std::string (*)(const std::uint8_t*, std::size_t);

struct Target {
  const char* name;
  Case run;
};

constexpr Target kTargets[] = {
    {"key_decoder", KeyDecoderCase},
    {"text_file", TextFileCase},
    {"edit_loop", EditLoopCase},
    {"service_frame", ServiceFrameCase},
    {"image_file", ImageFileCase},
    {"dos_machine", DosMachineCase},
    {"core_difference", CoreDifferenceCase},
};

TEST(FuzzCorpusTest, EverySeedAndRegressionKeepsTheInvariants) {
  const std::filesystem::path root = CORVANE_FUZZ_DIR;
  for (const Target& target : kTargets) {
    int inputs = 0;
    for (const char* kind : {"corpus", "regressions"}) {
      const std::filesystem::path dir = root / kind / target.name;
      if (!std::filesystem::is_directory(dir)) continue;
      for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
        EXPECT_EQ(target.run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "")
            << entry.path();
        ++inputs;
      }
    }
    EXPECT_GT(inputs, 0) << "no seeds for " << target.name;
  }
}

}  // namespace
}  // namespace corvane::fuzz
