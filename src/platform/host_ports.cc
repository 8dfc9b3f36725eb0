#include "platform/host_ports.h"

#include <fcntl.h>
#include <linux/ppdev.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/clock.h"
#include "platform/ending_signals.h"
#include "platform/printer.h"

namespace corvane {

namespace {

// The bytes a socket link keeps for a peer that reads slowly before the program must wait.
constexpr std::size_t kSerialQueue = 4096;
constexpr std::size_t kParallelQueue = 65536;
constexpr int kPeerWaitMs = 2000;
// How long the first read of a peer's lines waits for the peer to state them, when it has said
// nothing yet: a peer that answers the connection with its lines is seen by a program that
// reads them at once; one that says nothing costs this once.
constexpr int kFirstMessageMs = 200;
// How long the bytes sent may take to leave when a line is closed.
constexpr std::uint64_t kDrainMs = 2000;

std::string Reason(const std::string& path, const char* what) {
  return path + ": " + what + " (" + std::strerror(errno) + ")";
}

class SystemCalls final : public DeviceCalls {
 public:
  int Open(const char* path, int flags) override { return ::open(path, flags); }
  int Ioctl(int fd, unsigned long request, void* argument) override {
    return ::ioctl(fd, request, argument);
  }
  int Close(int fd) override { return ::close(fd); }
};

// ---- The devices claimed, for the signals that end the program.

// What gives one claimed device back, in plain data made at the claim, so that a signal handler
// can do it without allocating: the descriptor, and a tty's settings as found or the calls that
// reach a ppdev device. fd is taken with an exchange by whoever gives the device back (the link
// at its end, or ReleaseClaimedPorts), so that it is done once.
struct Claim {
  std::atomic<bool> used{false};
  std::atomic<int> fd{-1};
  termios saved{};               // a tty's
  DeviceCalls* calls = nullptr;  // a ppdev device's; nullptr for a tty
};
// Seven devices at most per run; room for a run's links and the last run's still closing.
std::array<Claim, 16> g_claims;
// The claims held (the main thread's count), and whether the ending signals' handlers are ours.
int g_claims_held = 0;
std::array<bool, kEndingSignals.size()> g_own_handler{};

void GiveBack(const Claim& claim, int fd) {
  if (claim.calls != nullptr) {
    claim.calls->Ioctl(fd, PPRELEASE, nullptr);
  } else {
    ::tcsetattr(fd, TCSANOW, &claim.saved);
    ::ioctl(fd, TIOCNXCL);
  }
}

// An ending signal while devices are held, in a process that did not handle it: the devices are
// given back, then the signal ends the process with its default action, so the exit status
// shows it.
void OnEndingSignal(int signal) {
  ReleaseClaimedPorts();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  ::raise(signal);
  sigset_t own;
  sigemptyset(&own);
  sigaddset(&own, signal);
  pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
  ::_exit(128 + signal);
}

// The ending signals that would end the process at once (their default action) get a handler
// that gives the devices back first; a signal that has a handler (the live terminal's, which
// gives them back itself) or is ignored is left as it is.
void HandleEndingSignals() {
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    struct sigaction old {};
    if (sigaction(kEndingSignals[i], nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : kEndingSignals) sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    g_own_handler[i] = sigaction(kEndingSignals[i], &action, nullptr) == 0;
  }
}

void DefaultEndingSignals() {
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    if (!std::exchange(g_own_handler[i], false)) continue;
    struct sigaction old {};
    if (sigaction(kEndingSignals[i], nullptr, &old) != 0 || old.sa_handler != OnEndingSignal)
      continue;  // someone put a handler of their own since
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(kEndingSignals[i], &action, nullptr);
  }
}

// Notes a device claimed; the index to give it back by, or -1 when there is no room (it is then
// given back at its link's end only).
int NoteClaim(int fd, const termios* saved, DeviceCalls* calls) {
  for (std::size_t i = 0; i < g_claims.size(); ++i) {
    Claim& claim = g_claims[i];
    bool expected = false;
    if (!claim.used.compare_exchange_strong(expected, true)) continue;
    claim.saved = saved != nullptr ? *saved : termios{};
    claim.calls = calls;
    claim.fd.store(fd);
    if (g_claims_held++ == 0) HandleEndingSignals();
    return static_cast<int>(i);
  }
  return -1;
}

// The link's end: gives its device back unless a signal handler already did, and frees the note.
void EndClaim(int index, int fd, const termios* saved, DeviceCalls* calls) {
  if (index < 0) {
    Claim unnoted;
    if (saved != nullptr) unnoted.saved = *saved;
    unnoted.calls = calls;
    GiveBack(unnoted, fd);
    return;
  }
  Claim& claim = g_claims[static_cast<std::size_t>(index)];
  if (const int held = claim.fd.exchange(-1); held >= 0) GiveBack(claim, held);
  claim.used.store(false);
  if (--g_claims_held == 0) DefaultEndingSignals();
}

// ---- The printer.

class PrinterLink final : public ParallelLink {
 public:
  explicit PrinterLink(Printer& printer) : printer_(printer) {}
  void WriteData(std::uint8_t value) override { data_ = value; }
  std::uint8_t ReadData() override { return data_; }
  std::uint8_t ReadStatus() override {
    // Ready and selected; ACK low while the strobe is held.
    return (control_ & 1) ? 0x9F : 0xDF;
  }
  void WriteControl(std::uint8_t value) override {
    const bool strobe = value & 1, was = control_ & 1;
    control_ = value;
    if (strobe && !was) {
      std::uint32_t done = 0;
      printer_.Write(&data_, 1, done);
    } else if (!strobe && was) {
      ++interrupts_;  // ACK rises as the strobe ends
    }
  }
  int TakeInterrupts() override { return std::exchange(interrupts_, 0); }

