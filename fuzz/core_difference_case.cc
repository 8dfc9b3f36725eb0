// Random instructions whose results are defined, built from the input, run on both CPU cores:
// the return code, how the program ended, the registers at its end (the flags left undefined
// masked), its memory image and data, the screen and the files must be the same.
#include <string>
#include <vector>

#include "dos/core_comparison.h"
#include "fuzz/cases.h"
#include "fuzz/sandbox.h"

namespace corvane::fuzz {

namespace {

// A bound for programs that loop for long (both cores stop them, each at its own point).
constexpr std::uint64_t kInstructionLimit = 1'000'000;

testing::CoreOutcome RunOn(dos::CpuKind kind, const std::vector<std::uint8_t>& code,
                           bool& written) {
  const std::string& dir = FreshSandbox();
  written = WriteHostFile(dir + "/PROG.COM", std::string(code.begin(), code.end()));
  return testing::RunOnCore(kind, dir, "PROG.COM", kInstructionLimit, testing::kDefinedDataOffset,
                            testing::kDefinedDataSize);
}

}  // namespace

std::string CoreDifferenceCase(const std::uint8_t* data, std::size_t size) {
  std::uint16_t undefined = 0;
  const std::vector<std::uint8_t> code = testing::DefinedCode(data, size, undefined);
  bool written = false;
  const testing::CoreOutcome a = RunOn(dos::CpuKind::kX86emu, code, written);
  if (!written) return "cannot write the program";
  const testing::CoreOutcome b = RunOn(dos::CpuKind::kUnicorn, code, written);
  if (a.dos_error != 0 || b.dos_error != 0) return "the program did not start";
  if (a.bounded || b.bounded) return {};
  const std::string difference =
      testing::CoreDifference(a, b, testing::kComparedFlags & ~undefined);
  return difference.empty() ? difference : "the cores differ: " + difference;
}

}  // namespace corvane::fuzz
