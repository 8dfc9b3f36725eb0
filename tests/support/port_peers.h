// Peers on the far side of the PC's ports, each on a thread of its own with a deadline: a
// program on a pseudo-terminal (or a tty's master side) that sends and receives bytes, and a
// transfer cable's partner on a Unix socket that answers nibbles on the status lines.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

namespace corvane::testing {

inline std::uint64_t PeerNowMs() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

// Sends `send` into fd while it reads until `expected` bytes have come, or the deadline.
class StreamPeer {
 public:
  // fd is taken over (closed at the end).
  StreamPeer(int fd, std::string send, std::size_t expected, int deadline_ms = 60000)
      : fd_(fd), send_(std::move(send)), expected_(expected), deadline_ms_(deadline_ms) {
    thread_ = std::thread([this] { Loop(); });
  }
  // Opens a pseudo-terminal's slave (or any tty) raw, as a program attaching to it does.
  static int OpenRaw(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios t{};
    if (fd >= 0 && ::tcgetattr(fd, &t) == 0) {
      ::cfmakeraw(&t);
      ::tcsetattr(fd, TCSANOW, &t);
    }
    return fd;
  }
  ~StreamPeer() { Join(); }
  StreamPeer(const StreamPeer&) = delete;
  StreamPeer& operator=(const StreamPeer&) = delete;

  // Waits for the peer to finish; the bytes it received.
  const std::string& Join() {
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return received_;
  }
  std::uint64_t first_ms() const { return first_ms_; }
  std::uint64_t last_ms() const { return last_ms_; }

 private:
  void Loop() {
    std::size_t sent = 0;
    const std::uint64_t end = PeerNowMs() + deadline_ms_;
    while ((received_.size() < expected_ || sent < send_.size()) && PeerNowMs() < end) {
      pollfd p{fd_, static_cast<short>(POLLIN | (sent < send_.size() ? POLLOUT : 0)), 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      if (p.revents & POLLIN) {
        char buffer[4096];
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got > 0) {
          if (received_.empty()) first_ms_ = PeerNowMs();
          received_.append(buffer, static_cast<std::size_t>(got));
          last_ms_ = PeerNowMs();
        }
      }
      if ((p.revents & POLLOUT) && sent < send_.size()) {
        const ssize_t put =
            ::write(fd_, send_.data() + sent, std::min<std::size_t>(1024, send_.size() - sent));
        if (put > 0) sent += static_cast<std::size_t>(put);
      }
      if (p.revents & (POLLERR | POLLNVAL)) break;
    }
  }

  int fd_;
  std::string send_;
  std::size_t expected_;
  int deadline_ms_;
  std::string received_;
  std::uint64_t first_ms_ = 0, last_ms_ = 0;
  std::thread thread_;
};

// Reads fd until the far end closes it or the deadline (on PeerNowMs) passes, giving each piece
// read to take.
template <typename Take>
void ReadPieces(int fd, std::uint64_t end, Take take) {
  while (PeerNowMs() < end) {
    pollfd q{fd, POLLIN, 0};
    if (::poll(&q, 1, 50) <= 0) continue;
    char buffer[512];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    take(std::string_view(buffer, static_cast<std::size_t>(got)));
  }
}

// A peer listening on a Unix socket at path: a thread of its own serves the one connection it
// accepts before the deadline and keeps what it received.
class SocketPeer {
 public:
  SocketPeer(const SocketPeer&) = delete;
  SocketPeer& operator=(const SocketPeer&) = delete;

  // Waits for the peer to finish; the bytes it received.
  const std::string& Join() {
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
    return received_;
  }

 protected:
  SocketPeer(const std::string& path, int deadline_ms) : deadline_ms_(deadline_ms) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ::unlink(path.c_str());
    ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::listen(listener_, 1);
  }
  // A peer's own destructor joins first, so the thread never sees its members destroyed.
  ~SocketPeer() { Join(); }

