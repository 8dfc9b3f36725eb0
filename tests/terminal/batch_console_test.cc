// Tests of the frontend of a program run as a tool: the output streams' conversions, the input
// bytes as keys and their end, the screen's rows of what was drawn, and write failures.
#include "terminal/batch_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/screen.h"

namespace corvane {
namespace {

class Pipe {
 public:
  Pipe() {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    read_fd = fds[0];
    write_fd = fds[1];
    fcntl(read_fd, F_SETFL, O_NONBLOCK);
  }
  ~Pipe() { CloseRead(), CloseWrite(); }
  void Put(const std::string& bytes) const {
    EXPECT_EQ(write(write_fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  std::string Take() const {
    std::string bytes;
    char buffer[4096];
    for (ssize_t n; (n = read(read_fd, buffer, sizeof buffer)) > 0;)
      bytes.append(buffer, static_cast<std::size_t>(n));
    return bytes;
  }
  void CloseRead() {
    if (read_fd >= 0) close(read_fd);
    read_fd = -1;
  }
  void CloseWrite() {
    if (write_fd >= 0) close(write_fd);
    write_fd = -1;
  }
  int read_fd = -1, write_fd = -1;
};

class BatchConsoleTest : public ::testing::Test {
 protected:
  using Output = ConsoleStream::Output;

  void Console(BatchConsole::Options options = {.utf8 = true}, int in_fd = -1, int err_fd = -1) {
    console_ = std::make_unique<BatchConsole>(in_fd >= 0 ? in_fd : in_.read_fd, out_.write_fd,
                                              err_fd >= 0 ? err_fd : err_.write_fd, options);
    keyboard_ = std::make_unique<Keyboard>(*console_, screen_);
  }
  void Write(const std::string& bytes, Output output = Output::kStandard) {
    for (const char c : bytes) {
      console_->Write(screen_, output, static_cast<std::uint8_t>(c));
      screen_.Teletype(static_cast<std::uint8_t>(c));
    }
  }
  // The bytes of the keys the keyboard was given for input.
  std::string Keys() {
    std::string bytes;
    console_->Pump(screen_, *keyboard_, 0);
    while (keyboard_->buffered() > 0) {
      bytes.push_back(static_cast<char>(keyboard_->ReadKey()));
      if (keyboard_->buffered() == 0) console_->Pump(screen_, *keyboard_, 0);
    }
    return bytes;
  }
  std::string Finished() {
    std::string error;
    EXPECT_TRUE(console_->Finish(error)) << error;
    return out_.Take();
  }

  Pipe in_, out_, err_;
  Screen screen_;
  std::unique_ptr<BatchConsole> console_;
  std::unique_ptr<Keyboard> keyboard_;
};

TEST_F(BatchConsoleTest, OutputConversions) {
  struct Case {
    BatchConsole::Options options;
    std::string written, expected;
  };
  const std::vector<Case> cases = {
      {{.utf8 = true}, "a\r\nb\r\n", "a\nb\n"},
      // A CR alone stays (a progress line written over), also as the last byte.
      {{.utf8 = true}, "50%\r60%\r\n\r", "50%\r60%\n\r"},
      {{.utf8 = true}, "\r\r\n", "\r\n"},
      // Code page 437 above 7Fh as UTF-8; control bytes (TAB, BEL, ESC) pass as they are.
      {{.utf8 = true}, "caf\x82 \xCD\x9C\t\a\x1b[1m\x01", "café ═£\t\a\x1b[1m\x01"},
      {{.utf8 = false}, "caf\x82\r\n", "caf\x82\n"},
      {{.utf8 = true, .raw = true}, "caf\x82\r\n\r", "caf\x82\r\n\r"},
  };
  for (const Case& c : cases) {
    Console(c.options);
    Write(c.written);
    EXPECT_EQ(Finished(), c.expected) << c.written;
  }
}

TEST_F(BatchConsoleTest, TheTwoOutputsKeepTheirOrderInOneFile) {
  Console({}, -1, out_.write_fd);
  Write("out 1\r\n");
  Write("err 1\r\n", Output::kError);
  Write("out 2");
  console_->Report("C:\\CHILD.COM stopped: divide error at 1234:0005");
  Write("out 3\r\n");
  EXPECT_EQ(Finished(),
            "out 1\nerr 1\nout 2\ncorvane-dos: C:\\CHILD.COM stopped: divide error at "
            "1234:0005\nout 3\n");
}

TEST_F(BatchConsoleTest, InputBytesBecomeKeys) {
  struct Case {
    std::vector<std::string> reads;  // what arrives, one part after the other
    std::string keys;
  };
  const std::vector<Case> cases = {
      {{"a\nb\r\nc\rd"}, "a\rb\rc\rd"},
      {{"a\r", "\nb"}, "a\rb"},                   // CR LF split between two reads
      {{"caf\xC3", "\xA9!"}, "caf\x82!"},         // a UTF-8 character split between two reads
      {{"\xE2\x82\xAC=\xE2\x98\xBA"}, "?=\x01"},  // the euro has no glyph; the smiley is 01h
      {{std::string("\xFF\xC3x\x00", 4)},
       std::string("\xFF\xC3x\x00", 4)},  // not UTF-8: the bytes as they are
  };
  for (const Case& c : cases) {
    Pipe in;
    Console({.utf8 = true}, in.read_fd);
    std::string keys;
    for (const std::string& part : c.reads) {
      in.Put(part);
      keys += Keys();
    }
    EXPECT_EQ(keys, c.keys) << c.reads[0];
  }
  // Enter has its scan code, as the keyboard gives it; raw input keeps UTF-8 as bytes.
  Console({.utf8 = true, .raw = true});
  in_.Put("\n\xC3\xA9");
  console_->Pump(screen_, *keyboard_, 0);
  EXPECT_EQ(keyboard_->ReadKey(), 0x1C0D);
  EXPECT_EQ(keyboard_->ReadKey() & 0xFF, 0xC3);
}

TEST_F(BatchConsoleTest, TheEndOfTheInputEndsAWaitForAKey) {
  Console();
  in_.Put("x\xC3");  // the end comes inside a character: its byte is kept
  in_.CloseWrite();
  EXPECT_FALSE(console_->InputEnded());
  EXPECT_EQ(Keys(), "x\xC3");
  EXPECT_TRUE(console_->InputEnded());
  EXPECT_THROW(console_->Pump(screen_, *keyboard_, -1), EndOfInput);
  console_->Pump(screen_, *keyboard_, 5);  // a timed wait still waits and returns
}

// A wait for a key during which the input ends returns (the machine gives a DOS read its end);
// the next one throws.
TEST_F(BatchConsoleTest, AWaitThatFindsTheEndReturnsOnce) {
  Console();
  in_.CloseWrite();
  EXPECT_FALSE(console_->InputEnded());
  console_->Pump(screen_, *keyboard_, -1);
  EXPECT_TRUE(console_->InputEnded());
  EXPECT_THROW(console_->Pump(screen_, *keyboard_, -1), EndOfInput);
}

TEST_F(BatchConsoleTest, TheScreenRowsHoldWhatWasDrawnOtherwise) {
  Console();
  // Streamed rows that scroll the screen leave nothing to write.
  for (int i = 0; i < 30; ++i) Write("line\r\n");
  ASSERT_TRUE(console_->WriteScreen(screen_));
  std::string lines;
  for (int i = 0; i < 30; ++i) lines += "line\n";
  EXPECT_EQ(Finished(), lines);
  // Drawn cells among streamed ones: the streamed ones are blanks, trailing blanks and empty
  // trailing rows are left out, code page 437 as UTF-8, NUL as a blank. The rows begin on a
  // line of their own.
  screen_ = Screen();
  Console();
  Write("Total: ");
  screen_.SetCell(0, 7, Cell{'9', 0x07});
  screen_.SetCell(2, 0, Cell{0xC9, 0x07});
  screen_.SetCell(2, 1, Cell{0x00, 0x07});
  screen_.SetCell(2, 2, Cell{0xBB, 0x07});
  // A scroll moves the streamed cells with the drawn ones.
  screen_.ScrollDown(1, 0x07, 0, 0, screen_.rows() - 1, screen_.columns() - 1);
  ASSERT_TRUE(console_->WriteScreen(screen_));
  EXPECT_EQ(Finished(), "Total: \n\n       9\n\n╔ ╗\n");
  // A graphics screen has no rows to write.
  Console();
  screen_.set_video_mode(Screen::kGraphics320Mode);
  EXPECT_FALSE(console_->WriteScreen(screen_));
}

TEST_F(BatchConsoleTest, AnOutputThatCannotBeWrittenIsReported) {
  std::signal(SIGPIPE, SIG_IGN);
  Console();
  out_.CloseRead();
  Write("lost\r\n");
  EXPECT_THROW(console_->Pump(screen_, *keyboard_, 0), OutputFailed);
  std::string error;
  EXPECT_FALSE(console_->Finish(error));
  EXPECT_EQ(error, "cannot write the output: Broken pipe");
  std::signal(SIGPIPE, SIG_DFL);
}

}  // namespace
}  // namespace corvane