 private:
  Printer& printer_;
  std::uint8_t data_ = 0;
  std::uint8_t control_ = 0;
  int interrupts_ = 0;
};

// ---- ppdev.

class PpdevLink final : public ParallelLink {
 public:
  PpdevLink(DeviceCalls& calls, int fd)
      : calls_(calls), fd_(fd), claim_(NoteClaim(fd, nullptr, &calls)) {}
  ~PpdevLink() override {
    EndClaim(claim_, fd_, nullptr, &calls_);
    calls_.Close(fd_);
  }
  PpdevLink(const PpdevLink&) = delete;
  PpdevLink& operator=(const PpdevLink&) = delete;

  void WriteData(std::uint8_t value) override { calls_.Ioctl(fd_, PPWDATA, &value); }
  std::uint8_t ReadData() override {
    unsigned char value = 0xFF;
    calls_.Ioctl(fd_, PPRDATA, &value);
    return value;
  }
  std::uint8_t ReadStatus() override {
    unsigned char value = 0xFF;
    calls_.Ioctl(fd_, PPRSTATUS, &value);
    return value;
  }
  void WriteControl(std::uint8_t value) override {
    unsigned char lines = value & 0x0F;
    calls_.Ioctl(fd_, PPWCONTROL, &lines);
    const bool input = value & 0x20;
    if (input != input_) {
      int direction = input ? 1 : 0;
      calls_.Ioctl(fd_, PPDATADIR, &direction);
      input_ = input;
    }
  }
  int TakeInterrupts() override {
    int count = 0;
    if (calls_.Ioctl(fd_, PPCLRIRQ, &count) != 0) return 0;
    return count;
  }

 private:
  DeviceCalls& calls_;
  int fd_;
  int claim_;
  bool input_ = false;
};

// ---- Sockets.

int ConnectSocket(const std::string& path, std::string& problem) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    problem = "unix:" + path + ": not a usable socket path";
    return -1;
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    problem = Reason("unix:" + path, "cannot make a socket");
    return -1;
  }
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    problem = Reason("unix:" + path, "no peer answers");
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

// Two-byte messages both ways over a connected stream socket.
class SocketChannel {
 public:
  explicit SocketChannel(int fd) : fd_(fd) {}
  ~SocketChannel() { ::close(fd_); }
  SocketChannel(const SocketChannel&) = delete;
  SocketChannel& operator=(const SocketChannel&) = delete;