  // Starts the thread: serve(fd, end) for the connection accepted, which is closed after it.
  template <typename Serve>
  void Start(Serve serve) {
    thread_ = std::thread([this, serve] {
      const std::uint64_t end = PeerNowMs() + deadline_ms_;
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, deadline_ms_) <= 0) return;
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      serve(fd, end);
      ::close(fd);
    });
  }

  std::string received_;

 private:
  int listener_ = -1;
  int deadline_ms_;
  std::thread thread_;
};

// The far end of a transfer cable on a Unix socket: each nibble the program puts on data lines
// 0-3 with line 4 toggled is answered by showing it on status lines 3-6 with line 7 set to the
// toggle; two nibbles (low first) make a byte.
class NibblePeer : public SocketPeer {
 public:
  explicit NibblePeer(const std::string& path, int deadline_ms = 60000)
      : SocketPeer(path, deadline_ms) {
    Start([this](int fd, std::uint64_t end) { Serve(fd, end); });
  }
  ~NibblePeer() { Join(); }
  NibblePeer(const NibblePeer&) = delete;
  NibblePeer& operator=(const NibblePeer&) = delete;

  int messages() const { return messages_; }

 private:
  void Serve(int fd, std::uint64_t end) {
    const unsigned char hello[2] = {'S', 0x07};  // toggle 0, nibble 0
    (void)!::write(fd, hello, 2);
    int phase = 0, nibbles = 0;
    unsigned char low = 0;
    std::string pending;
    ReadPieces(fd, end, [&](std::string_view piece) {
      pending.append(piece);
      std::size_t i = 0;
      for (; i + 1 < pending.size(); i += 2) {
        ++messages_;
        const auto value = static_cast<unsigned char>(pending[i + 1]);
        if (pending[i] != 'D' || ((value >> 4) & 1) == phase) continue;
        phase = (value >> 4) & 1;
        const unsigned char nibble = value & 0x0F;
        if (nibbles++ % 2 == 0)
          low = nibble;
        else
          received_.push_back(static_cast<char>(low | (nibble << 4)));
        const unsigned char answer[2] = {
            'S', static_cast<unsigned char>((nibble << 3) | (phase << 7) | 0x07)};
        (void)!::write(fd, answer, 2);
      }
      pending.erase(0, i);
    });
  }

  int messages_ = 0;
};

// A peer on a Unix socket that sends `hello` once connected and keeps every byte it gets until
// the PC's end closes the connection.
class MessagePeer : public SocketPeer {
 public:
  MessagePeer(const std::string& path, std::string hello, int deadline_ms = 30000)
      : SocketPeer(path, deadline_ms), hello_(std::move(hello)) {
    Start([this](int fd, std::uint64_t end) {
      // The PC's end may have come and gone already: no SIGPIPE for a hello it missed.
      (void)!::send(fd, hello_.data(), hello_.size(), MSG_NOSIGNAL);
      ReadPieces(fd, end, [this](std::string_view piece) { received_.append(piece); });
    });
  }
  ~MessagePeer() { Join(); }
  MessagePeer(const MessagePeer&) = delete;
  MessagePeer& operator=(const MessagePeer&) = delete;

 private:
  std::string hello_;
};

// A peer on a Unix socket that takes the first `bytes` bytes of messages and hangs up, as a
// program that crashes in the middle of a transfer.
class QuittingPeer : public SocketPeer {
 public:
  QuittingPeer(const std::string& path, std::size_t bytes, int deadline_ms = 30000)
      : SocketPeer(path, deadline_ms) {
    Start([this, bytes](int fd, std::uint64_t end) {
      while (received_.size() < bytes && PeerNowMs() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        char buffer[64];
        const ssize_t got =
            ::read(fd, buffer, std::min<std::size_t>(sizeof buffer, bytes - received_.size()));
        if (got <= 0) break;
        received_.append(buffer, static_cast<std::size_t>(got));
      }
    });
  }
  ~QuittingPeer() { Join(); }
  QuittingPeer(const QuittingPeer&) = delete;
  QuittingPeer& operator=(const QuittingPeer&) = delete;
};

}  // namespace corvane::testing
