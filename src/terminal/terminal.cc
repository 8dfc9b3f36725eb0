// The live tty: raw mode, frames, key input, resizes and the restore on every way out.
#include "terminal/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/ending_signals.h"
#include "platform/host_ports.h"
#include "platform/keyboard.h"
#include "platform/scan_codes.h"
#include "platform/screen.h"
#include "terminal/key_decoder.h"

namespace corvane {

namespace {

// The signal handlers find the open Terminal through this pointer: there is one Terminal per
// process, and a handler has no other way to reach it.
std::atomic<Terminal*> g_open_terminal{nullptr};
std::atomic<Terminal::EmergencyHook> g_emergency_hook{nullptr};

// kSignals[0 .. kTerminating) end the program and are left alone when they were ignored at
// start (nohup); kSignals[0 .. kFatal) restore the tty and end.
constexpr std::size_t kTerminating = 4;
constexpr std::size_t kFatal = 11;

constexpr std::uint64_t kFrameDelayMs = 16;
// Save the user's "meta sends escape" setting and have Alt sent as an Esc prefix; ask for
// bracketed paste. kLeaveModes undoes both.
constexpr char kEnterModes[] = "\x1b[?1036s\x1b[?1036h\x1b[?2004h";
constexpr char kLeaveModes[] = "\x1b[?2004l\x1b[?1036r";

// Writes all of bytes with async-signal-safe calls only.
void WriteRaw(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t written = write(fd, bytes, length);
    if (written > 0) {
      bytes += written;
      length -= static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

// The signals that come from outside at any moment and have handlers here: the ending ones,
// stop, continue and resize. Each handler runs with all of them held, so none of them runs in the
// middle of another (above all of the recovery write a hang-up starts). Crash signals are not
// held: a fault in a handler cannot wait.
sigset_t OutsideSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kEndingSignals) sigaddset(&set, signal);
  for (const int signal : {SIGTSTP, SIGCONT, SIGWINCH}) sigaddset(&set, signal);
  return set;
}

void SetAction(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = OutsideSignals();
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

void AppendUtf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

bool Blank(const Cell& cell) { return cell.ch == 0x00 || cell.ch == ' ' || cell.ch == 0xFF; }

bool RowHoldsText(const Screen& screen, int row) {
  const Cell* cells = screen.RowCells(row);
  return !std::all_of(cells, cells + screen.columns(), Blank);
}

// A row's text up to its last non-blank cell, at most width cells, as UTF-8.
std::string RowText(const Screen& screen, int row, int width) {
  const Cell* cells = screen.RowCells(row);
  int end = std::min(screen.columns(), width);
  while (end > 0 && Blank(cells[end - 1])) --end;
  std::string text;
  for (int column = 0; column < end; ++column) {
    const char32_t glyph = Blank(cells[column]) ? U' ' : Cp437ToUnicode(cells[column].ch);
    AppendUtf8(text, glyph);
  }
  return text;
}

std::string LeaveBytes(const TerminalCaps& caps) {
  std::string out = "\x1b[m\x1b[?25h";
  if (caps.cursor_shape) out += "\x1b[0 q";
  out += kLeaveModes;
  return out;
}

}  // namespace

std::unique_ptr<Terminal> Terminal::Open(int in_fd, int out_fd, std::string& error,
                                         bool alternate_screen) {
  if (isatty(in_fd) == 0) {
    error = "input is not a terminal";
    return nullptr;
  }
  if (isatty(out_fd) == 0) {
    error = "output is not a terminal";
    return nullptr;
  }
  if (g_open_terminal.load() != nullptr) {
    error = "the terminal is already in use";
    return nullptr;
  }
  termios saved{};
  if (tcgetattr(in_fd, &saved) != 0) {
    error = std::string("cannot read the terminal settings: ") + std::strerror(errno);
    return nullptr;
  }
  const TerminalCaps caps = QueryTerminalCaps(out_fd);
  if (!caps.cursor_addressing) {
    const char* term = std::getenv("TERM");
    error = std::string("this terminal cannot position the cursor (TERM=") +
            (term != nullptr ? term : "") + ")";
    return nullptr;
  }
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = std::string("cannot create a pipe: ") + std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<Terminal> terminal(new Terminal(in_fd, out_fd, saved, caps, wake[0], wake[1],
                                                  alternate_screen && !caps.alternate_on.empty()));
  terminal->InstallHandlers();
  terminal->EnterRawMode();
  terminal->Measure();
  if (!terminal->alternate_) {
    // Scroll the terminal's old contents out of view: as many line feeds at its bottom row as
    // it has rows.
    std::string start = "\x1b[" + std::to_string(terminal->rows_) + "H";
    start.append(static_cast<std::size_t>(terminal->rows_), '\n');
    start += "\x1b[H";
    terminal->WriteAll(start);
  }
  return terminal;
}

Terminal::Terminal(int in_fd, int out_fd, const termios& saved, TerminalCaps caps, int wake_read_fd,
                   int wake_write_fd, bool alternate_screen)
    : in_fd_(in_fd),
      out_fd_(out_fd),
      wake_read_fd_(wake_read_fd),
      renderer_(caps),
      alternate_(alternate_screen) {
  state_.in_fd = in_fd;
  state_.out_fd = out_fd;
  state_.wake_fd = wake_write_fd;
  state_.saved = saved;
  // Raw input and output, 8 bits; no signal keys (^C ^Z ^\), no flow control (^S ^Q), no
  // extended input (^V ^O), no CR translation. Output is not translated: the renderer writes
  // CR and LF itself.
  termios raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  state_.raw = raw;
  // Cancel any sequence a frame cut short, end a scroll region, then leave the alternate screen,
  // or leave below the screen on a row in the terminal's own colours.
  const std::string leave =
      "\x18\x1b[r" + LeaveBytes(caps) + (alternate_ ? caps.alternate_off : "\x1b[999H\r\n\x1b[K");
  state_.leave_length = std::min(leave.size(), state_.leave.size());
  std::memcpy(state_.leave.data(), leave.data(), state_.leave_length);
  const std::string enter = (alternate_ ? caps.alternate_on : "") + kEnterModes;
  state_.enter_length = std::min(enter.size(), state_.enter.size());
  std::memcpy(state_.enter.data(), enter.data(), state_.enter_length);
}

Terminal::~Terminal() { Release(nullptr); }

std::uint8_t Terminal::video_mode() const {
  return caps().colours == ColourDepth::kNone ? Screen::kMonoMode : Screen::kColourMode;
}

void Terminal::SetEmergencyHook(EmergencyHook hook) { g_emergency_hook.store(hook); }

void Terminal::InstallHandlers() {
  g_open_terminal.store(this);
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    const int signal = kSignals[i];
    sigaction(signal, nullptr, &old_actions_[i]);
    if (i < kTerminating && old_actions_[i].sa_handler == SIG_IGN) continue;
    void (*handler)(int) = i < kFatal          ? OnFatalSignal
                           : signal == SIGTSTP ? OnStop
                           : signal == SIGCONT ? OnContinue
                                               : OnResize;
    SetAction(signal, handler);
    installed_[i] = true;
  }
}

void Terminal::RestoreHandlers() {
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    if (installed_[i]) sigaction(kSignals[i], &old_actions_[i], nullptr);
    installed_[i] = false;
  }
  g_open_terminal.store(nullptr);
}

