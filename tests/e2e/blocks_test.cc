// End to end: a block marked, copied, moved, written to a block file, read back and printed
// through the real terminal, and what ends up on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <string_view>

#include "e2e/pty_session.h"
#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

constexpr std::string_view kDown = "\x1b[B";
constexpr std::string_view kMarkBegin = "\x0b\x02", kMarkEnd = "\x0b\x0b";  // ^K^B, ^K^K
constexpr std::string_view kCopy = "\x0b\x03", kMove = "\x0b\x16";          // ^K^C, ^K^V
constexpr std::string_view kWrite = "\x0b\x17", kRead = "\x0b\x12";         // ^K^W, ^K^R
constexpr std::string_view kPrint = "\x0b\x10";                             // ^K^P
constexpr std::string_view kTextStart = "\x11\x12", kTextEnd = "\x11\x03";  // ^Q^R, ^Q^C
constexpr std::string_view kSaveAndExit = "\x0b\x04";                       // ^K^D

class BlocksEndToEnd : public ::testing::Test {
 protected:
  // Waits until the text rows 1, 2, ... start with the given lines.
  ::testing::AssertionResult WaitForLines(std::initializer_list<std::string_view> lines) {
    std::string description = "text rows";
    for (std::string_view line : lines) description += " [" + std::string(line) + "]";
    return session_.WaitFor(
        [lines](const PtySession& session) {
          int row = 1;
          for (std::string_view line : lines)
            if (session.RowText(row++).substr(0, line.size() + 1) != std::string(line) + " ")
              return false;
          return true;
        },
        description);
  }
  // Waits until the status line is back after a command's dialogue.
  ::testing::AssertionResult WaitForStatusLine() {
    return session_.WaitFor(
        [](const PtySession& session) { return session.RowText(0).substr(6, 5) == "Line "; },
        "the status line");
  }

  TempDir dir_, printer_dir_;
  PtySession session_;
};

TEST_F(BlocksEndToEnd, MarkCopyMoveWriteReadAndPrint) {
  dir_.Write("prog.bas", "alpha\r\nbeta\r\ngamma\r\n");
  PtySession::Options options;
  options.args = {CORVANE_BINARY, "prog.bas"};
  options.cwd = dir_.path();
  options.env = {{"CORVANE_PRINTER", printer_dir_ / "printer.out"}};
  ASSERT_TRUE(session_.Start(options));
  ASSERT_TRUE(WaitForLines({"alpha", "beta", "gamma"}));

  // The first line is the block, and is shown highlighted.
  session_.Send(std::string(kMarkBegin) + std::string(kDown) + std::string(kMarkEnd));
  ASSERT_TRUE(session_.WaitFor(
      [](const PtySession& session) { return session.Cell(1, 0).bg != session.Cell(2, 0).bg; },
      "the block's row in another colour"))
      << session_.Dump();
  EXPECT_EQ(session_.Cell(1, 0).bg, session_.Cell(1, 40).bg) << "to the end of the row";

  // Copied in front of gamma, then moved to the end of the text.
  session_.Send(std::string(kDown) + std::string(kCopy));
  ASSERT_TRUE(WaitForLines({"alpha", "beta", "alpha", "gamma"})) << session_.Dump();
  session_.Send(std::string(kTextEnd) + std::string(kMove));
  ASSERT_TRUE(WaitForLines({"alpha", "beta", "gamma", "alpha"})) << session_.Dump();

  session_.Send(kWrite);
  ASSERT_TRUE(session_.WaitFor("Write block to file: ")) << session_.Dump();
  session_.Send("blk.txt\r");
  ASSERT_TRUE(WaitForStatusLine()) << session_.Dump();
  EXPECT_EQ(dir_.Read("blk.txt"), "alpha\r\n\x1A");

  // Read back at the start of the text; the prompt offers the last name.
  session_.Send(std::string(kTextStart) + std::string(kRead));
  ASSERT_TRUE(session_.WaitFor("Read block from file: blk.txt")) << session_.Dump();
  session_.Send("\r");
  ASSERT_TRUE(WaitForLines({"alpha", "alpha", "beta", "gamma", "alpha"})) << session_.Dump();

  // The block read is printed. The screen need not change for it, so the file is looked at
  // while the terminal is served for short spells.
  session_.Send(kPrint);
  const auto printed = [this] {
    return printer_dir_.Exists("printer.out") && printer_dir_.Read("printer.out") == "alpha\r\n";
  };
  const auto deadline = std::chrono::steady_clock::now() + kDefaultDeadline;
  while (!printed() && std::chrono::steady_clock::now() < deadline)
    (void)session_.WaitFor([](const PtySession&) { return false; }, "output",
                           std::chrono::milliseconds(20));
  EXPECT_TRUE(printed()) << session_.Dump();

  session_.Send(kSaveAndExit);
  EXPECT_EQ(session_.WaitExit(), ExitStatus::Code(0)) << session_.Dump();
  EXPECT_EQ(dir_.Read("prog.bas"), "alpha\r\nalpha\r\nbeta\r\ngamma\r\nalpha\r\n\x1A");
  EXPECT_EQ(dir_.Read("blk.txt"), "alpha\r\n\x1A") << "the block file holds one 1Ah";
}

// A printer FIFO that no one reads: the printout fails and the editor goes on taking keys.
TEST_F(BlocksEndToEnd, APrinterFifoThatNoOneReadsDoesNotStopTheEditor) {
  dir_.Write("prog.bas", "alpha\r\nbeta\r\n");
  const std::string fifo = printer_dir_ / "printer.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  PtySession::Options options;
  options.args = {CORVANE_BINARY, "prog.bas"};
  options.cwd = dir_.path();
  options.env = {{"CORVANE_PRINTER", fifo}};
  ASSERT_TRUE(session_.Start(options));
  ASSERT_TRUE(WaitForLines({"alpha", "beta"}));
  session_.Send(std::string(kMarkBegin) + std::string(kDown) + std::string(kMarkEnd));
  // A key that comes while it prints stops the printing and is dropped: the first typed
  // character may go that way.
  session_.Send(std::string(kPrint) + "typed ");
  ASSERT_TRUE(session_.WaitFor(
      [](const PtySession& s) { return s.RowText(2).find("yped beta") != std::string::npos; },
      "the typed text"));
  session_.Send(kSaveAndExit);
  EXPECT_EQ(session_.WaitExit(), ExitStatus::Code(0)) << session_.Dump();
}

}  // namespace
}  // namespace corvane::testing
