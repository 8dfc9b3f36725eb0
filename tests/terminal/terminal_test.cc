// The live terminal on a pseudo-terminal: open and close, keys, frames, the too-small notice and
// resizes, and the tty restored on the ways out, signals included (in forked children).
#include "terminal/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "platform/keyboard.h"
#include "platform/screen.h"
#include "terminal/key_decoder.h"
#include "vterm_replay.h"

namespace corvane {
namespace {

using testing::VtermReplay;

bool SameTermios(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

void WriteText(Screen& screen, int row, int column, const std::string& text, std::uint8_t attr) {
  for (std::size_t i = 0; i < text.size(); ++i)
    screen.SetCell(row, column + static_cast<int>(i),
                   Cell{static_cast<std::uint8_t>(text[i]), attr});
}

// The file descriptor the emergency hook reports to, in a forked child.
int g_hook_fd = -1;
// When set, the hook waits for a byte from it after its report, then reports 'z': a hook as slow
// as a recovery write, whose end shows.
int g_go_fd = -1;
const char* ReportSignal(int signal) {
  const char report = static_cast<char>('A' + signal);
  [[maybe_unused]] ssize_t written = write(g_hook_fd, &report, 1);
  if (g_go_fd >= 0) {
    char go = 0;
    while (read(g_go_fd, &go, 1) < 0 && errno == EINTR) {
    }
    written = write(g_hook_fd, "z", 1);
  }
  return nullptr;
}

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TERM", "xterm-256color", 1);
    unsetenv("COLORTERM");
    unsetenv("CORVANE_COLORS");
    winsize size{25, 80, 0, 0};
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    ASSERT_EQ(tcgetattr(slave_, &before_), 0);
  }
  void TearDown() override {
    close(master_);
    close(slave_);
  }

  std::unique_ptr<Terminal> Open() {
    std::string error;
    std::unique_ptr<Terminal> terminal = Terminal::Open(slave_, slave_, error);
    EXPECT_NE(terminal, nullptr) << error;
    return terminal;
  }

  // Reads what the terminal wrote until condition holds on the replay (or 2 s passed).
  bool ReadUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
      char bytes[8192];
      ssize_t count;
      while ((count = read(master_, bytes, sizeof bytes)) > 0) {
        output_.append(bytes, static_cast<std::size_t>(count));
        vt_.Feed(std::string_view(bytes, static_cast<std::size_t>(count)));
      }
      if (condition()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd fd{master_, POLLIN, 0};
      poll(&fd, 1, 20);
    }
  }
  // Reads what the terminal wrote until it has been quiet for 50 ms.
  void Drain() {
    char bytes[8192];
    ssize_t count;
    pollfd fd{master_, POLLIN, 0};
    while (poll(&fd, 1, 50) > 0 && (count = read(master_, bytes, sizeof bytes)) > 0) {
      output_.append(bytes, static_cast<std::size_t>(count));
      vt_.Feed(std::string_view(bytes, static_cast<std::size_t>(count)));
    }
  }
  void TypeOnMaster(std::string_view bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void SetSize(int rows, int columns) {
    winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
    ioctl(master_, TIOCSWINSZ, &size);
    vt_.Resize(rows, columns);
  }
  termios SlaveTermios() const {
    termios now{};
    tcgetattr(slave_, &now);
    return now;
  }

  int master_ = -1, slave_ = -1;
  termios before_{};
  std::string output_;
  VtermReplay vt_{25, 80};
};

// A frontend that is never asked: the keyboard under test is filled by Pump directly.
class NoFrontend final : public Frontend {
 public:
  void Pump(Screen&, Keyboard&, int) override {}
};

TEST_F(TerminalTest, OpenFailsWhenNotATerminal) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  std::string error;
  EXPECT_EQ(Terminal::Open(pipe_fds[0], slave_, error), nullptr);
  EXPECT_EQ(error, "input is not a terminal");
  EXPECT_EQ(Terminal::Open(slave_, pipe_fds[1], error), nullptr);
  EXPECT_EQ(error, "output is not a terminal");
  close(pipe_fds[0]);
  close(pipe_fds[1]);
  EXPECT_TRUE(SameTermios(SlaveTermios(), before_));
}

