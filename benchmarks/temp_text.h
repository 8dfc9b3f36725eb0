// A temporary directory holding text.bas for a benchmark, removed at the end.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace corvane {

class TempText {
 public:
  explicit TempText(const std::string& text) {
    char pattern[] = "/tmp/corvane-bench-XXXXXX";
    dir_ = mkdtemp(pattern);
    std::ofstream(dir_ + "/text.bas", std::ios::binary) << text;
  }
  ~TempText() { std::filesystem::remove_all(dir_); }
  TempText(const TempText&) = delete;
  TempText& operator=(const TempText&) = delete;
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

}  // namespace corvane
