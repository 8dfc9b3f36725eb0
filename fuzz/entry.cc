// The libFuzzer entry of one fuzz case, chosen by CORVANE_FUZZ_CASE at compile time. A broken
// invariant is reported and ends the run, as a crash would.
#include <cstdio>
#include <cstdlib>

#include "fuzz/cases.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string error = corvane::fuzz::CORVANE_FUZZ_CASE(data, size);
  if (!error.empty()) {
    std::fprintf(stderr, "invariant broken: %s\n", error.c_str());
    std::abort();
  }
  return 0;
}
