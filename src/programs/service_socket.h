// The service socket: host programs started from the editor raise the services of interrupts
// 60h-62h through it. A Unix stream socket in a directory of the user's own (0700, owned by
// us, not a link), the socket file 0600 and named for the editor's process. A thread of its
// own does all socket I/O, so a stalled or hostile client never stalls the editor: it checks
// the peer's uid and, as soon as it connects, that it is the running program or one of its
// descendants (any other is answered with its refusal and closed, so it never holds one of
// the connection slots), reads frames with a deadline, refuses what may not be served, and
// hands each servable request to the main thread, which serves it on the machine (ServePending)
// while the program runs. One request is served at a time; others wait.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/child_services.h"

namespace corvane {

class Machine;

class ServiceSocket final : public ChildServices {
 public:
  // The directory for the socket: $XDG_RUNTIME_DIR/corvane, else /tmp/corvane-UID.
  static std::string DefaultDirectory();
  // Creates the directory when missing (0700) and checks it: a directory, not a symbolic link,
  // owned by us, mode 0700. False, with the reason, when it is anything else.
  static bool CheckPrivateDirectory(const std::string& directory, std::string& why);
  // Opens the socket in directory; nullptr and why when it cannot be used.
  static std::unique_ptr<ServiceSocket> Open(const std::string& directory, std::string& why);
  // Opens the socket in DefaultDirectory(), or, when that cannot be used (another user may
  // have made /tmp/corvane-UID first), in a private directory made for it with mkdtemp in
  // $TMPDIR (else /tmp), which goes with the socket. nullptr and why when neither serves.
  static std::unique_ptr<ServiceSocket> OpenDefault(std::string& why);

  ~ServiceSocket() override;
  ServiceSocket(const ServiceSocket&) = delete;
  ServiceSocket& operator=(const ServiceSocket&) = delete;

  const std::string& path() const { return path_; }

  // The running program started from the editor: its requests and those of its descendants
  // are served. 0: no program runs, and requests are refused.
  void SetProgram(pid_t pid) override { program_.store(pid); }

  // Readable while a request waits for ServePending; poll it beside the program's own fds.
  int wake_fd() const override { return wake_fd_; }
  // Serves the waiting request, if any, on the machine's vectors (main thread only). True when
  // one was served.
  bool ServePending(Machine& machine) override;

  // Removes the socket file of the open socket, and the directory made for it; async-signal-
  // safe, for the fatal-signal path.
  static void UnlinkOnSignal();

  // Whether pid is ancestor or one of its descendants (through /proc).
  static bool IsSelfOrDescendant(pid_t pid, pid_t ancestor);

 private:
  struct Connection;
  struct Request {
    int connection_id = 0;
    std::vector<std::uint8_t> frame;  // the request frame's bytes
    std::vector<std::uint8_t> reply;  // filled by the main thread
  };

  ServiceSocket() = default;
  void Loop();
  void ReadFrom(Connection& connection);
  void Answer(Connection& connection, std::vector<std::uint8_t> reply);
  void CollectReplies();

  std::string path_;
  std::string own_directory_;  // the directory made for this socket alone, removed with it
  int listen_fd_ = -1;
  int wake_fd_ = -1;  // eventfd: requests waiting for the main thread
  int stop_fd_ = -1;  // eventfd: replies ready, or the thread must stop
  std::atomic<pid_t> program_{0};
  std::atomic<bool> stopping_{false};
  std::thread thread_;

  std::mutex mutex_;
  std::deque<Request> waiting_;  // servable requests in arrival order, the first being served
  std::vector<Request> done_;    // served requests whose replies the thread must send

  std::vector<std::unique_ptr<Connection>> connections_;  // the thread's own
  int next_connection_id_ = 1;
};

}  // namespace corvane
