// The live terminal: the one module that touches the tty. It puts the tty in raw mode, draws
// the screen through the Renderer at the terminal's top-left, decodes input bytes into BIOS key
// words (a bracketed paste as pasted keys), and restores the tty on every way out (Close, fatal
// signals, stop and continue); a fatal signal also gives back the devices the ports hold.
//
// A frame is written when the program waits (Pump), or when a poll finds the oldest change not
// yet written 16 ms old; so one key gives one write. The screen takes the terminal's size (within
// the limits the program set on it) at the start and after every resize; a wait for a key ends
// when the screen's size changed, so the program can draw it again. While the terminal is
// smaller than the smallest screen a notice shows and typed keys are dropped, except those the
// screen's SmallTerminalKeys lets through; the program goes on once it is large enough.
#pragma once

#include <termios.h>

#include <array>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/frontend.h"
#include "terminal/graphics_view.h"
#include "terminal/key_decoder.h"
#include "terminal/renderer.h"
#include "terminal/term_caps.h"

namespace corvane {

class Keyboard;
class Screen;

class Terminal final : public Frontend {
 public:
  // Takes over the tty on in_fd / out_fd: raw mode, Alt as an Esc prefix, bracketed paste,
  // signal handlers; with alternate_screen the terminal's alternate screen where it has one
  // (the user's screen and scrollback come back as they were), else the terminal's old contents
  // scrolled out of view. Fails (nullptr, error says why) when either is not a tty, the terminal
  // cannot position the cursor, or another Terminal is open.
  static std::unique_ptr<Terminal> Open(int in_fd, int out_fd, std::string& error,
                                        bool alternate_screen = false);
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // 3 when the terminal shows colours, 7 when it does not.
  std::uint8_t video_mode() const;
  const TerminalCaps& caps() const { return renderer_.caps(); }
  // The terminal's size as last measured.
  int columns() const { return columns_; }
  int rows() const { return rows_; }

  // Draws a frame when the screen changed, then reads keys for up to wait_ms (< 0: until one).
  void Pump(Screen& screen, Keyboard& keyboard, int wait_ms) override;
  // Reads the keys that arrived without waiting; draws at most every 16 ms.
  void Poll(Screen& screen, Keyboard& keyboard) override;
  // True when the last frame is 16 ms old.
  bool FrameDue() override;
  // Gives the screen the terminal's size (the first frame does it too).
  void FitScreen(Screen& screen);
  // Draws the last frame and gives the tty back: the cursor at the start of the screen's
  // cursor row, or of the row after it when that row holds text; default colours and cursor,
  // the tty's settings as found. On the alternate screen, the user's screen comes back and the
  // screen's ending rows (Screen::ending_row) are written on it. Idempotent; the destructor
  // calls it.
  void Close(const Screen& screen);
  // Gives the tty back for a while (a child program runs); Resume takes it again and the next
  // frame is drawn whole.
  void Suspend();
  void Resume();
  // Re-measures the terminal, as a SIGWINCH does; the next frame is drawn whole.
  void Resized();
  // How long a lone Esc waits before it counts as the Esc key.
  void set_escape_delay_ms(int ms);

  // A function the handlers of SIGHUP, SIGTERM, SIGINT, SIGQUIT and the crash signals call
  // before they restore the tty (and when the tty hangs up). It must be async-signal-safe. The
  // text it gives back (or none) goes to stderr once the tty is restored.
  using EmergencyHook = const char* (*)(int signal);
  static void SetEmergencyHook(EmergencyHook hook);

 private:
  // What the signal handlers need, set up before they are installed.
  struct SignalState {
    int in_fd = -1, out_fd = -1, wake_fd = -1;
    termios saved{}, raw{};
    std::array<char, 192> leave{};  // restores the terminal's modes
    std::size_t leave_length = 0;
    std::array<char, 128> enter{};  // takes the terminal again after a stop
    std::size_t enter_length = 0;
    volatile std::sig_atomic_t raw_active = 0;  // the tty is in raw mode
    volatile std::sig_atomic_t resized = 0;     // SIGWINCH arrived
    volatile std::sig_atomic_t continued = 0;   // SIGCONT arrived: draw whole
    volatile std::sig_atomic_t fatal = 0;       // a fatal signal is being handled
  };
  // The signals the Terminal handles: ending ones, crashes, stop / continue, resize.
  static constexpr std::array<int, 14> kSignals = {SIGTERM, SIGHUP,  SIGINT,  SIGQUIT, SIGSEGV,
                                                   SIGABRT, SIGBUS,  SIGFPE,  SIGILL,  SIGTRAP,
                                                   SIGSYS,  SIGTSTP, SIGCONT, SIGWINCH};