  bool broken() const { return broken_; }
  std::size_t queued() const { return out_.size(); }

  // Before the first read of the lines: waits up to kFirstMessageMs for the peer's first
  // message while nothing has come from it, once per connection.
  void AwaitFirstMessage() {
    if (heard_ || awaited_ || broken_) return;
    awaited_ = true;
    const std::uint64_t end = MonotonicMs() + kFirstMessageMs;
    for (;;) {
      const std::uint64_t now = MonotonicMs();
      if (now >= end) return;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(end - now)) >= 0 || errno != EINTR) return;
    }
  }

  void Put(char kind, std::uint8_t value) {
    if (broken_) return;
    out_.push_back(kind);
    out_.push_back(static_cast<char>(value));
    Flush();
  }
  void Flush() {
    while (!out_.empty() && !broken_) {
      const ssize_t sent = ::send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent > 0) {
        out_.erase(0, static_cast<std::size_t>(sent));
      } else if (sent < 0 && errno == EINTR) {
        continue;
      } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return;
      } else {
        broken_ = true;
      }
    }
  }
  // Waits until the queue is below limit; a peer that reads nothing for a while is gone.
  void WaitBelow(std::size_t limit) {
    while (out_.size() >= limit && !broken_) {
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, kPeerWaitMs) <= 0) {
        broken_ = true;
        return;
      }
      Flush();
    }
  }
  // The messages that arrived, pairs of kind and value.
  template <typename Take>
  void Drain(Take take) {
    if (broken_) return;
    for (;;) {
      char buffer[512];
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (got < 0 && errno == EINTR) continue;
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
        broken_ = true;
        return;
      }
      if (got < 0) return;
      heard_ = true;
      in_.append(buffer, static_cast<std::size_t>(got));
      std::size_t i = 0;
      for (; i + 1 < in_.size(); i += 2) take(in_[i], static_cast<std::uint8_t>(in_[i + 1]));
      in_.erase(0, i);
      if (static_cast<std::size_t>(got) < sizeof buffer) return;
    }
  }

 private:
  int fd_;
  bool broken_ = false;
  bool heard_ = false;    // something came from the peer
  bool awaited_ = false;  // its first message was waited for
  std::string out_, in_;
};

class SocketParallelLink final : public ParallelLink {
 public:
  explicit SocketParallelLink(int fd) : channel_(fd) {}
  void WriteData(std::uint8_t value) override { Put('D', value); }
  std::uint8_t ReadData() override {
    channel_.AwaitFirstMessage();
    Drain();
    return data_;
  }
  std::uint8_t ReadStatus() override {
    channel_.AwaitFirstMessage();
    Drain();
    return status_;
  }
  void WriteControl(std::uint8_t value) override { Put('C', value); }
  int TakeInterrupts() override {
    Drain();
    return std::exchange(interrupts_, 0);
  }

 private:
  void Put(char kind, std::uint8_t value) {
    channel_.Put(kind, value);
    channel_.WaitBelow(kParallelQueue);
  }
  void Drain() {
    channel_.Drain([this](char kind, std::uint8_t value) {
      if (kind == 'S') {
        if ((value & 0x40) && !(status_ & 0x40)) ++interrupts_;
        status_ = value;
      } else if (kind == 'D') {
        data_ = value;
      }
    });
    // A peer that went away leaves a port with nothing attached.
    if (channel_.broken()) status_ = 0x7F;
  }

  SocketChannel channel_;
  std::uint8_t status_ = 0xDF;
  std::uint8_t data_ = 0xFF;
  int interrupts_ = 0;
};

