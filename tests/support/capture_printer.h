// A printer for tests: keeps every byte written to it and every job it ended.
#pragma once

#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "platform/printer.h"

namespace corvane::testing {

class CapturePrinter final : public Printer {
 public:
  std::uint16_t Write(const void* bytes, std::uint32_t count, std::uint32_t& done) override {
    current.append(static_cast<const char*>(bytes), count);
    ++writes;
    done = count;
    return dos::kOk;
  }
  std::uint16_t EndJob() override {
    jobs.push_back(current);
    current.clear();
    return dos::kOk;
  }

  std::vector<std::string> jobs;  // the jobs ended so far
  std::string current;            // the bytes of the job not yet ended
  int writes = 0;
};

}  // namespace corvane::testing