TEST_F(TerminalTest, CapabilitiesFromTerminfoAndColorterm) {
  struct Case {
    const char* term;
    const char* colorterm;       // nullptr: unset
    const char* corvane_colors;  // nullptr: unset
    ColourDepth colours;
    bool cursor_shape, erase_insert_delete, bce, save_restore, scroll_lines;
    const char* no_color = nullptr;  // nullptr: unset
  };
  // TERM, COLORTERM, CORVANE_COLORS, colour depth, cursor shape, EL ICH DCH, bce, ESC 7 / 8,
  // CSI n S / T, NO_COLOR
  constexpr Case kCases[] = {
      {"xterm-256color", nullptr, nullptr, ColourDepth::k256, true, true, true, true, true},
      {"xterm-256color", "truecolor", nullptr, ColourDepth::k256, true, true, true, true, true},
      {"xterm-256color", "truecolor", "exact", ColourDepth::kDirect, true, true, true, true, true},
      {"xterm-256color", nullptr, "exact", ColourDepth::k256, true, true, true, true, true},
      {"linux", nullptr, nullptr, ColourDepth::k16, false, true, true, true, false},
      {"linux", "24bit", "exact", ColourDepth::kDirect, false, true, true, true, false},
      {"tmux-256color", nullptr, nullptr, ColourDepth::k256, true, true, false, true, true},
      {"vt100", nullptr, nullptr, ColourDepth::kNone, false, false, false, true, false},
      {"vt100", "truecolor", "exact", ColourDepth::kNone, false, false, false, true, false},
      {"no-such-terminal", nullptr, nullptr, ColourDepth::k16, false, false, false, false, false},
      {"xterm-256color", nullptr, nullptr, ColourDepth::kNone, true, true, true, true, true, "1"},
      {"xterm-256color", "truecolor", "exact", ColourDepth::kNone, true, true, true, true, true,
       "yes"},
      {"xterm-256color", nullptr, nullptr, ColourDepth::k256, true, true, true, true, true, ""},
      {"no-such-terminal", nullptr, nullptr, ColourDepth::kNone, false, false, false, false, false,
       "1"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.term) + " " + (c.colorterm ? c.colorterm : "-") + " " +
                 (c.corvane_colors ? c.corvane_colors : "-") +
                 " NO_COLOR=" + (c.no_color ? c.no_color : "-"));
    if (c.no_color != nullptr) {
      setenv("NO_COLOR", c.no_color, 1);
    } else {
      unsetenv("NO_COLOR");
    }
    setenv("TERM", c.term, 1);
    if (c.colorterm != nullptr) {
      setenv("COLORTERM", c.colorterm, 1);
    } else {
      unsetenv("COLORTERM");
    }
    if (c.corvane_colors != nullptr) {
      setenv("CORVANE_COLORS", c.corvane_colors, 1);
    } else {
      unsetenv("CORVANE_COLORS");
    }
    const TerminalCaps caps = QueryTerminalCaps(slave_);
    EXPECT_EQ(caps.colours, c.colours);
    EXPECT_EQ(caps.cursor_shape, c.cursor_shape);
    EXPECT_EQ(caps.erase_line && caps.insert_delete, c.erase_insert_delete);
    EXPECT_EQ(caps.bce, c.bce);
    EXPECT_EQ(caps.save_restore, c.save_restore);
    EXPECT_EQ(caps.scroll_lines, c.scroll_lines);
    EXPECT_TRUE(caps.cursor_addressing);
  }
  unsetenv("COLORTERM");
  unsetenv("CORVANE_COLORS");
  unsetenv("NO_COLOR");
  // Terminfo "colors" of direct-colour entries, and of none.
  EXPECT_EQ(ColourDepthFor(0x1000000, "", "exact"), ColourDepth::kDirect);
  EXPECT_EQ(ColourDepthFor(0x1000000, ""), ColourDepth::k256);
  EXPECT_EQ(ColourDepthFor(-1, ""), ColourDepth::kNone);
  EXPECT_EQ(ColourDepthFor(-1, "truecolor", "exact"), ColourDepth::kNone);
  EXPECT_EQ(ColourDepthFor(88, ""), ColourDepth::k16);

  // A terminal that cannot position the cursor is refused before anything is written to it.
  setenv("TERM", "dumb", 1);
  std::string error;
  EXPECT_EQ(Terminal::Open(slave_, slave_, error), nullptr);
  EXPECT_EQ(error, "this terminal cannot position the cursor (TERM=dumb)");
  EXPECT_TRUE(SameTermios(SlaveTermios(), before_));
  Drain();
  EXPECT_EQ(output_, "");

  setenv("TERM", "vt100", 1);
  std::unique_ptr<Terminal> terminal = Open();
  ASSERT_NE(terminal, nullptr);
  EXPECT_EQ(terminal->video_mode(), Screen::kMonoMode);
}