class SocketSerialLink final : public SerialLink {
 public:
  explicit SocketSerialLink(int fd) : channel_(fd) {}
  std::size_t Receive(std::uint8_t* bytes, std::size_t size) override {
    Drain();
    const std::size_t n = std::min(size, received_.size());
    std::memcpy(bytes, received_.data(), n);
    received_.erase(0, n);
    return n;
  }
  bool Send(std::uint8_t byte) override {
    channel_.Flush();
    if (channel_.queued() >= kSerialQueue && !channel_.broken()) return false;
    channel_.Put('B', byte);
    return true;
  }
  void SetLine(const LineSettings&, std::uint16_t divisor, std::uint8_t lcr) override {
    channel_.Put('H', static_cast<std::uint8_t>(divisor));
    channel_.Put('W', static_cast<std::uint8_t>(divisor >> 8));
    channel_.Put('L', lcr);
  }
  void SetModemControl(std::uint8_t lines) override { channel_.Put('M', lines); }
  std::uint8_t ModemStatus() override {
    channel_.AwaitFirstMessage();
    Drain();
    return channel_.broken() ? 0 : modem_;
  }
  void SetBreak(bool on) override { channel_.Put('K', on ? 1 : 0); }
  bool TakeBreak() override {
    Drain();
    return std::exchange(break_, false);
  }

 private:
  void Drain() {
    if (received_.size() >= kSerialQueue) return;  // taken as the program reads
    channel_.Drain([this](char kind, std::uint8_t value) {
      if (kind == 'B')
        received_.push_back(static_cast<char>(value));
      else if (kind == 'M')
        modem_ = value & 0xF0;
      else if (kind == 'K' && value)
        break_ = true;
    });
  }

  SocketChannel channel_;
  std::string received_;
  std::uint8_t modem_ = kCts | kDsr | kDcd;
  bool break_ = false;
};

// ---- ttys and pseudo-terminals.

speed_t Speed(std::uint32_t baud) {
  struct Rate {
    std::uint32_t baud;
    speed_t speed;
  };
  // The rates termios knows, ascending; a divisor between two takes the nearer.
  constexpr Rate kRates[] = {{50, B50},        {75, B75},       {110, B110},     {134, B134},
                             {150, B150},      {200, B200},     {300, B300},     {600, B600},
                             {1200, B1200},    {1800, B1800},   {2400, B2400},   {4800, B4800},
                             {9600, B9600},    {19200, B19200}, {38400, B38400}, {57600, B57600},
                             {115200, B115200}};
  speed_t best = B115200;
  std::uint32_t best_gap = ~0u;
  for (const Rate& rate : kRates) {
    const std::uint32_t gap = rate.baud > baud ? rate.baud - baud : baud - rate.baud;
    if (gap < best_gap) {
      best_gap = gap;
      best = rate.speed;
    }
  }
  return best;
}

class FdSerialLink final : public SerialLink {
 public:
  // tty: a device with modem lines, its settings put back at the end; else a pseudo-terminal's
  // master, whose slave side (slave_fd) is held open.
  FdSerialLink(int fd, bool tty, int slave_fd, const termios& saved)
      : fd_(fd),
        tty_(tty),
        slave_fd_(slave_fd),
        saved_(saved),
        claim_(tty ? NoteClaim(fd, &saved, nullptr) : -1) {}
  ~FdSerialLink() override {
    // What was sent is not cut off by the end: a line's output queue drains, a
    // pseudo-terminal's bytes wait for its program to read them (each for a while at most).
    const std::uint64_t deadline = MonotonicMs() + kDrainMs;
    for (;;) {
      int waiting = 0;
      const bool known = tty_ ? ::ioctl(fd_, TIOCOUTQ, &waiting) == 0
                              : slave_fd_ >= 0 && ::ioctl(slave_fd_, FIONREAD, &waiting) == 0;
      if (!known || waiting <= 0 || MonotonicMs() >= deadline) break;
      ::usleep(5000);
    }
    if (tty_) EndClaim(claim_, fd_, &saved_, nullptr);
    ::close(fd_);
    if (slave_fd_ >= 0) ::close(slave_fd_);
  }
  FdSerialLink(const FdSerialLink&) = delete;
  FdSerialLink& operator=(const FdSerialLink&) = delete;

