/*
 * Gives fuzz cases one scratch directory on the host, with whole-file helpers to plant inputs and
 * inspect results. The directory is made on the first request for its path; that path is then
 * shared by the whole process, and an exit handler deletes the tree. Constructing the machine
 * empties the directory, so a case must write its input files after that.
 */
#include "fuzz/sandbox.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace corvane::fuzz {

namespace {

std::string MakeSandbox() {
  std::error_code ignored;
  const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ignored)
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
  std::string pattern = (base / "corvane-fuzz-XXXXXX").string();
  // mkdtemp replaces the X's inside pattern's own buffer, so pattern holds the real name
  // afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make the fuzz sandbox");
  return pattern;
}

}  // namespace

const std::string& SandboxPath() {
  // Never destroyed, so that the removal at exit can still read it.
  static const std::string* const path = [] {
    auto* made = new std::string(MakeSandbox());
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(SandboxPath(), ignored);
    });
    return made;
  }();
  return *path;
}

const std::string& FreshSandbox() {
  const std::string& path = SandboxPath();
  std::error_code ignored;
  // Only the entries go; the directory stays, which keeps the cached path valid.
  for (const auto& entry : std::filesystem::directory_iterator(path, ignored))
    std::filesystem::remove_all(entry.path(), ignored);
  return path;
}

bool WriteHostFile(const std::string& path, std::string_view bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  for (std::size_t done = 0; ok && done < bytes.size();) {
    const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    // A short write continues from done; a result of 0 counts as failure, so the loop cannot spin.
    ok = written > 0;
    if (ok) done += static_cast<std::size_t>(written);
  }
  // close comes first so that the descriptor is released even after a failed write.
  return close(fd) == 0 && ok;
}

std::string ReadHostFile(const std::string& path, bool& found) {
  std::string bytes;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  found = fd >= 0;
  if (!found) return bytes;
  char buffer[65536];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
    bytes.append(buffer, static_cast<std::size_t>(got));
  close(fd);
  return bytes;
}

SandboxMachine::SandboxMachine() : files(FreshSandbox(), SandboxPath()) {
  files.MapDrive('Z', SandboxPath());
}

}  // namespace corvane::fuzz