TEST_F(TerminalTest, RawWhileOpenAndRestoredExactlyByClose) {
  Screen screen;
  {
    std::unique_ptr<Terminal> terminal = Open();
    ASSERT_NE(terminal, nullptr);
    const termios raw = SlaveTermios();
    EXPECT_EQ(raw.c_lflag & (ISIG | ICANON | ECHO | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (IXON | ICRNL), 0u);
    EXPECT_EQ(terminal->video_mode(), Screen::kColourMode);
    EXPECT_EQ(terminal->caps().colours, ColourDepth::k256);
    std::string error;
    EXPECT_EQ(Terminal::Open(slave_, slave_, error), nullptr) << "only one terminal at a time";
    terminal->Close(screen);
    EXPECT_TRUE(SameTermios(SlaveTermios(), before_));
    terminal->Close(screen);  // idempotent
  }
  EXPECT_TRUE(SameTermios(SlaveTermios(), before_));
  Drain();
  // The user's Alt setting is saved, then set, and restored at the end; bracketed paste is
  // asked for and undone.
  const std::size_t saved = output_.find("\x1b[?1036s"), set = output_.find("\x1b[?1036h");
  const std::size_t restored = output_.rfind("\x1b[?1036r");
  ASSERT_NE(saved, std::string::npos);
  ASSERT_NE(set, std::string::npos);
  ASSERT_NE(restored, std::string::npos);
  EXPECT_LT(saved, set);
  EXPECT_GT(restored, set);
  EXPECT_EQ(output_.find("\x1b[?1036l"), std::string::npos);
  EXPECT_NE(output_.find("\x1b[?2004h"), std::string::npos);
  EXPECT_GT(output_.rfind("\x1b[?2004l"), output_.rfind("\x1b[?2004h"));
  // The destructor alone restores too.
  { std::unique_ptr<Terminal> terminal = Open(); }
  EXPECT_TRUE(SameTermios(SlaveTermios(), before_));
}

TEST_F(TerminalTest, KeysArriveAsKeyWords) {
  std::unique_ptr<Terminal> terminal = Open();
  ASSERT_NE(terminal, nullptr);
  Screen screen;
  NoFrontend none;
  Keyboard keyboard(none, screen);

  TypeOnMaster("\x1b[1;5D");
  terminal->Pump(screen, keyboard, -1);
  ASSERT_EQ(keyboard.buffered(), 1u);
  EXPECT_EQ(keyboard.ReadKey(), 0x7300);

  // A sequence split across reads is still one key.
  TypeOnMaster("\x1b[1;");
  terminal->Pump(screen, keyboard, 0);
  EXPECT_EQ(keyboard.buffered(), 0u);
  TypeOnMaster("5D");
  terminal->Pump(screen, keyboard, -1);
  ASSERT_EQ(keyboard.buffered(), 1u);
  EXPECT_EQ(keyboard.ReadKey(), 0x7300);

  // A lone Esc counts as typed once nothing follows it for the escape timeout.
  TypeOnMaster("\x1b");
  const auto start = std::chrono::steady_clock::now();
  terminal->Pump(screen, keyboard, -1);
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(keyboard.buffered(), 1u);
  EXPECT_EQ(keyboard.ReadKey(), 0x011B);
  EXPECT_GE(waited, std::chrono::milliseconds(kDefaultEscapeDelayMs - 5));
  EXPECT_LT(waited, std::chrono::milliseconds(1000));

  // A slow link splits a sequence: ESC [ and its final byte 60 ms apart are still one key.
  TypeOnMaster("\x1b[");
  terminal->Pump(screen, keyboard, 60);
  EXPECT_EQ(keyboard.buffered(), 0u);
  TypeOnMaster("A");
  terminal->Pump(screen, keyboard, -1);
  ASSERT_EQ(keyboard.buffered(), 1u);
  EXPECT_EQ(keyboard.ReadKey(), 0x4800);

  // The lone-Esc delay is a setting: with 300 ms, ESC and x 100 ms apart are Alt-X.
  terminal->set_escape_delay_ms(300);
  TypeOnMaster("\x1b");
  terminal->Pump(screen, keyboard, 100);
  EXPECT_EQ(keyboard.buffered(), 0u);
  TypeOnMaster("x");
  terminal->Pump(screen, keyboard, -1);
  ASSERT_EQ(keyboard.buffered(), 1u);
  EXPECT_EQ(keyboard.ReadKey(), 0x2D00);

  // A bracketed paste arrives as pasted keys: characters, line ends as Enter, no commands.
  TypeOnMaster("\x1b[200~a\r\n\tb\x0b\x1b[201~c");
  for (int i = 0; i < 10 && keyboard.buffered() < 5; ++i) terminal->Pump(screen, keyboard, 20);
  struct Pasted {
    std::uint16_t key;
    bool pasted;
  };
  constexpr Pasted kPasted[] = {
      {0x1E61, true}, {0x1C0D, true}, {0x0F09, true}, {0x3062, true}, {0x2E63, false}};
  ASSERT_EQ(keyboard.buffered(), std::size(kPasted));
  for (const Pasted& p : kPasted) {
    EXPECT_EQ(keyboard.ReadKey(), p.key);
    EXPECT_EQ(keyboard.last_key_pasted(), p.pasted) << std::hex << p.key;
  }

  // A timed wait returns without keys.
  terminal->Pump(screen, keyboard, 10);
  EXPECT_EQ(keyboard.buffered(), 0u);
  terminal->Close(screen);
}

TEST_F(TerminalTest, FramesAppearOnTheTerminal) {
  std::unique_ptr<Terminal> terminal = Open();
  ASSERT_NE(terminal, nullptr);
  Screen screen;
  NoFrontend none;
  Keyboard keyboard(none, screen);
  screen.Fill(Cell{' ', 0x1E});
  WriteText(screen, 0, 0, "first row", 0x1E);
  WriteText(screen, 24, 70, "last row", 0x70);
  screen.SetCursor(0, 9);
  terminal->Pump(screen, keyboard, 0);
  ASSERT_TRUE(ReadUntil([&] { return vt_.RowText(24) == std::string(70, ' ') + "last row"; }));
  EXPECT_EQ(vt_.RowText(0), "first row");
  const VTermScreenCell cell = vt_.Cell(0, 0);
  // The terminal's own palette: bright yellow on blue.
  ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&cell.fg));
  ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&cell.bg));
  EXPECT_EQ(cell.fg.indexed.idx, 11);
  EXPECT_EQ(cell.bg.indexed.idx, 4);
  EXPECT_EQ(vt_.cursor_row(), 0);
  EXPECT_EQ(vt_.cursor_column(), 9);

  // Only what changed is written, in one piece.
  output_.clear();
  WriteText(screen, 0, 9, "!", 0x1E);
  screen.SetCursor(0, 10);
  terminal->Pump(screen, keyboard, 0);
  ASSERT_TRUE(ReadUntil([&] { return vt_.RowText(0) == "first row!"; }));
  EXPECT_EQ(output_, "!");

  // Poll right after a frame does not draw again within 16 ms; Pump does.
  WriteText(screen, 1, 0, "polled", 0x1E);
  terminal->Poll(screen, keyboard);
  Drain();
  EXPECT_EQ(vt_.RowText(1), "");
  terminal->Pump(screen, keyboard, 0);
  EXPECT_TRUE(ReadUntil([&] { return vt_.RowText(1) == "polled"; }));

  // A poll draws once the oldest change waiting is 16 ms old, in one write.
  WriteText(screen, 2, 0, "later", 0x1E);
  terminal->Poll(screen, keyboard);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  terminal->Poll(screen, keyboard);
  EXPECT_TRUE(ReadUntil([&] { return vt_.RowText(2) == "later"; }));
  terminal->Close(screen);
}

