// The printers behind DOS handle 4: discarding, appending to a file, and streaming into the
// system print spooler; and the choice among them from the settings.
#include "platform/printer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/dos_files.h"
#include "platform/output_target.h"

extern char** environ;

namespace corvane {

namespace {

constexpr const char* kSpoolerName = "lp";

// Writes all of count bytes with send_some (which returns what one call moved, or -1 with
// errno set); EINTR is retried. done receives the bytes moved.
template <typename SendSome>
bool WriteAll(const void* bytes, std::uint32_t count, std::uint32_t& done, SendSome send_some) {
  const auto* data = static_cast<const char*>(bytes);
  while (done < count) {
    const ssize_t put = send_some(data + done, count - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<std::uint32_t>(put);
  }
  return true;
}

bool IsExecutableFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

// ---- DiscardPrinter ----

std::uint16_t DiscardPrinter::Write(const void*, std::uint32_t count, std::uint32_t& done) {
  done = count;
  return dos::kOk;
}

std::uint16_t DiscardPrinter::EndJob() { return dos::kOk; }

// ---- FilePrinter ----

FilePrinter::~FilePrinter() { EndJob(); }

std::uint16_t FilePrinter::Write(const void* bytes, std::uint32_t count, std::uint32_t& done) {
  done = 0;
  if (fd_ < 0 && !job_failed_) {
    fd_ = OpenOutputTarget(path_);
    job_failed_ = fd_ < 0;
  }
  if (fd_ < 0) return dos::kWriteFault;
  const ScopedPipeSignalHold hold;  // a FIFO's reader may have gone
  const bool written = WriteAll(bytes, count, done, [this](const char* data, std::size_t size) {
    return write(fd_, data, size);
  });
  return written ? dos::kOk : dos::kWriteFault;
}

std::uint16_t FilePrinter::EndJob() {
  job_failed_ = false;
  if (fd_ < 0) return dos::kOk;
  const int result = close(fd_);
  fd_ = -1;
  return result == 0 || errno == EINTR ? dos::kOk : dos::kWriteFault;
}

// ---- SpoolerPrinter ----

SpoolerPrinter::~SpoolerPrinter() { EndJob(); }

bool SpoolerPrinter::StartJob() {
  ReapFinished();
  // A socket rather than a pipe: a send to a spooler that has gone fails with EPIPE instead of
  // raising SIGPIPE in the editor.
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
  shutdown(ends[0], SHUT_RD);
  shutdown(ends[1], SHUT_WR);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // -s: no job number on the terminal.
  char name[] = "lp";
  char silent[] = "-s";
  char* argv[] = {name, silent, nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, command_path_.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  if (spawned != 0) {
    close(ends[0]);
    return false;
  }
  spoolers_.push_back(pid);
  socket_fd_ = ends[0];
  return true;
}

void SpoolerPrinter::ReapFinished() {
  std::erase_if(spoolers_, [](pid_t pid) {
    int status = 0;
    const pid_t result = waitpid(pid, &status, WNOHANG);
    return result == pid || (result < 0 && errno == ECHILD);
  });
}

std::uint16_t SpoolerPrinter::Write(const void* bytes, std::uint32_t count, std::uint32_t& done) {
  done = 0;
  if (socket_fd_ < 0 && !job_failed_) job_failed_ = !StartJob();
  if (job_failed_) return dos::kWriteFault;
  const bool written = WriteAll(bytes, count, done, [this](const char* data, std::size_t size) {
    return send(socket_fd_, data, size, MSG_NOSIGNAL);
  });
  if (written) return dos::kOk;
  job_failed_ = true;
  return dos::kWriteFault;
}

std::uint16_t SpoolerPrinter::EndJob() {
  const bool failed = job_failed_;
  job_failed_ = false;
  if (socket_fd_ >= 0) {
    // The end of its input ends the spooler's job; it is reaped when it has exited.
    close(socket_fd_);
    socket_fd_ = -1;
  }
  ReapFinished();
  return failed ? dos::kWriteFault : dos::kOk;
}

// ---- The choice ----

std::unique_ptr<Printer> MakePrinter(std::string_view printer_setting,
                                     std::string_view search_path) {
  if (!printer_setting.empty()) return std::make_unique<FilePrinter>(std::string(printer_setting));
  while (!search_path.empty()) {
    const std::size_t colon = search_path.find(':');
    const std::string_view directory = search_path.substr(0, colon);
    search_path = colon == std::string_view::npos ? "" : search_path.substr(colon + 1);
    if (directory.empty()) continue;  // the current directory is not searched
    std::string candidate(directory);
    candidate += '/';
    candidate += kSpoolerName;
    if (IsExecutableFile(candidate)) return std::make_unique<SpoolerPrinter>(candidate);
  }
  return std::make_unique<DiscardPrinter>();
}

}  // namespace corvane