void Terminal::EnterRawMode() {
  state_.raw_active = 1;
  tcsetattr(in_fd_, TCSANOW, &state_.raw);
  WriteAll(std::string(state_.enter.data(), state_.enter_length));
}

void Terminal::set_escape_delay_ms(int ms) {
  timeouts_.escape_ms = std::max(ms, 0);
  timeouts_.sequence_ms = std::max(kSequenceTimeoutMs, timeouts_.escape_ms);
}

void Terminal::Measure() {
  winsize size{};
  if (ioctl(out_fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    columns_ = size.ws_col;
    rows_ = size.ws_row;
  } else {
    columns_ = Screen::kDefaultColumns;
    rows_ = Screen::kDefaultRows;
  }
  ++measured_;
  renderer_.set_terminal_columns(columns_);
  renderer_.set_terminal_rows(rows_);
}

void Terminal::Fit(Screen& screen) {
  if (fitted_ != measured_ || fitted_screen_ != &screen || !screen.has_terminal()) {
    screen.FitTerminal(columns_, rows_);
    fitted_ = measured_;
    fitted_screen_ = &screen;
  }
  too_small_ = columns_ < screen.columns() || rows_ < screen.rows();
  if (!too_small_) held_ctrl_k_ = false;
}

void Terminal::FitScreen(Screen& screen) { Fit(screen); }

void Terminal::Resized() {
  Measure();
  renderer_.Invalidate();
  must_draw_ = true;
  notice_shown_.clear();
}

bool Terminal::TakeSignals() {
  bool whole = false;
  char drain[64];
  while (read(wake_read_fd_, drain, sizeof drain) > 0) {
  }
  if (state_.resized != 0) {
    state_.resized = 0;
    Resized();
    whole = true;
  }
  if (state_.continued != 0) {
    state_.continued = 0;
    Measure();
    renderer_.Invalidate();
    must_draw_ = true;
    notice_shown_.clear();
    whole = true;
  }
  return whole;
}

bool Terminal::AfterSignals(Screen& screen) {
  const std::uint64_t size = screen.size_generation();
  if (!TakeSignals()) return false;
  Fit(screen);
  if (screen.size_generation() != size) return true;
  Draw(screen);
  return false;
}

namespace {

// "an" before a number said with a vowel first (8, 11, 18, 80-89: the 80 columns of the usual
// screen), "a" before the others (the 40 of modes 0 and 1).
const char* ArticleFor(int number) {
  const bool vowel = number == 8 || number == 11 || number == 18 || (number >= 80 && number < 90);
  return vowel ? "an" : "a";
}

}  // namespace

std::string Terminal::Notice(const Screen& screen) const {
  const ScreenLimits& limits = screen.limits();
  std::string notice = std::string("Corvane needs ") + ArticleFor(limits.min_columns) + " " +
                       std::to_string(limits.min_columns) + " x " +
                       std::to_string(limits.min_rows) + " terminal (this one is " +
                       std::to_string(columns_) + " x " + std::to_string(rows_) + ")";
  if (screen.small_terminal_keys() == SmallTerminalKeys::kQuestion) {
    // The question the program asks, on the row below (on the notice's own row in a terminal
    // of one row), where it is answered.
    notice += rows_ > 1 ? "\r\n" : "\r\x1b[K";
    notice += RowText(screen, screen.cursor_row(), columns_);
  }
  return notice;
}

void Terminal::Draw(Screen& screen) {
  if (closed_ || suspended_) return;
  if (TooSmall()) {
    // The screen is drawn whole once the terminal is large enough; its damage is not kept.
    screen.ClearDamage();
    const std::string notice = Notice(screen);
    if (notice == notice_shown_) return;
    WriteAll(renderer_.EndRegion() + "\x1b[m\x1b[H\x1b[2J" + notice);
    notice_shown_ = notice;
    renderer_.Invalidate();
    return;
  }
  change_seen_ = false;
  frame_asked_ = false;
  if (!must_draw_ && screen.generation() == drawn_generation_) return;
  WriteAll(screen.graphics_mode() ? GraphicsFrame(screen) : renderer_.Frame(screen));
  drawn_generation_ = screen.generation();
  must_draw_ = false;
  frame_ms_ = CoarseMonotonicMs();
}

bool Terminal::FrameDue() {
  if (CoarseMonotonicMs() - frame_ms_ < kFrameDelayMs) return false;
  frame_asked_ = true;  // the next poll writes it
  return true;
}

// --- graphics modes (graphics_view) ---
std::string Terminal::GraphicsFrame(Screen& screen) {
  constexpr int kAnswerMs = 300;
  if (!graphics_) {
    graphics_ =
        std::make_unique<GraphicsView>(ChooseGraphicsKind(std::getenv("CORVANE_GRAPHICS"), [&] {
          return QueryDeviceAttributes(in_fd_, out_fd_, pending_, kAnswerMs);
        }));
  }
  const std::string end_region = renderer_.EndRegion();  // the text frames' scroll region
  renderer_.Invalidate();
  return end_region + graphics_->Frame(screen, columns_, must_draw_);
}
// --- end of graphics modes ---

void Terminal::Pump(Screen& screen, Keyboard& keyboard, int wait_ms) {
  if (closed_) return;
  const std::uint64_t size = screen.size_generation();
  if (SignalsArrived()) TakeSignals();
  Fit(screen);
  // A new size is the program's to draw first.
  if (screen.size_generation() != size && wait_ms < 0) return;
  Draw(screen);
  ReadKeys(screen, keyboard, wait_ms);
}

void Terminal::Poll(Screen& screen, Keyboard& keyboard) {
  if (closed_) return;
  // One coarse clock reading per poll (a poll may come many times a millisecond, in a
  // replace-all once a match); the tty itself is asked at most once a tick of that clock.
  const std::uint64_t now_ms = CoarseMonotonicMs();
  const std::uint64_t size = screen.size_generation();
  bool draw = (SignalsArrived() && TakeSignals()) || frame_asked_;
  Fit(screen);
  if (must_draw_ || screen.generation() != drawn_generation_) {
    if (!change_seen_) {
      change_seen_ = true;
      change_seen_ms_ = now_ms;
    } else if (now_ms - change_seen_ms_ >= kFrameDelayMs) {
      draw = true;
    }
  }
  // A new size is the program's to draw first; the next poll draws what it made of it.
  if (draw && screen.size_generation() == size) Draw(screen);
  if (now_ms != input_checked_ms_) {
    input_checked_ms_ = now_ms;
    ReadKeys(screen, keyboard, 0);
  } else if (!pending_.empty()) {
    DecodePending(keyboard, MonotonicMs());  // the pending bytes' times are fine readings
  }
}

void Terminal::ReadKeys(Screen& screen, Keyboard& keyboard, int wait_ms) {
  const std::uint64_t deadline_ms =
      MonotonicMs() + static_cast<std::uint64_t>(std::max(wait_ms, 0));
  bool polled = false;
  for (;;) {
    const std::uint64_t now_ms = MonotonicMs();
    const bool pushed = DecodePending(keyboard, now_ms);
    if (wait_ms < 0 ? pushed : polled && now_ms >= deadline_ms) return;
    int timeout_ms = -1;
    if (wait_ms >= 0)
      timeout_ms = static_cast<int>(deadline_ms > now_ms ? deadline_ms - now_ms : 0);
    if (!pending_.empty()) {
      // An Esc (or the start of a sequence) waits: poll again when it would be decoded as it is.
      const std::uint64_t since_ms = now_ms - last_byte_ms_;
      const auto wait = static_cast<std::uint64_t>(pending_wait_ms_);
      const int left_ms = since_ms >= wait ? 0 : static_cast<int>(wait - since_ms);
      timeout_ms = timeout_ms < 0 ? left_ms : std::min(timeout_ms, left_ms);
    }
    pollfd fds[2] = {{in_fd_, POLLIN, 0}, {wake_read_fd_, POLLIN, 0}};
    const int ready = poll(fds, 2, timeout_ms);
    polled = true;
    if (ready < 0) {
      if (errno != EINTR) return;
      if (AfterSignals(screen) && wait_ms < 0) return;
      continue;
    }
    if ((fds[1].revents & POLLIN) != 0 && AfterSignals(screen) && wait_ms < 0) return;
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      char bytes[4096];
      const ssize_t count = read(in_fd_, bytes, sizeof bytes);
      if (count > 0) {
        pending_.append(bytes, static_cast<std::size_t>(count));
        last_byte_ms_ = MonotonicMs();
      } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
        HangUp();
      }
    }
  }
}