  Terminal(int in_fd, int out_fd, const termios& saved, TerminalCaps caps, int wake_read_fd,
           int wake_write_fd, bool alternate_screen);
  // Gives the tty back, drawing screen first when there is one.
  void Release(const Screen* screen);
  void InstallHandlers();
  void RestoreHandlers();
  void EnterRawMode();
  void Measure();
  // Gives the screen the size last measured, and notes whether the terminal is too small.
  void Fit(Screen& screen);
  bool TooSmall() const { return too_small_; }
  // The notice's bytes while the terminal is too small: the size it needs, and the question
  // the program asks there.
  std::string Notice(const Screen& screen) const;
  // Gives a key typed while the notice shows to the program when it takes it there (a ^K is
  // held back until the key after it shows whether it begins ^K^Q); true when a key went.
  bool PushWhileTooSmall(Keyboard& keyboard, std::uint16_t key, bool pasted);
  // Takes the flags the signal handlers set; true when the terminal must be drawn whole.
  bool TakeSignals();
  bool SignalsArrived() const { return state_.resized != 0 || state_.continued != 0; }
  void Draw(Screen& screen);
  // The frame of a graphics mode (graphics_view); the text screen is drawn whole afterwards.
  std::string GraphicsFrame(Screen& screen);
  void ReadKeys(Screen& screen, Keyboard& keyboard, int wait_ms);
  // Takes a signal's effects: the screen fitted and drawn; true when its size changed.
  bool AfterSignals(Screen& screen);
  // Decodes the bytes read; true when a key went to the keyboard.
  bool DecodePending(Keyboard& keyboard, std::uint64_t now_ms);
  // The screen's ending rows as plain text lines (alternate screen only).
  static std::string EndingText(const Screen& screen);
  bool WriteAll(const std::string& bytes);
  [[noreturn]] void HangUp();

  [[noreturn]] static void OnFatalSignal(int signal);
  static void OnStop(int signal);
  static void OnContinue(int signal);
  static void OnResize(int signal);

  int in_fd_, out_fd_;
  int wake_read_fd_;
  SignalState state_;
  std::array<struct sigaction, kSignals.size()> old_actions_{};
  std::array<bool, kSignals.size()> installed_{};
  Renderer renderer_;
  std::unique_ptr<GraphicsView> graphics_;  // made when a graphics mode is first shown
  int columns_ = Screen::kDefaultColumns, rows_ = Screen::kDefaultRows;
  std::uint64_t measured_ = 1, fitted_ = 0;  // measurements taken and given to the screen
  const Screen* fitted_screen_ = nullptr;
  bool too_small_ = false;  // smaller than the smallest screen
  bool alternate_ = false;  // on the alternate screen
  bool closed_ = false;
  bool suspended_ = false;
  bool must_draw_ = true;     // draw even when the screen did not change
  std::string notice_shown_;  // the too-small notice on the terminal; empty when none
  bool held_ctrl_k_ = false;  // a ^K typed while the notice shows, waiting for a ^Q
  std::uint64_t drawn_generation_ = 0;
  // frame_ms_, change_seen_ms_ and input_checked_ms_ are times of the coarse clock (clock.h);
  // last_byte_ms_ is a fine one.
  std::uint64_t frame_ms_ = 0;          // when the last frame was written
  bool frame_asked_ = false;            // FrameDue said yes: the next poll draws
  bool change_seen_ = false;            // a poll saw a change that is not yet drawn
  std::uint64_t change_seen_ms_ = 0;    // when
  std::uint64_t input_checked_ms_ = 0;  // when a poll last asked the tty for input
  std::string pending_;                 // input bytes not yet decoded
  int pending_wait_ms_ = 0;             // how long they may wait for more
  std::uint64_t last_byte_ms_ = 0;
  bool pasting_ = false;  // the bytes are inside a bracketed paste
  KeyTimeouts timeouts_;
};

}  // namespace corvane