TEST_F(TerminalTest, ScreenTakesTheTerminalsSizeAndANoticeShowsBelowTheSmallest) {
  SetSize(20, 60);
  std::unique_ptr<Terminal> terminal = Open();
  ASSERT_NE(terminal, nullptr);
  Screen screen;
  NoFrontend none;
  Keyboard keyboard(none, screen);
  WriteText(screen, 3, 0, "screen text", 0x07);
  terminal->Pump(screen, keyboard, 0);
  ASSERT_TRUE(ReadUntil(
      [&] { return vt_.RowText(0) == "Corvane needs an 80 x 24 terminal (this one is 60 x 20)"; }));
  EXPECT_EQ(vt_.RowText(3), "");
  EXPECT_EQ(screen.columns(), 80);  // the smallest screen, kept until the terminal is larger
  EXPECT_EQ(screen.rows(), 24);
  // A DOS program's 40-column mode asks for less, in its own words.
  screen.set_limits({40, 40, 25, 25});
  terminal->Pump(screen, keyboard, 0);
  ASSERT_TRUE(ReadUntil(
      [&] { return vt_.RowText(0) == "Corvane needs a 40 x 25 terminal (this one is 60 x 20)"; }));
  screen.set_limits(Screen::kWholeTerminal);
  // Keys typed meanwhile do not reach the program, which does not show.
  TypeOnMaster("\x1b[BZ");
  terminal->Pump(screen, keyboard, 30);
  EXPECT_EQ(keyboard.buffered(), 0u);

  // The window grows; the kernel would send SIGWINCH to the terminal's foreground group. The
  // wait for a key ends so that the program can draw the new size; the next wait draws it.
  SetSize(30, 100);
  raise(SIGWINCH);
  terminal->Pump(screen, keyboard, -1);
  EXPECT_EQ(keyboard.buffered(), 0u);
  EXPECT_EQ(screen.columns(), 100);
  EXPECT_EQ(screen.rows(), 30);
  WriteText(screen, 29, 90, "bottom", 0x07);
  terminal->Pump(screen, keyboard, 0);
  ASSERT_TRUE(ReadUntil([&] { return vt_.RowText(3) == "screen text"; }));
  EXPECT_EQ(vt_.RowText(0), "");
  EXPECT_EQ(vt_.RowText(29), std::string(90, ' ') + "bottom");
  TypeOnMaster("Z");
  terminal->Pump(screen, keyboard, -1);
  ASSERT_EQ(keyboard.buffered(), 1u);
  EXPECT_EQ(keyboard.ReadKey(), 0x2C5A);

  // 80 x 24 is large enough; one column less shows the notice again (Resized() stands for the
  // signal).
  SetSize(24, 80);
  terminal->Resized();
  terminal->Pump(screen, keyboard, 0);
  ASSERT_TRUE(ReadUntil([&] { return vt_.RowText(3) == "screen text"; }));
  EXPECT_EQ(screen.rows(), 24);
  SetSize(24, 79);
  terminal->Resized();
  terminal->Pump(screen, keyboard, 0);
  EXPECT_TRUE(ReadUntil(
      [&] { return vt_.RowText(0) == "Corvane needs an 80 x 24 terminal (this one is 79 x 24)"; }));
  terminal->Close(screen);
  EXPECT_TRUE(SameTermios(SlaveTermios(), before_));
}