bool Terminal::DecodePending(Keyboard& keyboard, std::uint64_t now_ms) {
  bool pushed = false;
  std::size_t done = 0;
  const int since = static_cast<int>(std::min<std::uint64_t>(now_ms - last_byte_ms_, INT_MAX));
  while (done < pending_.size()) {
    const std::string_view bytes = std::string_view(pending_).substr(done);
    DecodedKey decoded =
        pasting_ ? DecodePasted(bytes, since, timeouts_) : DecodeKey(bytes, since, timeouts_);
    if (decoded.status == DecodedKey::Status::kNeedMore) {
      pending_wait_ms_ = decoded.wait_ms;
      if (since < decoded.wait_ms) break;
      // The decoder waits past its own timeout: drop the byte rather than wait for ever.
      decoded = {DecodedKey::Status::kReject, 0, 1};
    }
    switch (decoded.status) {
      case DecodedKey::Status::kKey:
        // Keys typed while the notice is up are not the program's (its screen is not shown),
        // except the ones it takes there.
        if (!TooSmall()) {
          keyboard.Push(decoded.key, pasting_);
          pushed = true;
        } else if (PushWhileTooSmall(keyboard, decoded.key, pasting_)) {
          pushed = true;
        }
        break;
      case DecodedKey::Status::kPasteBegin:
        pasting_ = true;
        break;
      case DecodedKey::Status::kPasteEnd:
        pasting_ = false;
        break;
      default:
        break;
    }
    done += std::clamp<std::size_t>(decoded.consumed, 1, bytes.size());
  }
  pending_.erase(0, done);
  return pushed;
}

