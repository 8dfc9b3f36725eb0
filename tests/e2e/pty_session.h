// The end-to-end harness: runs a program in a pseudo-terminal (80 x 25 unless told,
// TERM=xterm-256color), types bytes into it and reads the rendered screen back through libvterm.
// Waits are for the screen or for the process, always with a deadline, never for a fixed time. The
// harness keeps its own descriptor of the terminal's slave side open, so the screen, the output and
// the tty modes stay readable after the program has ended.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace corvane::testing {

// The deadline every wait uses unless told otherwise.
constexpr std::chrono::milliseconds kDefaultDeadline{10'000};

// How a process ended: with an exit code, or killed by a signal.
struct ExitStatus {
  bool signaled = false;
  int value = 0;  // the exit code, or the signal number when signaled

  static constexpr ExitStatus Code(int code) { return {false, code}; }
  static constexpr ExitStatus Signal(int signal) { return {true, signal}; }
  static ExitStatus FromWaitStatus(int wait_status);
  bool operator==(const ExitStatus&) const = default;
};
std::string Describe(const ExitStatus& status);
void PrintTo(const ExitStatus& status, std::ostream* out);

// The processes whose parent is parent, from /proc.
std::vector<pid_t> ChildProcesses(pid_t parent);

struct Rgb {
  std::uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const Rgb&) const = default;
};
void PrintTo(const Rgb& colour, std::ostream* out);

// One cell of the rendered screen.
struct CellView {
  std::string glyph;  // UTF-8; a blank for an empty cell
  Rgb fg, bg;         // as shown (the palette applied; reverse video not applied)
  bool default_fg = true, default_bg = true;
  std::optional<int> fg_index, bg_index;  // palette index when the colour was given as one
  bool bold = false, underline = false, blink = false, reverse = false;
};

struct CursorPosition {
  int row = 0, column = 0;  // 0-based
  bool operator==(const CursorPosition&) const = default;
};
void PrintTo(const CursorPosition& position, std::ostream* out);

// The differences between two sets of tty modes, one per line ("c_lflag: ICANON ECHO cleared"),
// or an empty string when they are the same.
std::string TermiosDifference(const termios& before, const termios& after);
::testing::AssertionResult SameTtyModes(const termios& before, const termios& after);

class PtySession {
 public:
  static constexpr int kDefaultRows = 25, kDefaultColumns = 80;

  struct Options {
    // argv; args[0] is the program (a path, or a name looked up in PATH).
    std::vector<std::string> args;
    // The working directory; empty keeps the test's own.
    std::string cwd;
    // Added to (or replacing names in) the clean environment: HOME, PATH=/usr/local/bin:/usr/bin:
    // /bin, TERM=xterm-256color, LANG=LC_ALL=C.UTF-8, and the sanitizer options when set.
    std::vector<std::pair<std::string, std::string>> env;
    // Runs the program as a command of a non-interactive `/bin/sh -c`, which stays its parent and
    // never repairs the tty modes (an interactive shell would). The shell exits with the
    // program's status ($?, so 128 + n for a program killed by signal n) after shell_epilogue.
    bool under_shell = false;
    std::string shell_epilogue;
    // The terminal's size.
    int rows = kDefaultRows, columns = kDefaultColumns;
  };

  PtySession();
  ~PtySession();  // kills whatever still runs in the terminal's session
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Starts the program; false (with the reason) when the terminal or the process cannot be made.
  ::testing::AssertionResult Start(Options options);

  // Changes the terminal's size as a window resize does (the program gets SIGWINCH).
  void Resize(int rows, int columns);
  int rows() const { return rows_; }
  int columns() const { return columns_; }

  // Writes bytes to the terminal as typed keys.
  void Send(std::string_view bytes);

  // Closes the terminal as closing its window does: the harness lets go of both sides, so the
  // kernel hangs the terminal up. The screen stays as last read; WaitExit still waits for the
  // program.
  void CloseTerminal();

  // Reads what the program wrote until the predicate holds on the screen, the deadline passes or
  // the program has ended with the predicate still false. The failure carries the screen.
  ::testing::AssertionResult WaitFor(const std::function<bool(const PtySession&)>& predicate,
                                     std::string_view description,
                                     std::chrono::milliseconds deadline = kDefaultDeadline);
  // Waits until text is on the screen (within one row).
  ::testing::AssertionResult WaitFor(std::string_view text,
                                     std::chrono::milliseconds deadline = kDefaultDeadline);
  // Waits until text is no longer on the screen.
  ::testing::AssertionResult WaitForGone(std::string_view text,
                                         std::chrono::milliseconds deadline = kDefaultDeadline);

  // Waits for the started process to end (reading its output meanwhile); nullopt at the deadline.
  std::optional<ExitStatus> WaitExit(std::chrono::milliseconds deadline = kDefaultDeadline);
  bool running() const { return pid_ > 0 && !exit_status_; }

  // Sends a signal to the program (under a shell: to the shell's child, not the shell).
  ::testing::AssertionResult Kill(int signal);
  // The program's process id; under a shell waits for the shell to start it. -1 if it never does.
  pid_t ProgramPid(std::chrono::milliseconds deadline = kDefaultDeadline);

  // The rendered screen. Rows and columns are 0-based.
  std::string RowText(int row) const;  // columns() cells, trailing blanks kept
  std::string ScreenText() const;      // all rows, each ended by '\n'
  bool ScreenContains(std::string_view text) const;
  CellView Cell(int row, int column) const;
  CursorPosition CursorPos() const;
  bool cursor_visible() const { return cursor_visible_; }
  int cursor_shape() const { return cursor_shape_; }  // a VTERM_PROP_CURSORSHAPE_* value
  bool cursor_blink() const { return cursor_blink_; }
  bool alternate_screen() const { return alternate_screen_; }
  // The screen with row numbers and the cursor, the process state and the last bytes written.
  std::string Dump() const;

  // Every byte the program wrote to the terminal so far, and the bytes since a mark.
  const std::string& output() const { return output_; }
  std::size_t Mark() const { return output_.size(); }
  std::string_view OutputSince(std::size_t mark) const;

  // The modes of the terminal as the program sees them (tcgetattr on the master reports the slave
  // side), and as they were before the program started.
  termios TtyModes() const;
  const termios& initial_tty_modes() const { return initial_modes_; }

 private:
  // Waits up to timeout for output or the process's end and takes in whatever came.
  void Pump(std::chrono::milliseconds timeout);
  void Drain();
  void Feed(const char* bytes, std::size_t length);
  void Reap(bool block);

  friend struct VTermCallbacks;

  int master_fd_ = -1;
  int slave_fd_ = -1;  // held so the terminal outlives the program
  int pid_fd_ = -1;    // readable when the process ends; -1 where pidfd_open is missing
  pid_t pid_ = -1;
  int rows_ = kDefaultRows, columns_ = kDefaultColumns;
  bool under_shell_ = false;
  pid_t program_pid_ = -1;
  std::string program_path_;  // the program as resolved, to tell it from the shell's fork
  std::optional<ExitStatus> exit_status_;
  termios initial_modes_{};
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::string output_;
  bool cursor_visible_ = true, cursor_blink_ = true, alternate_screen_ = false;
  int cursor_shape_ = 1;
};

}  // namespace corvane::testing
