#include "programs/service_socket.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/guest_memory.h"
#include "platform/machine.h"
#include "protocol/service_frame.h"

namespace corvane {

namespace {

constexpr int kFrameTimeoutMs = 5000;  // the rest of a frame whose first bytes arrived
constexpr int kIdleTimeoutMs = 60000;  // a connection with nothing asked
constexpr int kWriteTimeoutMs = 5000;  // a reply the client does not take
constexpr std::size_t kMaxConnections = 32;

// The socket file's path, and the directory made for it alone, for the fatal-signal path,
// which may only call unlink and rmdir.
char g_socket_path[sizeof(sockaddr_un::sun_path)] = {};
char g_socket_directory[sizeof(sockaddr_un::sun_path)] = {};

// The monotonic clock, signed for the deadline arithmetic.
std::int64_t NowMs() { return static_cast<std::int64_t>(MonotonicMs()); }

// Adds 1 to the eventfd's counter, which makes it readable. The write can be ignored when it fails
// on a full counter, since the descriptor is readable then anyway.
void Signal(int fd) {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = write(fd, &one, sizeof one);
}

// One read resets the counter to 0, so several Signals before it count as a single wakeup. The
// eventfds are non-blocking, so draining an unsignalled one returns at once.
void Drain(int fd) {
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t n = read(fd, &count, sizeof count);
}

// The caller's memory as the blocks of its request and the services' data area; everything
// else reads as 0 and takes no writes.
class FrameMemory final : public GuestMemory {
 public:
  explicit FrameMemory(corvane_frame& frame) : frame_(frame) {
    // The data area goes where no block lies, from FFF0h down.
    std::uint16_t segment = 0xFFF0;
    // Each step of 10h paragraphs is 256 bytes, the size of the data area. A block at FFF0h pushes
    // the area to FFE0h, which ends just where that block starts. Validated blocks hold at most
    // 256 KiB, so a gap is found long before the segment runs out.
    while (segment >= 0x10 && Overlaps(Linear(segment, 0), CORVANE_FRAME_SERVICE_DATA))
      segment = static_cast<std::uint16_t>(segment - 0x10);
    frame_.service_segment = segment;
  }

  std::uint8_t Read(std::uint32_t linear) const override {
    if (std::uint8_t* byte = Find(linear)) return *byte;
    return 0;
  }
  void Write(std::uint32_t linear, std::uint8_t value) override {
    if (std::uint8_t* byte = Find(linear)) *byte = value;
  }
  std::uint16_t ServiceDataSegment() const override { return frame_.service_segment; }

 private:
  // Both ranges exclude their end, so ranges that only touch do not overlap.
  bool Overlaps(std::uint32_t start, std::uint32_t size) const {
    for (unsigned i = 0; i < frame_.count; ++i) {
      const std::uint32_t other = frame_.blocks[i].segment * 16u;
      if (start < other + frame_.blocks[i].size && other < start + size) return true;
    }
    return false;
  }
  // Returns a pointer into the frame itself, so a service's write to a block changes the request's
  // bytes in place and the reply is encoded from them. Subtracting the start before comparing with
  // the size is sound because linear is known not to lie below it.
  std::uint8_t* Find(std::uint32_t linear) const {
    const std::uint32_t data = frame_.service_segment * 16u;
    if (linear >= data && linear - data < CORVANE_FRAME_SERVICE_DATA)
      return &frame_.service_data[linear - data];
    for (unsigned i = 0; i < frame_.count; ++i) {
      const std::uint32_t start = frame_.blocks[i].segment * 16u;
      if (linear >= start && linear - start < frame_.blocks[i].size)
        return &frame_.blocks[i].data[linear - start];
    }
    return nullptr;
  }