bool Terminal::PushWhileTooSmall(Keyboard& keyboard, std::uint16_t key, bool pasted) {
  constexpr std::uint8_t kCtrlK = 0x0B, kCtrlQ = 0x11;
  constexpr std::uint16_t kCtrlKWord = KeyWord(scan::Letter('K'), kCtrlK);
  switch (fitted_screen_ != nullptr ? fitted_screen_->small_terminal_keys()
                                    : SmallTerminalKeys::kNone) {
    case SmallTerminalKeys::kNone:
      return false;
    case SmallTerminalKeys::kQuestion:
    case SmallTerminalKeys::kProgram:
      keyboard.Push(key, pasted);
      return true;
    case SmallTerminalKeys::kExitKeys:
      break;
  }
  if (pasted) return false;
  const bool held = held_ctrl_k_;
  held_ctrl_k_ = false;
  if (KeyChar(key) == kCtrlK && !IsExtendedKey(key)) {
    held_ctrl_k_ = true;
  } else if (held && KeyChar(key) == kCtrlQ && !IsExtendedKey(key)) {
    keyboard.Push(kCtrlKWord);
    keyboard.Push(key);
    return true;
  } else if (key == KeyWord(scan::F(2)) || key == KeyWord(scan::Letter('X'))) {
    keyboard.Push(key);
    return true;
  }
  return false;
}