// Below the smallest screen the ways out still work: the editor takes ^K^Q, F2 and Alt-X (a ^K
// only with the ^Q after it), a question asked then shows below the notice and takes every
// key, and so does a program that runs.
TEST_F(TerminalTest, TheNoticeLetsTheWaysOutAndTheirQuestionsThrough) {
  SetSize(20, 60);
  std::unique_ptr<Terminal> terminal = Open();
  ASSERT_NE(terminal, nullptr);
  Screen screen;
  NoFrontend none;
  Keyboard keyboard(none, screen);
  screen.set_small_terminal_keys(SmallTerminalKeys::kExitKeys);
  terminal->Pump(screen, keyboard, 0);
  TypeOnMaster("a\x0bx\x0b\x11\x1bOQ\x1bx\x1bOR\x11");
  terminal->Pump(screen, keyboard, 30);
  std::string got;
  while (keyboard.buffered() > 0) {
    char word[8];
    std::snprintf(word, sizeof word, "%04X ", keyboard.ReadKey());
    got += word;
  }
  EXPECT_EQ(got, "250B 1011 3C00 2D00 ");

  const std::string question = "File modified. Save it? (Y/N) ";
  WriteText(screen, 23, 0, question, 0x0F);
  screen.SetCursor(23, static_cast<int>(question.size()));
  screen.set_small_terminal_keys(SmallTerminalKeys::kQuestion);
  terminal->Pump(screen, keyboard, 0);
  ASSERT_TRUE(ReadUntil([&] { return vt_.RowText(1) == "File modified. Save it? (Y/N)"; }));
  EXPECT_EQ(vt_.cursor_row(), 1);
  TypeOnMaster("y");
  terminal->Pump(screen, keyboard, -1);
  ASSERT_EQ(keyboard.buffered(), 1u);
  EXPECT_EQ(keyboard.ReadKey() & 0xFF, 'y');
  WriteText(screen, 23, static_cast<int>(question.size()), "Y", 0x0F);
  terminal->Pump(screen, keyboard, 0);
  EXPECT_TRUE(ReadUntil([&] { return vt_.RowText(1) == question + "Y"; }));

  // A program running meanwhile gets every key, Ctrl-C too (three of them stop it).
  screen.set_small_terminal_keys(SmallTerminalKeys::kProgram);
  TypeOnMaster("q\x03\x1bOP");
  terminal->Pump(screen, keyboard, 30);
  got.clear();
  while (keyboard.buffered() > 0) {
    char word[8];
    std::snprintf(word, sizeof word, "%04X ", keyboard.ReadKey());
    got += word;
  }
  EXPECT_EQ(got, "1071 2E03 3B00 ");
  terminal->Close(screen);
}