  std::size_t Receive(std::uint8_t* bytes, std::size_t size) override {
    const ssize_t got = ::read(fd_, bytes, size);
    return got > 0 ? static_cast<std::size_t>(got) : 0;
  }
  bool Send(std::uint8_t byte) override {
    for (;;) {
      const ssize_t sent = ::write(fd_, &byte, 1);
      if (sent == 1) return true;
      if (sent < 0 && errno == EINTR) continue;
      // A full buffer: the transmitter waits. Anything else: the byte is lost on a dead line,
      // as on a cable pulled out.
      return !(sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    }
  }
  void SetLine(const LineSettings& line, std::uint16_t, std::uint8_t) override {
    if (!tty_) return;
    termios t{};
    if (::tcgetattr(fd_, &t) != 0) return;
    ::cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    t.c_cflag |= CLOCAL | CREAD;
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= kSizes[(line.data_bits - 5) & 3];
    if (line.parity != 'N') t.c_cflag |= PARENB;
    if (line.parity == 'O' || line.parity == 'M') t.c_cflag |= PARODD;
#ifdef CMSPAR
    if (line.parity == 'M' || line.parity == 'S') t.c_cflag |= CMSPAR;
#endif
    if (line.stop_bits == 2) t.c_cflag |= CSTOPB;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    ::cfsetispeed(&t, Speed(line.baud));
    ::cfsetospeed(&t, Speed(line.baud));
    ::tcsetattr(fd_, TCSANOW, &t);
  }
  void SetModemControl(std::uint8_t lines) override {
    if (!tty_) return;
    int bits = 0;
    if (::ioctl(fd_, TIOCMGET, &bits) != 0) return;
    bits &= ~(TIOCM_DTR | TIOCM_RTS);
    if (lines & 1) bits |= TIOCM_DTR;
    if (lines & 2) bits |= TIOCM_RTS;
    ::ioctl(fd_, TIOCMSET, &bits);
  }
  std::uint8_t ModemStatus() override {
    if (!tty_) return kCts | kDsr | kDcd;
    int bits = 0;
    if (::ioctl(fd_, TIOCMGET, &bits) != 0) return kCts | kDsr | kDcd;
    return static_cast<std::uint8_t>(
        ((bits & TIOCM_CTS) ? kCts : 0) | ((bits & TIOCM_DSR) ? kDsr : 0) |
        ((bits & TIOCM_RI) ? kRi : 0) | ((bits & TIOCM_CD) ? kDcd : 0));
  }
  void SetBreak(bool on) override {
    if (tty_) ::ioctl(fd_, on ? TIOCSBRK : TIOCCBRK);
  }
  bool TakeBreak() override { return false; }

 private:
  int fd_;
  bool tty_;
  int slave_fd_;
  termios saved_;
  int claim_;
};

}  // namespace

void ReleaseClaimedPorts() {
  for (Claim& claim : g_claims)
    if (const int fd = claim.fd.exchange(-1); fd >= 0) GiveBack(claim, fd);
}

DeviceCalls& SystemDeviceCalls() {
  static SystemCalls calls;
  return calls;
}

bool ParsePortSetting(const std::string& value, bool parallel, PortSetting& setting) {
  if (value == "none") {
    setting = {PortWiring::kNone, ""};
  } else if (value == "printer" && parallel) {
    setting = {PortWiring::kPrinter, ""};
  } else if (value == "pty" && !parallel) {
    setting = {PortWiring::kPty, ""};
  } else if (value.rfind("unix:", 0) == 0 && value.size() > 5) {
    setting = {PortWiring::kSocket, value.substr(5)};
  } else if (!value.empty() && value[0] == '/') {
    setting = {PortWiring::kDevice, value};
  } else {
    return false;
  }
  return true;
}

PortSettings ReadPortSettings(std::vector<std::string>& problems) {
  PortSettings settings;
  auto read = [&](const std::string& name, bool parallel, PortSetting& setting) {
    const char* value = std::getenv(name.c_str());
    if (!value || !*value) return;
    if (!ParsePortSetting(value, parallel, setting))
      problems.push_back(name + "=" + value + ": not " +
                         (parallel ? "printer, a ppdev device (/dev/parport0)"
                                   : "pty, a tty device (/dev/ttyS0)") +
                         ", unix:PATH or none");
  };
  for (int i = 0; i < PortSettings::kParallelPorts; ++i)
    read("CORVANE_LPT" + std::to_string(i + 1), true, settings.lpt[i]);
  for (int i = 0; i < PortSettings::kSerialPorts; ++i)
    read("CORVANE_COM" + std::to_string(i + 1), false, settings.com[i]);
  return settings;
}