bool Terminal::WriteAll(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = write(out_fd_, bytes.data() + done, bytes.size() - done);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && errno == EAGAIN) {
      pollfd out{out_fd_, POLLOUT, 0};
      poll(&out, 1, 100);
    } else {
      return false;
    }
  }
  return true;
}

void Terminal::Close(const Screen& screen) { Release(&screen); }

void Terminal::Release(const Screen* screen) {
  if (closed_) return;
  if (!suspended_) {
    std::string bytes;
    if (alternate_) {
      // The user's screen comes back as it was; the program's last words are written on it.
      bytes = renderer_.EndRegion() + LeaveBytes(caps()) + caps().alternate_off;
      if (screen != nullptr) bytes += EndingText(*screen);
      WriteAll(bytes);
      bytes.clear();
    } else if (TooSmall() || screen == nullptr) {
      // Colours first: a line feed that scrolls the terminal erases the new row in them; the
      // row the shell's prompt comes on is erased in the terminal's own colours.
      bytes = renderer_.EndRegion();
      bytes += TooSmall() ? "\x1b[m\r\n\x1b[K" : "\x1b[m\x1b[999H\r\n\x1b[K";
    } else {
      bytes = renderer_.Draw(*screen) + renderer_.EndRegion();
      const int row = std::clamp(screen->cursor_row(), 0, screen->rows() - 1);
      bytes += "\x1b[m\x1b[" + std::to_string(row + 1) + "H";
      if (RowHoldsText(*screen, row)) bytes += "\r\n";
      bytes += "\x1b[K";
    }
    if (!alternate_) bytes += LeaveBytes(caps());
    WriteAll(bytes);
    state_.raw_active = 0;
    tcsetattr(in_fd_, TCSANOW, &state_.saved);
  }
  RestoreHandlers();
  close(wake_read_fd_);
  close(state_.wake_fd);
  closed_ = true;
}