  corvane_frame& frame_;
};

static_assert(static_cast<int>(CORVANE_REGISTER_COUNT) ==
              static_cast<int>(CORVANE_FRAME_REGISTERS));

ServiceRegisters ToRegisters(const std::uint16_t (&r)[CORVANE_FRAME_REGISTERS]) {
  ServiceRegisters s;
  s.ax = r[CORVANE_REGISTER_AX], s.bx = r[CORVANE_REGISTER_BX], s.cx = r[CORVANE_REGISTER_CX];
  s.dx = r[CORVANE_REGISTER_DX], s.si = r[CORVANE_REGISTER_SI], s.di = r[CORVANE_REGISTER_DI];
  s.ds = r[CORVANE_REGISTER_DS], s.es = r[CORVANE_REGISTER_ES], s.bp = r[CORVANE_REGISTER_BP];
  return s;
}

void FromRegisters(const ServiceRegisters& s, std::uint16_t (&r)[CORVANE_FRAME_REGISTERS]) {
  r[CORVANE_REGISTER_AX] = s.ax, r[CORVANE_REGISTER_BX] = s.bx, r[CORVANE_REGISTER_CX] = s.cx;
  r[CORVANE_REGISTER_DX] = s.dx, r[CORVANE_REGISTER_SI] = s.si, r[CORVANE_REGISTER_DI] = s.di;
  r[CORVANE_REGISTER_DS] = s.ds, r[CORVANE_REGISTER_ES] = s.es, r[CORVANE_REGISTER_BP] = s.bp;
}

// A reply of status to a decoded request: registers and blocks as they came.
std::vector<std::uint8_t> ReplyBytes(corvane_frame& frame) {
  // The frame must have passed the decoder: for unacceptable blocks the size is 0 and nothing is
  // encoded. The block data is copied, so the reply does not depend on the request's buffer
  // afterwards.
  std::vector<std::uint8_t> bytes(corvane_frame_reply_size(&frame));
  corvane_frame_encode_reply(&frame, bytes.data());
  return bytes;
}

// Answers a connection with a refusal without reading its request: a reply of status with no
// registers and no blocks. The socket's buffer is empty, so the short reply never blocks.
void Refuse(int fd, std::uint8_t status) {
  corvane_frame frame{};
  frame.status = status;
  const std::vector<std::uint8_t> reply = ReplyBytes(frame);
  [[maybe_unused]] const ssize_t n =
      send(fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// The parent of pid from /proc/PID/stat (the field after the command name), or -1.
pid_t ParentOf(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[1024];
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return -1;
  text[n] = '\0';
  // The command name may itself hold spaces and parentheses, so the search is for the last one.
  // From "42 (a) b) S 7" the scan starts behind "b)" and gives state S and parent 7.
  const char* end = std::strrchr(text, ')');
  if (!end) return -1;
  char state = 0;
  int parent = -1;
  if (std::sscanf(end + 1, " %c %d", &state, &parent) != 2) return -1;
  return parent;
}

// Removes the socket files of editors that ended without removing theirs (killed, crashed):
// files named for a process id that no longer runs.
void RemoveStaleSockets(const std::string& directory) {
  DIR* dir = opendir(directory.c_str());
  if (!dir) return;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    // A name with anything but digits cannot be a process id and is left alone.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string path = directory + "/" + name;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    const long pid = std::strtol(name.c_str(), nullptr, 10);
    // Signal 0 sends nothing and only tests for the process. Only ESRCH proves that it is gone;
    // EPERM means it runs under another user, so its file stays. The range check keeps 0 out,
    // which would address our process group, and keeps the cast from changing the number.
    if (pid > 0 && pid <= 0x7FFFFFFF && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
      unlink(path.c_str());
  }
  closedir(dir);
}

}  // namespace

// A connection is in one of three states: reading while out is empty and queued is false, waiting
// while queued is true, and sending while out holds a reply. Loop chooses the poll events from
// this.
struct ServiceSocket::Connection {
  int id = 0;
  int fd = -1;
  pid_t pid = 0;
  std::vector<std::uint8_t> in;
  std::vector<std::uint8_t> out;
  std::size_t written = 0;
  bool queued = false;  // a request of it waits for or is in the main thread
  // A time on the NowMs clock; 0 means no limit, and a negative value marks the connection for
  // closing in Loop's next sweep.
  std::int64_t deadline_ms = 0;
};

std::string ServiceSocket::DefaultDirectory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A relative path is ignored like an unset variable, as it would depend on the working
  // directory.
  if (runtime && runtime[0] == '/') return std::string(runtime) + "/corvane";
  return "/tmp/corvane-" + std::to_string(geteuid());
}

bool ServiceSocket::CheckPrivateDirectory(const std::string& directory, std::string& why) {
  // An existing entry is no error here; the checks below decide whether it will do.
  if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
    why = directory + ": " + std::strerror(errno);
    return false;
  }
  // lstat looks at the entry itself; stat would follow a link and report its target.
  struct stat st {};
  if (lstat(directory.c_str(), &st) != 0) {
    why = directory + ": " + std::strerror(errno);
    return false;
  }
  if (S_ISLNK(st.st_mode)) {
    why = directory + " is a symbolic link";
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    why = directory + " is not a directory";
    return false;
  }
  if (st.st_uid != geteuid()) {
    why = directory + " belongs to another user";
    return false;
  }
  // The mask includes the set-id and sticky bits, so a mode such as 02700 is refused too.
  if ((st.st_mode & 07777) != 0700) {
    why = directory + " is open to others (its mode is not 0700)";
    return false;
  }
  return true;
}

std::unique_ptr<ServiceSocket> ServiceSocket::Open(const std::string& directory, std::string& why) {
  if (!CheckPrivateDirectory(directory, why)) return nullptr;
  // Runs after the directory check because it deletes files there.
  RemoveStaleSockets(directory);
  std::unique_ptr<ServiceSocket> socket(new ServiceSocket);
  socket->path_ = directory + "/" + std::to_string(getpid());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating NUL needs a byte as well, hence >=. The same bound makes the path fit
  // g_socket_path below.
  if (socket->path_.size() >= sizeof address.sun_path) {
    why = socket->path_ + ": the path is too long for a socket";
    return nullptr;
  }
  std::memcpy(address.sun_path, socket->path_.c_str(), socket->path_.size() + 1);

  socket->listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  socket->wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  socket->stop_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (socket->listen_fd_ < 0 || socket->wake_fd_ < 0 || socket->stop_fd_ < 0) {
    why = std::string("cannot create the socket: ") + std::strerror(errno);
    return nullptr;
  }
  // A socket file left by an earlier editor of the same process id is stale.
  unlink(socket->path_.c_str());
  // bind creates the file with the umask applied, so 0777 without 0177 gives 0600 from the start.
  // The umask belongs to the whole process and is put back at once.
  const mode_t old_mask = umask(0177);
  const int bound = bind(socket->listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  umask(old_mask);
  if (bound != 0 || chmod(socket->path_.c_str(), 0600) != 0 ||
      listen(socket->listen_fd_, 16) != 0) {
    why = socket->path_ + ": " + std::strerror(errno);
    unlink(socket->path_.c_str());
    return nullptr;
  }
  std::memcpy(g_socket_path, socket->path_.c_str(), socket->path_.size() + 1);

  // The thread takes no signals: they stay with the main thread and its handlers.
  sigset_t all, old;
  // A new thread inherits the mask of its creator, so blocking around the creation leaves no
  // moment in which the thread could take a signal.
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  socket->thread_ = std::thread(&ServiceSocket::Loop, socket.get());
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return socket;
}

std::unique_ptr<ServiceSocket> ServiceSocket::OpenDefault(std::string& why) {
  if (std::unique_ptr<ServiceSocket> socket = Open(DefaultDirectory(), why)) return socket;
  const char* temporary = std::getenv("TMPDIR");
  std::string directory = temporary && temporary[0] == '/' ? temporary : "/tmp";
  directory += "/corvane-" + std::to_string(geteuid()) + "-XXXXXX";
  if (mkdtemp(directory.data()) == nullptr) {
    why += "; " + directory + ": " + std::strerror(errno);
    return nullptr;
  }
  // mkdtemp's mode is 0700 less the umask. A socket path that fits leaves room for the
  // directory in g_socket_directory.
  std::string private_why;
  std::unique_ptr<ServiceSocket> socket;
  if (chmod(directory.c_str(), 0700) == 0)
    socket = Open(directory, private_why);
  else
    private_why = directory + ": " + std::strerror(errno);
  if (!socket) {
    rmdir(directory.c_str());
    why += "; " + private_why;
    return nullptr;
  }
  socket->own_directory_ = directory;
  std::memcpy(g_socket_directory, directory.c_str(), directory.size() + 1);
  return socket;
}

ServiceSocket::~ServiceSocket() {
  if (thread_.joinable()) {
    stopping_.store(true);
    Signal(stop_fd_);
    thread_.join();
  }
  for (auto& connection : connections_) close(connection->fd);
  if (listen_fd_ >= 0) {
    close(listen_fd_);
    unlink(path_.c_str());
    g_socket_path[0] = '\0';
  }
  if (!own_directory_.empty()) {
    rmdir(own_directory_.c_str());
    g_socket_directory[0] = '\0';
  }
  if (wake_fd_ >= 0) close(wake_fd_);
  if (stop_fd_ >= 0) close(stop_fd_);
}

void ServiceSocket::UnlinkOnSignal() {
  if (g_socket_path[0] != '\0') unlink(g_socket_path);
  if (g_socket_directory[0] != '\0') rmdir(g_socket_directory);
}

// Climbs from pid through its parents: with 30 started by 20 and 20 by 10, ancestor 10 is met at
// the third step. The walk ends with false at process 1, or when ParentOf fails and gives -1; the
// depth limit bounds it if processes change meanwhile.
bool ServiceSocket::IsSelfOrDescendant(pid_t pid, pid_t ancestor) {
  if (ancestor <= 0) return false;
  for (int depth = 0; pid > 1 && depth < 4096; ++depth) {
    if (pid == ancestor) return true;
    pid = ParentOf(pid);
  }
  return false;
}

bool ServiceSocket::ServePending(Machine& machine) {
  Request* request = nullptr;
  {
    std::lock_guard lock(mutex_);
    // Drained under the lock that ReadFrom holds while it queues and signals, so no signal for a
    // new request can be lost between the drain and the test.
    Drain(wake_fd_);
    if (waiting_.empty()) return false;
    // The pointer outlives the lock: push_back on a deque does not move its elements, so the
    // socket thread can queue more requests while this one is served.
    request = &waiting_.front();
  }
  // Only this thread touches the front request while it is served.
  corvane_frame frame{};
  std::size_t consumed = 0;
  // ReadFrom has already accepted these bytes, so the result needs no check. The blocks point into
  // request->frame, which must stay in place until the reply is encoded.
  corvane_frame_decode_request(request->frame.data(), request->frame.size(), &frame, &consumed);
  FrameMemory memory(frame);
  ServiceRegisters registers = ToRegisters(frame.registers);
  machine.vectors.Raise(frame.interrupt, registers, memory);
  FromRegisters(registers, frame.registers);
  frame.status = CORVANE_STATUS_SERVED;
  request->reply = ReplyBytes(frame);
  {
    std::lock_guard lock(mutex_);
    done_.push_back(std::move(waiting_.front()));
    waiting_.pop_front();
    // ReadFrom signals only when the queue was empty. With A and B queued, B raised no signal, and
    // the drain for A cleared the only one, so B would wait unnoticed without this.
    if (!waiting_.empty()) Signal(wake_fd_);
  }
  // Wakes Loop from poll, now that the reply is in done_.
  Signal(stop_fd_);
  return true;
}

// A filled out buffer turns the connection to sending. The deadline covers the whole reply and is
// not extended by partial sends.
void ServiceSocket::Answer(Connection& connection, std::vector<std::uint8_t> reply) {
  connection.out = std::move(reply);
  connection.written = 0;
  connection.deadline_ms = NowMs() + kWriteTimeoutMs;
}

void ServiceSocket::ReadFrom(Connection& c) {
  std::uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = read(c.fd, buffer, sizeof buffer);
    if (n > 0) {
      // Set by the first bytes only. If they arrive at 1000, the frame must be complete by 6000,
      // however many pieces follow.
      if (c.in.empty()) c.deadline_ms = NowMs() + kFrameTimeoutMs;
      c.in.insert(c.in.end(), buffer, buffer + n);
      // No frame is larger than this, so the decoder can now decide without more input, and the
      // buffer stays bounded.
      if (c.in.size() >= CORVANE_FRAME_MAX_SIZE) break;
      continue;
    }
    // The end of the stream takes precedence over bytes read just before it: a request whose
    // sender is already seen to have closed is not queued.
    if (n == 0) {
      c.deadline_ms = -1;  // closed by the peer
      return;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) c.deadline_ms = -1;
    break;
  }
  if (c.in.empty()) return;
  corvane_frame frame{};
  std::size_t consumed = 0;
  const int result = corvane_frame_decode_request(c.in.data(), c.in.size(), &frame, &consumed);
  if (result == CORVANE_FRAME_NEED_MORE) return;
  if (result == CORVANE_FRAME_BAD || consumed != c.in.size()) {
    c.deadline_ms = -1;  // malformed, or bytes behind the request: nothing is served
    return;
  }
  // Moving the vector keeps its storage, so the frame's block pointers remain valid for a
  // refusal's reply.
  std::vector<std::uint8_t> bytes = std::move(c.in);
  c.in.clear();
  // Loaded once, so both tests below see the same value even if the main thread changes it
  // meanwhile. The walk through /proc comes last and runs only when the cheaper tests pass.
  const pid_t program = program_.load();
  std::uint8_t refusal = CORVANE_STATUS_SERVED;
  if (frame.interrupt < 0x60 || frame.interrupt > 0x62)
    refusal = CORVANE_STATUS_NOT_SERVICE;
  else if (program == 0)
    refusal = CORVANE_STATUS_NO_PROGRAM;
  else if (!IsSelfOrDescendant(c.pid, program))
    refusal = CORVANE_STATUS_NOT_RELATED;
  if (refusal != CORVANE_STATUS_SERVED) {
    frame.status = refusal;
    Answer(c, ReplyBytes(frame));
    return;
  }
  c.queued = true;
  c.deadline_ms = 0;  // waits as long as the service takes
  std::lock_guard lock(mutex_);
  waiting_.push_back(Request{c.id, std::move(bytes), {}});
  // A request being served still counts in waiting_, so one arriving meanwhile makes the size 2
  // and is signalled by ServePending instead.
  if (waiting_.size() == 1) Signal(wake_fd_);
}

void ServiceSocket::CollectReplies() {
  std::vector<Request> done;
  {
    std::lock_guard lock(mutex_);
    done.swap(done_);
  }
  for (Request& request : done) {
    for (auto& connection : connections_) {
      if (connection->id != request.connection_id) continue;
      connection->queued = false;
      Answer(*connection, std::move(request.reply));
      break;
    }
  }
}

void ServiceSocket::Loop() {
  std::vector<pollfd> fds;
  while (!stopping_.load()) {
    fds.clear();
    fds.push_back({listen_fd_, POLLIN, 0});
    fds.push_back({stop_fd_, POLLIN, 0});
    std::int64_t now = NowMs();
    std::int64_t next = now + kIdleTimeoutMs;
    for (auto& c : connections_) {
      short events = 0;
      if (!c->out.empty())
        events = POLLOUT;
      else if (!c->queued)
        events = POLLIN;
      fds.push_back({c->fd, events, 0});
      if (c->deadline_ms > 0) next = std::min(next, c->deadline_ms);
    }
    const int timeout = static_cast<int>(std::max<std::int64_t>(0, next - now));
    if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
    if (fds[1].revents & POLLIN) Drain(stop_fd_);
    CollectReplies();

    for (std::size_t i = 0; i < connections_.size() && i + 2 < fds.size(); ++i) {
      Connection& c = *connections_[i];
      const short revents = fds[i + 2].revents;
      if (c.fd != fds[i + 2].fd || revents == 0) continue;
      if (!c.out.empty() && (revents & (POLLOUT | POLLERR | POLLHUP))) {
        const ssize_t n =
            send(c.fd, c.out.data() + c.written, c.out.size() - c.written, MSG_NOSIGNAL);
        if (n > 0) c.written += static_cast<std::size_t>(n);
        if (n < 0 && errno != EAGAIN && errno != EINTR) c.deadline_ms = -1;
        if (c.written == c.out.size()) {
          c.out.clear();
          c.written = 0;
          c.deadline_ms = NowMs() + kIdleTimeoutMs;
        }
      } else if (c.out.empty() && !c.queued && (revents & (POLLIN | POLLERR | POLLHUP))) {
        ReadFrom(c);
      }
    }

    // Close what failed, what the peer closed and what ran past its deadline; a connection
    // whose request is with the main thread stays until its reply is sent.
    now = NowMs();
    std::erase_if(connections_, [&](const std::unique_ptr<Connection>& c) {
      const bool drop =
          !c->queued && (c->deadline_ms < 0 || (c->deadline_ms > 0 && now >= c->deadline_ms));
      if (drop) close(c->fd);
      return drop;
    });

    if (fds[0].revents & POLLIN) {
      for (;;) {
        const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) break;
        ucred peer{};
        socklen_t size = sizeof peer;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != geteuid()) {
          close(fd);
          continue;
        }
        // Only the running program and its descendants take a connection slot, so that no
        // other process can hold them all; the others get their refusal at once.
        const pid_t program = program_.load();
        if (program == 0 || !IsSelfOrDescendant(peer.pid, program)) {
          Refuse(fd, program == 0 ? CORVANE_STATUS_NO_PROGRAM : CORVANE_STATUS_NOT_RELATED);
          close(fd);
          continue;
        }
        if (connections_.size() >= kMaxConnections) {
          close(fd);
          continue;
        }
        auto c = std::make_unique<Connection>();
        c->id = next_connection_id_++;
        c->fd = fd;
        c->pid = peer.pid;
        c->deadline_ms = NowMs() + kIdleTimeoutMs;
        connections_.push_back(std::move(c));
      }
    }
  }
}

}  // namespace corvane