std::unique_ptr<ParallelLink> MakePrinterLink(Printer& printer) {
  return std::make_unique<PrinterLink>(printer);
}

std::unique_ptr<ParallelLink> OpenPpdevLink(const std::string& path, DeviceCalls& calls,
                                            std::string& problem) {
  const int fd = calls.Open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    problem = Reason(path, errno == ENOENT ? "no such parallel port" : "cannot be opened");
    return nullptr;
  }
  // Only a ppdev device takes the claim; another device named here is refused.
  if (calls.Ioctl(fd, PPEXCL, nullptr) != 0 || calls.Ioctl(fd, PPCLAIM, nullptr) != 0) {
    problem = errno == EBUSY ? path + ": the parallel port is in use by another program"
                             : Reason(path, "not a parallel port device (ppdev)");
    calls.Close(fd);
    return nullptr;
  }
  return std::make_unique<PpdevLink>(calls, fd);
}

std::unique_ptr<ParallelLink> OpenSocketParallelLink(const std::string& path,
                                                     std::string& problem) {
  const int fd = ConnectSocket(path, problem);
  if (fd < 0) return nullptr;
  return std::make_unique<SocketParallelLink>(fd);
}

std::unique_ptr<SerialLink> OpenSocketSerialLink(const std::string& path, std::string& problem) {
  const int fd = ConnectSocket(path, problem);
  if (fd < 0) return nullptr;
  return std::make_unique<SocketSerialLink>(fd);
}

std::unique_ptr<SerialLink> OpenTtyLink(const std::string& path, std::string& problem) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    problem = errno == EBUSY
                  ? path + ": the serial port is in use by another program"
                  : Reason(path, errno == ENOENT ? "no such serial port" : "cannot be opened");
    return nullptr;
  }
  termios saved{};
  if (!::isatty(fd) || ::tcgetattr(fd, &saved) != 0) {
    problem = path + ": not a serial port (a tty device)";
    ::close(fd);
    return nullptr;
  }
  // The link notes the claim before the line is taken, so that a signal from here on gives it
  // back.
  auto link = std::make_unique<FdSerialLink>(fd, true, -1, saved);
  if (::ioctl(fd, TIOCEXCL) != 0) {
    problem = Reason(path, "cannot be had exclusively");
    return nullptr;
  }
  link->SetLine(LineSettings{}, 48, 0x03);
  return link;
}

std::unique_ptr<SerialLink> OpenPseudoTerminalLink(std::string& name, std::string& problem) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    problem = Reason("pty", "no pseudo-terminal can be made");
    if (master >= 0) ::close(master);
    return nullptr;
  }
  const char* slave_name = ::ptsname(master);
  const int slave = slave_name ? ::open(slave_name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
  if (slave < 0) {
    problem = Reason("pty", "its other end cannot be opened");
    ::close(master);
    return nullptr;
  }
  // Raw both ways: no echo, no line editing, no translation of the bytes.
  termios t{};
  if (::tcgetattr(slave, &t) == 0) {
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
  }
  name = slave_name;
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  return std::make_unique<FdSerialLink>(master, false, slave, termios{});
}

bool HostPorts::OpenPseudoTerminals(std::string& reason) {
  for (int i = 0; i < PortSettings::kSerialPorts; ++i) {
    if (settings.com[i].wiring != PortWiring::kPty || ptys_[i]) continue;
    ptys_[i] = OpenPseudoTerminalLink(pty_names_[i], reason);
    if (!ptys_[i]) {
      reason = "COM" + std::to_string(i + 1) + ": " + reason;
      return false;
    }
  }
  return true;
}

std::vector<std::string> HostPorts::PseudoTerminalNotes() const {
  std::vector<std::string> notes;
  for (int i = 0; i < PortSettings::kSerialPorts; ++i)
    if (ptys_[i])
      notes.push_back("COM" + std::to_string(i + 1) + " is the pseudo-terminal " + pty_names_[i]);
  return notes;
}

}  // namespace corvane