std::string Terminal::EndingText(const Screen& screen) {
  const int first = screen.ending_row();
  const int last = std::clamp(screen.cursor_row(), 0, screen.rows() - 1);
  if (first < 0 || first > last) return {};
  std::string text;
  for (int row = first; row <= last; ++row) {
    text += RowText(screen, row, screen.columns());
    if (row < last || RowHoldsText(screen, row)) text += "\r\n";
  }
  return text;
}

void Terminal::Suspend() {
  if (closed_ || suspended_) return;
  WriteAll(renderer_.EndRegion() + LeaveBytes(caps()) + (alternate_ ? caps().alternate_off : ""));
  state_.raw_active = 0;
  tcsetattr(in_fd_, TCSANOW, &state_.saved);
  suspended_ = true;
}

void Terminal::Resume() {
  if (closed_ || !suspended_) return;
  suspended_ = false;
  EnterRawMode();
  Resized();
}

void Terminal::HangUp() {
  // As the handler of SIGHUP would run: with the outside signals held from here on.
  const sigset_t held = OutsideSignals();
  pthread_sigmask(SIG_BLOCK, &held, nullptr);
  OnFatalSignal(SIGHUP);
}

void Terminal::OnFatalSignal(int signal) {
  // The outside signals are held (the handler's mask, or HangUp): a second hang-up, the
  // continue that comes with it or a stop waits until the program has ended, so nothing
  // interrupts the emergency hook (the recovery write) or the restore of the tty.
  Terminal* terminal = g_open_terminal.load();
  SignalState* state = terminal != nullptr ? &terminal->state_ : nullptr;
  const bool first = state == nullptr || state->fatal == 0;
  if (state != nullptr) state->fatal = 1;
  const char* notice = nullptr;
  if (EmergencyHook hook = g_emergency_hook.load(); hook != nullptr && first) notice = hook(signal);
  if (state != nullptr && state->raw_active != 0) {
    tcsetattr(state->in_fd, TCSANOW, &state->saved);
    WriteRaw(state->out_fd, state->leave.data(), state->leave_length);
    state->raw_active = 0;
  }
  // The devices a DOS program's ports hold (a serial line's settings, its exclusive hold, a
  // parallel port's claim) are given back too: no destructor runs from here.
  ReleaseClaimedPorts();
  if (notice != nullptr) WriteRaw(STDERR_FILENO, notice, std::strlen(notice));
  // Die of the signal itself, so the exit status shows it: with the default action, let through
  // alone; the other signals stay held, so no handler of theirs runs any more.
  SetAction(signal, SIG_DFL);
  raise(signal);
  sigset_t own;
  sigemptyset(&own);
  sigaddset(&own, signal);
  pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
  _exit(128 + signal);
}

void Terminal::OnStop(int) {
  const int saved_errno = errno;
  Terminal* terminal = g_open_terminal.load();
  SignalState* state = terminal != nullptr ? &terminal->state_ : nullptr;
  const bool was_raw = state != nullptr && state->raw_active != 0;
  if (was_raw) {
    tcsetattr(state->in_fd, TCSANOW, &state->saved);
    WriteRaw(state->out_fd, state->leave.data(), state->leave_length);
  }
  // Stop with the default action, then take the tty again (also when the stop was discarded
  // because the process group is orphaned).
  SetAction(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  SetAction(SIGTSTP, OnStop);
  if (was_raw) OnContinue(SIGCONT);
  errno = saved_errno;
}

void Terminal::OnContinue(int) {
  const int saved_errno = errno;
  Terminal* terminal = g_open_terminal.load();
  if (terminal != nullptr && terminal->state_.raw_active != 0) {
    SignalState& state = terminal->state_;
    tcsetattr(state.in_fd, TCSANOW, &state.raw);
    WriteRaw(state.out_fd, state.enter.data(), state.enter_length);
    state.continued = 1;
    WriteRaw(state.wake_fd, "c", 1);
  }
  errno = saved_errno;
}

void Terminal::OnResize(int) {
  const int saved_errno = errno;
  Terminal* terminal = g_open_terminal.load();
  if (terminal != nullptr) {
    terminal->state_.resized = 1;
    WriteRaw(terminal->state_.wake_fd, "w", 1);
  }
  errno = saved_errno;
}

}  // namespace corvane