// On the alternate screen the user's screen comes back as it was when the terminal closes, and
// the program's last words are written on it below the prompt.
TEST_F(TerminalTest, TheAlternateScreenGivesTheUsersScreenBackWithTheEndingBelow) {
  vt_.EnableAltScreen();
  vt_.Feed("$ printf MARKER\r\nMARKER\r\n$ corvane\r\n");
  std::string error;
  std::unique_ptr<Terminal> terminal = Terminal::Open(slave_, slave_, error, true);
  ASSERT_NE(terminal, nullptr) << error;
  Screen screen;
  NoFrontend none;
  Keyboard keyboard(none, screen);
  screen.Fill(Cell{' ', 0x1F});
  WriteText(screen, 5, 0, "the text being edited", 0x1F);
  terminal->Pump(screen, keyboard, 0);
  ASSERT_TRUE(ReadUntil([&] { return vt_.RowText(5) == "the text being edited"; }));
  EXPECT_EQ(vt_.RowText(1), "");
  // The banner on the last row, then a line end that scrolls it up one row.
  screen.set_ending_row(24);
  WriteText(screen, 24, 0, "Corvane Editor - thank you", 0x0F);
  screen.ScrollUp(1, 0x07, 0, 0, 24, 79);
  screen.SetCursor(24, 0);
  EXPECT_EQ(screen.ending_row(), 23);
  terminal->Close(screen);
  ASSERT_TRUE(ReadUntil([&] { return vt_.RowText(3) == "Corvane Editor - thank you"; }));
  EXPECT_EQ(vt_.RowText(0), "$ printf MARKER");
  EXPECT_EQ(vt_.RowText(1), "MARKER");
  EXPECT_EQ(vt_.RowText(2), "$ corvane");
  EXPECT_EQ(vt_.cursor_row(), 4);
  EXPECT_EQ(vt_.cursor_column(), 0);
  EXPECT_TRUE(SameTermios(SlaveTermios(), before_));
}

