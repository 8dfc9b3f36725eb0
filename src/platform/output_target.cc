/*
 * Opens the files that settings name for appended output, tests beforehand whether they can take
 * it, and shields writes from SIGPIPE. OutputSettingProblems puts each non-empty setting through
 * OutputTargetProblem, which only asks the file system. OpenOutputTarget can still fail after a
 * passed check, as the file system may change in between. A ScopedPipeSignalHold must end on the
 * thread that made it, because the signal mask it restores belongs to that thread.
 */
#include "platform/output_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace corvane {

ScopedPipeSignalHold::ScopedPipeSignalHold() {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &old_mask_);
  sigset_t pending;
  // Asked after blocking, so a SIGPIPE found here came before the writes under this hold and is
  // left pending.
  was_pending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

ScopedPipeSignalHold::~ScopedPipeSignalHold() {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  sigset_t pending;
  // The signal is taken while still blocked, since restoring the mask first would deliver it. The
  // zero timeout makes the call a poll.
  if (!was_pending_ && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
    const timespec now{};
    while (sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
}

int OpenOutputTarget(const std::string& path) {
  const int fd =
      open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    // close may overwrite errno, which the caller reads for the reason.
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

std::optional<std::string> OutputTargetProblem(const std::string& path) {
  // Asked of the file system rather than tried: opening a FIFO or a serial line and closing it
  // again would end its reader's input or hang the line up.
  const auto writable = [&path](const std::string& file, int mode) -> std::optional<std::string> {
    if (faccessat(AT_FDCWD, file.c_str(), mode, AT_EACCESS) == 0) return std::nullopt;
    return path + ": " + std::strerror(errno);
  };
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return path + ": " + std::strerror(errno);
    // Missing: its directory must be there and take a new file.
    const std::size_t slash = path.rfind('/');
    // "out.txt" gives ".", "/out.txt" gives "/" and "/var/out.txt" gives "/var".
    const std::string directory = slash == std::string::npos ? "."
                                  : slash == 0               ? "/"
                                                             : path.substr(0, slash);
    struct stat parent {};
    if (stat(directory.c_str(), &parent) != 0) return path + ": " + std::strerror(errno);
    if (!S_ISDIR(parent.st_mode)) return path + ": " + std::strerror(ENOTDIR);
    return writable(directory, W_OK | X_OK);
  }
  if (S_ISDIR(st.st_mode)) return path + ": " + std::strerror(EISDIR);
  return writable(path, W_OK);
}

std::vector<std::string> OutputSettingProblems() {
  std::vector<std::string> problems;
  for (const char* name : {"CORVANE_PRINTER", "CORVANE_DOS_TRACE"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    if (std::optional<std::string> problem = OutputTargetProblem(value))
      problems.push_back(std::string(name) + "=" + *problem);
  }
  return problems;
}

}  // namespace corvane
