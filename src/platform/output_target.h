// Host files that settings name for output to be appended to (CORVANE_PRINTER,
// CORVANE_DOS_TRACE): opened without ever waiting (a FIFO that no one reads, a device waiting
// for its line), and checked at start-up, so that an unusable one is refused with its reason
// instead of taking the output nowhere.
#pragma once

#include <signal.h>

#include <optional>
#include <string>
#include <vector>

namespace corvane {

// Holds SIGPIPE back on this thread while it lives, and drops the one a write to a FIFO whose
// reader has gone raised meanwhile: the write fails with EPIPE instead of ending the program.
class ScopedPipeSignalHold {
 public:
  ScopedPipeSignalHold();
  ~ScopedPipeSignalHold();
  ScopedPipeSignalHold(const ScopedPipeSignalHold&) = delete;
  ScopedPipeSignalHold& operator=(const ScopedPipeSignalHold&) = delete;

 private:
  sigset_t old_mask_;
  bool was_pending_ = false;  // one was pending before: it is not ours to drop
};

// Opens path for appending, creating it (0666 less the umask) when missing, without waiting:
// -1 with errno when it cannot be opened now (ENXIO: a FIFO that no one reads). Writes to the
// descriptor block as a file's do.
int OpenOutputTarget(const std::string& path);

// Why path cannot take output: it is a directory, it (or, when it is missing, its directory)
// cannot be written, or its directory does not exist. nullopt when it can. Nothing is created
// or opened.
std::optional<std::string> OutputTargetProblem(const std::string& path);

// The settings among CORVANE_PRINTER and CORVANE_DOS_TRACE whose target cannot take output,
// each as "NAME=PATH: reason".
std::vector<std::string> OutputSettingProblems();

}  // namespace corvane