// Close leaves the cursor at the start of the cursor row, or of the next one when the cursor
// row holds text, so the last message stays and the prompt comes below it.
TEST_F(TerminalTest, CloseLeavesTheCursorBelowTheLastText) {
  struct Case {
    int text_row, cursor_row, cursor_column, expected_row;
  };
  // row with text, cursor row and column, tty cursor row after Close
  constexpr Case kCases[] = {{5, 5, 30, 6}, {5, 6, 0, 6}, {24, 24, 3, 24}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.cursor_row);
    std::unique_ptr<Terminal> terminal = Open();
    ASSERT_NE(terminal, nullptr);
    Screen screen;
    screen.Fill(Cell{' ', 0x1F});  // the editor's blue background
    WriteText(screen, c.text_row, 0, "Closing banner", 0x1F);
    screen.SetCursor(c.cursor_row, c.cursor_column);
    screen.SetCursorShape(0x20, 0);  // hidden while the program ran
    terminal->Close(screen);
    VtermReplay vt(25, 80);
    output_.clear();
    Drain();
    vt.Feed(output_);
    EXPECT_EQ(vt.cursor_row(), c.expected_row);
    EXPECT_EQ(vt.cursor_column(), 0);
    EXPECT_TRUE(vt.cursor_visible());
    // The prompt's row has the terminal's own background.
    for (int column = 0; column < 80; ++column) {
      const VTermScreenCell cell = vt.Cell(vt.cursor_row(), column);
      EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) << "column " << column;
      if (::testing::Test::HasFailure()) break;
    }
    // The banner stays on the screen (one row up when the terminal had to scroll).
    const int banner_row = c.text_row == 24 ? 23 : c.text_row;
    EXPECT_EQ(vt.RowText(banner_row), "Closing banner");
    EXPECT_TRUE(SameTermios(SlaveTermios(), before_));
  }
}

TEST_F(TerminalTest, SuspendGivesTheTtyBackAndResumeRedrawsWhole) {
  std::unique_ptr<Terminal> terminal = Open();
  ASSERT_NE(terminal, nullptr);
  Screen screen;
  NoFrontend none;
  Keyboard keyboard(none, screen);
  WriteText(screen, 2, 0, "before the child", 0x07);
  terminal->Pump(screen, keyboard, 0);
  ASSERT_TRUE(ReadUntil([&] { return vt_.RowText(2) == "before the child"; }));

  terminal->Suspend();
  EXPECT_TRUE(SameTermios(SlaveTermios(), before_));
  vt_.Feed("\x1b[2;1Hchild output");
  terminal->Resume();
  EXPECT_EQ(SlaveTermios().c_lflag & ICANON, 0u);
  terminal->Pump(screen, keyboard, 0);
  ASSERT_TRUE(ReadUntil([&] { return vt_.RowText(1).empty(); }));
  EXPECT_EQ(vt_.RowText(2), "before the child");
  terminal->Close(screen);
  EXPECT_TRUE(SameTermios(SlaveTermios(), before_));
}

// Signals, each in a child that opens a Terminal on the pty and waits for keys.
class TerminalSignalTest : public TerminalTest {
 protected:
  // Starts the child; returns once its Terminal is open. With go_fd, its hook waits for a byte
  // from it.
  pid_t StartChild(int go_fd = -1) {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    EXPECT_EQ(pipe(hook_), 0);
    const pid_t child = fork();
    if (child == 0) {
      setpgid(0, 0);  // a process group of its own that job control can stop
      rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      g_hook_fd = hook_[1];
      g_go_fd = go_fd;
      Terminal::SetEmergencyHook(ReportSignal);
      std::string error;
      std::unique_ptr<Terminal> terminal = Terminal::Open(slave_, slave_, error);
      if (terminal == nullptr) _exit(2);
      Screen screen;
      NoFrontend none;
      Keyboard keyboard(none, screen);
      [[maybe_unused]] const ssize_t written = write(ready[1], "r", 1);
      for (;;) terminal->Pump(screen, keyboard, -1);
    }
    close(ready[1]);
    close(hook_[1]);
    char byte = 0;
    EXPECT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    return child;
  }
  // Waits for the child to end; its status.
  int Reap(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) Drain();
    return status;
  }
  std::string HookReports() {
    std::string reports;
    char byte;
    while (read(hook_[0], &byte, 1) == 1) reports += byte;
    close(hook_[0]);
    return reports;
  }
  bool WaitForTermios(const std::function<bool(const termios&)>& condition) {
    return ReadUntil([&] { return condition(SlaveTermios()); });
  }

  int hook_[2] = {-1, -1};
};

TEST_F(TerminalSignalTest, EndingAndCrashSignalsRestoreTheTty) {
  for (int signal : {SIGTERM, SIGHUP, SIGSEGV, SIGABRT, SIGBUS, SIGFPE}) {
    SCOPED_TRACE(strsignal(signal));
    output_.clear();
    const pid_t child = StartChild();
    ASSERT_TRUE(WaitForTermios([](const termios& t) { return (t.c_lflag & ICANON) == 0; }));
    kill(child, signal);
    const int status = Reap(child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_TRUE(SameTermios(SlaveTermios(), before_));
    EXPECT_EQ(HookReports(), std::string(1, static_cast<char>('A' + signal)));
    Drain();
    EXPECT_NE(output_.rfind("\x1b[?1036r"), std::string::npos);
  }
}

// While the hook of an ending signal runs (the recovery write), no other signal from outside runs
// a handler: a second hang-up, a termination, an interrupt, continue, stop and resize all wait.
// The hook runs once, to its end; then the tty is restored and the program dies of the first
// signal.
TEST_F(TerminalSignalTest, NoSignalInterruptsTheHookOfAnEndingSignal) {
  for (int first : {SIGHUP, SIGTERM}) {
    SCOPED_TRACE(strsignal(first));
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    const pid_t child = StartChild(go[0]);
    close(go[0]);
    ASSERT_TRUE(WaitForTermios([](const termios& t) { return (t.c_lflag & ICANON) == 0; }));
    kill(child, first);
    char report = 0;
    ASSERT_EQ(read(hook_[0], &report, 1), 1);
    EXPECT_EQ(report, 'A' + first);
    for (int other : {SIGTSTP, SIGCONT, SIGWINCH, SIGHUP, SIGTERM, SIGINT, SIGQUIT}) {
      kill(child, other);
      usleep(5000);  // a handler that is not held runs now
    }
    // A child that died meanwhile has no reader left: the write fails instead of ending the test.
    void (*previous)(int) = signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(write(go[1], "g", 1), 1) << "the child ended before its hook did";
    signal(SIGPIPE, previous);
    close(go[1]);
    const int status = Reap(child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), first);
    EXPECT_EQ(HookReports(), "z") << "the hook ran to its end, and once";
    EXPECT_TRUE(SameTermios(SlaveTermios(), before_));
  }
}

TEST_F(TerminalSignalTest, StopRestoresTheTtyAndContinueTakesItBack) {
  const pid_t child = StartChild();
  ASSERT_TRUE(WaitForTermios([](const termios& t) { return (t.c_lflag & ICANON) == 0; }));
  kill(child, SIGTSTP);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_TRUE(SameTermios(SlaveTermios(), before_));

  output_.clear();
  kill(child, SIGCONT);
  EXPECT_TRUE(WaitForTermios([](const termios& t) { return (t.c_lflag & ICANON) == 0; }));
  // Drawn whole again on return.
  EXPECT_TRUE(ReadUntil([&] { return output_.find("\x1b[2J") != std::string::npos; }));

  kill(child, SIGTERM);
  status = Reap(child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_TRUE(SameTermios(SlaveTermios(), before_));
  HookReports();
}

}  // namespace
}  // namespace corvane
