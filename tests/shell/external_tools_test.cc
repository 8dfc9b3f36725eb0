// The external tools: the compiler's report read back from the screen, the transfer names, the
// DOS error report, and compile, send, receive and the command shell with stand-in programs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "shell/shell.h"
#include "support/machine_fixture.h"
#include "support/port_peers.h"

namespace corvane {
namespace {

using testing::MachineTest;
using testing::RowText;
namespace keys = testing::keys;

constexpr std::uint16_t kAltC = 0x2E00;
constexpr std::string_view kPressAnyKey = "Press any key to return to editor ";

// ---- The line number the compiler leaves on the screen ----

// A screen of any height as rows of text; ReadScreenText's column 0 is the row above's last cell.
struct FakeScreen {
  std::vector<std::string> rows;
  std::string Read(int count, ConsoleRow row, ConsoleColumn column) const {
    std::string text;
    int cell = (row.value - 1) * 80 + column.value - 1;
    for (int i = 0; i < count; ++i, ++cell) {
      const int r = cell / 80, c = cell % 80;
      const std::string& line = cell < 0 || r >= static_cast<int>(rows.size()) ? "" : rows[r];
      text.push_back(c < static_cast<int>(line.size()) ? line[c] : ' ');
    }
    return text;
  }
};

TEST(FindErrorLineTest, ReadsTheReportTwoRowsAboveTheCursor) {
  const std::string text = "L1\nL2\nL3\nL4\nL5\nL6\nL7\nL8\nL9\nL10\nL11\nL12\nL13";
  const std::uint16_t line12 = static_cast<std::uint16_t>(text.find("L12"));
  const std::uint16_t end = static_cast<std::uint16_t>(text.size());
  constexpr std::uint16_t kUnchanged = 7;
  struct Case {
    const char* name;
    std::string report;  // the row two above the cursor, from column 1
    std::uint16_t offset;
  } cases[] = {
      {"12 from column 5", "Err 12: syntax", line12},
      {"blank then 12 from column 6", "Line 12: bad", line12},
      {"a sign", "Line +12:", line12},
      {"a blank behind the digits", "xxxx  12 :", kUnchanged},  // reads as 0
      {"a letter in column 5", "LineX12: bad", kUnchanged},
      {"no colon in columns 6 to 19", "Line 12 is wrong here", kUnchanged},
      {"colon only in column 20", "Line 12            :", kUnchanged},
      {"line 1", "Line 1:", 0},
      {"past the end", "Line 99:", end},
      {"negative", "Line -3:", end},
      {"hexadecimal", "Line $C:", line12},
      {"16-bit wrap", "Line 65548:", line12},  // 65536 + 12
      {"zero", "Line 0:", kUnchanged},
      {"empty number", "Line :", kUnchanged},
  };
  for (const Case& c : cases) {
    FakeScreen screen{{"", "", "", c.report, "", ""}};
    EditorControl control{};
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    control.Text = bytes.data();
    control.TextLength = end;
    control.CursorOffset = kUnchanged;
    const int row = FindErrorLine(
        6,
        [&screen](int count, ConsoleRow r, ConsoleColumn column) {
          return screen.Read(count, r, column);
        },
        control);
    EXPECT_EQ(row, 4) << c.name;
    EXPECT_EQ(control.CursorOffset, c.offset) << c.name;
  }
}

TEST(FindErrorLineTest, RowsAtTheTopAndAReportOnRow25OfATallerScreen) {
  EditorControl control{};
  std::uint8_t text[] = "a\nb\n";
  control.Text = text;
  control.TextLength = 4;
  control.CursorOffset = 1;
  FakeScreen tall;
  tall.rows.resize(50);
  tall.rows[24] = "Line 2: error";
  auto read = [&tall](int count, ConsoleRow row, ConsoleColumn column) {
    return tall.Read(count, row, column);
  };
  EXPECT_EQ(FindErrorLine(2, read, control), 0);  // no row two above
  EXPECT_EQ(control.CursorOffset, 1);
  EXPECT_EQ(FindErrorLine(27, read, control), 25);
  EXPECT_EQ(control.CursorOffset, 2);
  // Column 0 is the last cell of the row above: a report in row 1 starts the text there.
  EXPECT_EQ(ErrorLineNumber(" 2345:"), std::nullopt);  // ':' in column 5 is no terminator
  EXPECT_EQ(ErrorLineNumber("xxxxx2345:"), 2345);
}

TEST(TransferNamesTest, NameWithoutDirectory) {
  const std::string long_name = "C:\\" + std::string(70, 'D') + "\\ABCDEFGH.BAS";  // cut at 79
  struct Case {
    std::string edited;
    const char* send;
    const char* receive;
  } cases[] = {
      {"C:\\WORK\\PROG.BAS", "PROG.COM", "PROG.BAS"}, {"PROG.BAS", "PROG.COM", "PROG.BAS"},
      {"C:\\WORK\\PROG", "PROG.COM", "PROG"},         {"C:\\A.B\\PROG", "PROG.COM", "PROG"},
      {"C:PROG.TXT", "PROG.COM", "PROG.TXT"},         {long_name, "ABCDE.COM", "ABCDE"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SendName(c.edited), c.send) << c.edited;
    EXPECT_EQ(ReceiveName(c.edited), c.receive) << c.edited;
  }
}

class DosErrorTest : public MachineTest {};

TEST_F(DosErrorTest, ReportByNumber) {
  struct Case {
    std::uint16_t error;
    const char* text;
  } cases[] = {
      {2, "DOS Error #2 - Can not locate PB.COM"},
      {8, "DOS Error #8 - Insufficent Memory"},
      {10, "DOS Error #10 - Invalid Environment"},
      {11, "DOS Error #11 - Invalid Format"},
      {5, "DOS Error #5 - "},
  };
  for (const Case& c : cases) {
    machine.screen.Fill(Cell{' ', 0x07});
    machine.console.set_colour(0x17);
    machine.console.PlaceCursor(ConsoleColumn(1), ConsoleRow(3));
    ReportDosError(machine, c.error, "PB.COM");
    const std::string text(c.text);
    EXPECT_EQ(RowText(machine.screen, 3), text + std::string(80 - text.size(), ' '));
    EXPECT_EQ(machine.screen.cell(3, 0).attr, 0x1F);
    EXPECT_EQ(machine.screen.cursor_row(), 4);
  }
  machine.screen.SetCursor(0, 0);
  ReportDosError(machine, 0, "PB.COM");
  EXPECT_EQ(machine.screen.cursor_row(), 0);
}

// ---- The tools with stand-in programs ----

class ToolsTest : public MachineTest {
 protected:
  void SetUp() override {
    dir.Write("prog.bas", "10 A\r\n20 B\r\n30 C\r\n40 D\r\n");
    setenv("HOME", home.path().c_str(), 1);
    unsetenv("COMSPEC");
    frontend.on_wait = [this](const Screen& screen, int wait_ms) {
      if (wait_ms == 0) return;  // a child's idle turn
      std::string text;
      for (int row = 0; row < Screen::kDefaultRows; ++row) text += RowText(screen, row) + "\n";
      screens.push_back(text);
      if (RowText(screen, 24).starts_with(kPressAnyKey)) returned = true;
      if (wait_ms < 0 && returned && !later_keys.empty() && frontend.pending() == 0) {
        frontend.Keys({later_keys.front()});
        later_keys.erase(later_keys.begin());
      }
    };
  }
  void Script(std::string_view name, std::string_view body) {
    dir.Write(name, "#!/bin/sh\n" + std::string(body));
    chmod((dir / name).c_str(), 0755);
  }
  // The screens at the waits for a key that show text.
  std::vector<std::string> ScreensWith(std::string_view text) const {
    std::vector<std::string> found;
    for (const std::string& s : screens)
      if (s.find(text) != std::string::npos) found.push_back(s);
    return found;
  }
  static std::string Line(const std::string& screen, int row) {
    return screen.substr(static_cast<std::size_t>(row) * 81, 80);
  }
  int Run(std::vector<std::string> words = {"prog"}) { return RunShell(machine, words); }

  testing::TempDir home;
  std::vector<std::string> screens;
  // Keys typed one at a time at the waits for a key, from the first "Press any key" wait on,
  // whenever the script is empty (a child has taken the keys before).
  std::vector<std::uint16_t> later_keys;
  bool returned = false;
};

TEST_F(ToolsTest, CompilePutsTheCursorOnTheReportedLine) {
  // The report is written high on the screen and the cursor moved two rows below it.
  Script("PB.COM",
         "echo \"$@\" > args.txt\n"
         "printf '\\033[2J\\033[5;1HLine 3: Syntax error\\033[7;1H'\n");
  frontend.Keys({keys::F(9), 'x', '#', keys::Ctrl('K'), keys::Ctrl('D')});
  EXPECT_EQ(Run({"prog", "/opt", "-v"}), 0);
  EXPECT_EQ(dir.Read("args.txt"), "prog /opt -v\n");
  EXPECT_EQ(dir.Read("prog.bas"), std::string("10 A\r\n20 B\r\n#30 C\r\n40 D\r\n\x1A"));
  const std::vector<std::string> waits = ScreensWith(kPressAnyKey);
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_EQ(Line(waits[0], 4).substr(0, 20), "Line 3: Syntax error");
  EXPECT_EQ(Line(waits[0], 24).substr(0, kPressAnyKey.size()), kPressAnyKey);
}

TEST_F(ToolsTest, AltCCompilesTooAndTheStatusNamesTheFullName) {
  Script("pb.com", "echo done\n");
  frontend.Keys({kAltC, 'x', keys::Ctrl('K'), keys::Ctrl('Q')});
  EXPECT_EQ(Run({"prog", "/x"}), 0);
  const std::vector<std::string> waits = ScreensWith(kPressAnyKey);
  ASSERT_EQ(waits.size(), 1u);
  // The status line moved up two rows before the compiler wrote below it, and one more with
  // the compiler's line end.
  EXPECT_EQ(Line(waits[0], 21).substr(0, 30), "Executing: PB C:\\PROG.BAS /x  ");
  EXPECT_EQ(Line(waits[0], 23).substr(0, 4), "done");
}

TEST_F(ToolsTest, MissingCompiler) {
  frontend.Keys({keys::kDown, keys::F(9), 'x', '#', keys::Ctrl('K'), keys::Ctrl('D')});
  EXPECT_EQ(Run(), 0);
  const std::vector<std::string> waits = ScreensWith(kPressAnyKey);
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_EQ(Line(waits[0], 23).substr(0, 36), "DOS Error #2 - Can not locate PB.COM");
  EXPECT_EQ(dir.Read("prog.bas"), std::string("10 A\r\n#20 B\r\n30 C\r\n40 D\r\n\x1A"));
}

TEST_F(ToolsTest, CompileScreenShowsTheLastCompile) {
  Script("PB.COM",
         "n=$(cat count 2>/dev/null || echo 0); n=$((n + 1)); echo $n > count\n"
         "echo \"compile run $n\"\n");
  frontend.Keys({keys::F(9), 'x', keys::F(5), 'x', keys::F(9), 'x', keys::F(5), keys::F(1),
                 keys::Ctrl('K'), keys::Ctrl('Q')});
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(frontend.pending(), 0u);  // F5 took both codes of F1
  // The waits of F5 show the compiler's screen as it was saved: without the wait's status.
  std::vector<std::string> first, second;
  for (const std::string& s : ScreensWith("compile run "))
    if (s.find(kPressAnyKey) == std::string::npos)
      (s.find("compile run 2") == std::string::npos ? first : second).push_back(s);
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].find("compile run 1"), std::string::npos) << second[0];
}

// A resize at the "Press any key" wait after a compile moves the status to the new last row and
// leaves the compiler's output; F5's saved screen is drawn again at the new size. The key that
// ends each wait is taken whole: no half of an arrow key reaches the editor.
TEST_F(ToolsTest, TheWaitsAfterACompileFollowAResize) {
  Script("PB.COM", "echo compiled\n");
  machine.screen.FitTerminal(80, 24);
  std::vector<std::vector<std::string>> waits;
  frontend.on_wait = [&](const Screen& screen, int wait_ms) {
    if (wait_ms >= 0) return;
    std::vector<std::string> rows;
    for (int row = 0; row < screen.rows(); ++row) rows.push_back(RowText(screen, row));
    waits.push_back(rows);
  };
  frontend.Keys({keys::F(9)});
  frontend.Resize(90, 30);
  frontend.Keys({keys::kRight, keys::F(5)});
  frontend.Resize(80, 24);
  frontend.Keys({keys::kLeft, 'x', keys::Ctrl('K'), keys::Ctrl('D')});
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(dir.Read("prog.bas"), std::string("x10 A\r\n20 B\r\n30 C\r\n40 D\r\n\x1A"));
  auto find = [&](std::size_t rows, std::string_view text) {
    for (const auto& wait : waits)
      if (wait.size() == rows && wait.back().starts_with(text)) return wait;
    return std::vector<std::string>{};
  };
  const std::vector<std::string> compiled = find(30, kPressAnyKey);
  ASSERT_EQ(compiled.size(), 30u);
  EXPECT_EQ(compiled[22].substr(0, 8), "compiled");
  EXPECT_EQ(compiled[23], std::string(90, ' '));  // the status row before the resize
  // F5 at 90 x 30 shows the 80 x 24 screen it saved, and again after the resize back.
  int saved_shown = 0;
  for (const auto& wait : waits)
    if (wait.size() >= 24 && wait[22].starts_with("compiled") &&
        !wait.back().starts_with(kPressAnyKey))
      ++saved_shown;
  EXPECT_EQ(saved_shown, 2);
}

TEST_F(ToolsTest, CommandShellRunsUntilExit) {
  frontend.type_in_timed_waits = true;
  Script("shell.sh",
         "echo \"shell ready\"\n"
         "while read line; do [ \"$line\" = exit ] && exit 0; echo \"did $line\"; done\n");
  setenv("COMSPEC", (dir / "shell.sh").c_str(), 1);
  frontend.Keys({keys::F(3)});
  frontend.Type("dir\rexit\r");
  later_keys = {'x', keys::F(5), 'x', keys::Ctrl('K'), keys::Ctrl('Q')};
  EXPECT_EQ(Run(), 0);
  unsetenv("COMSPEC");
  const std::vector<std::string> waits = ScreensWith(kPressAnyKey);
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_NE(waits[0].find("Executing DOS: Enter EXIT to return to Corvane"), std::string::npos);
  EXPECT_NE(waits[0].find("shell ready"), std::string::npos);
  EXPECT_NE(waits[0].find("did dir"), std::string::npos);
  EXPECT_EQ(ScreensWith("did dir").size(), 2u);  // and F5 shows the shell's screen
}

TEST_F(ToolsTest, ACommandShellThatCannotStartIsReported) {
  struct Case {
    std::string comspec;
    std::string report;
  } cases[] = {
      {"C:\\NOPE.COM", "DOS Error #2 - Can not locate C:\\NOPE.COM"},
      {dir / "missing/sh", "DOS Error #2 - Can not locate " + (dir / "missing/sh")},
  };
  for (const Case& c : cases) {
    screens.clear();
    returned = false;
    setenv("COMSPEC", c.comspec.c_str(), 1);
    frontend.Keys({keys::F(3)});
    later_keys = {'x', keys::Ctrl('K'), keys::Ctrl('Q')};
    EXPECT_EQ(Run(), 0);
    unsetenv("COMSPEC");
    const std::vector<std::string> waits = ScreensWith(kPressAnyKey);
    ASSERT_EQ(waits.size(), 1u) << c.comspec;
    EXPECT_NE(waits[0].find(c.report), std::string::npos) << waits[0];
  }
}

TEST_F(ToolsTest, SendTransmitsTheCompiledProgramAndRereadsTheFile) {
  std::filesystem::remove(dir / "prog.bas");
  dir.MakeDir("sub");
  dir.Write("sub/prog.bas", "10 A\r\n");
  Script("FT.COM", "echo \"$@\" > ft.txt\n");
  frontend.Type("x");
  frontend.Keys({keys::F(7), 'x', keys::Ctrl('K'), keys::Ctrl('D')});
  EXPECT_EQ(Run({"sub\\prog"}), 0);
  EXPECT_EQ(dir.Read("ft.txt"), "/T prog.com\n");  // spelled as a new file here is
  EXPECT_EQ(dir.Read("sub/prog.bas"), std::string("x10 A\r\n\x1A"));  // saved before the send
  const std::vector<std::string> waits = ScreensWith("Press any key to return to editor");
  ASSERT_EQ(waits.size(), 1u);
  // Up two rows before the run and two after it.
  EXPECT_EQ(Line(waits[0], 20).substr(0, 23), "Transmitting: prog.com ");
}

// F7 with a DOS transfer program that drives a port: a 20 KB program reaches a peer on a
// pseudo-terminal at COM1 (through INT 14h), and one on a socket at LPT1 (a transfer cable's
// nibbles on the port's registers), byte for byte.
std::string TwentyKilobytes() {
  std::string bytes(20000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + (i >> 7));
  return bytes;
}

std::string LengthAnd(const std::string& bytes) {
  return std::string{static_cast<char>(bytes.size() & 0xFF), static_cast<char>(bytes.size() >> 8)} +
         bytes;
}

TEST_F(ToolsTest, SendOverCom1ReachesAPeerOnAPseudoTerminal) {
  std::filesystem::copy_file(std::string(DOS_PROGRAMS_DIR) + "/FTCOM.COM", dir / "FT.COM");
  const std::string program = TwentyKilobytes();
  dir.Write("prog.com", program);
  machine.host_ports.settings.com[0] = {PortWiring::kPty, ""};
  std::string problem;
  ASSERT_TRUE(machine.host_ports.OpenPseudoTerminals(problem)) << problem;
  const int fd = testing::StreamPeer::OpenRaw(machine.host_ports.pty_name(0));
  ASSERT_GE(fd, 0);
  testing::StreamPeer peer(fd, "", program.size() + 2);
  frontend.Keys({keys::F(7), 'x', keys::Ctrl('K'), keys::Ctrl('Q')});
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(peer.Join() == LengthAnd(program));
  const std::vector<std::string> waits = ScreensWith("Press any key to return to editor");
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_NE(waits[0].find("COM1 is the pseudo-terminal " + machine.host_ports.pty_name(0)),
            std::string::npos);
  EXPECT_EQ(waits[0].find("DOS Error"), std::string::npos);
}

// The pseudo-terminal's name stays on the last row while the transfer program runs: a program
// that clears the screen does not take it away, and it is never in the program's video memory
// (what the program writes on that row stands alone).
TEST_F(ToolsTest, ThePseudoTerminalsNameStaysOnTheLastRowWhileTheProgramRuns) {
  std::filesystem::copy_file(std::string(DOS_PROGRAMS_DIR) + "/FTWAIT.COM", dir / "FT.COM");
  dir.Write("prog.com", "x");
  machine.host_ports.settings.com[0] = {PortWiring::kPty, ""};
  std::string problem;
  ASSERT_TRUE(machine.host_ports.OpenPseudoTerminals(problem)) << problem;
  const std::string note = "COM1 is the pseudo-terminal " + machine.host_ports.pty_name(0);
  frontend.type_in_timed_waits = true;  // the program's keys, at its waits
  frontend.Keys({keys::F(7), 'k', 'l', 'x', keys::Ctrl('K'), keys::Ctrl('Q')});
  EXPECT_EQ(Run(), 0);
  const std::vector<std::string> waiting = ScreensWith("Waiting for the pocket computer...");
  ASSERT_FALSE(waiting.empty());
  EXPECT_EQ(Line(waiting[0], 0).substr(0, 34), "Waiting for the pocket computer...");
  EXPECT_EQ(Line(waiting[0], 24), Console::PadRight(note, ' ', 80));
  const std::vector<std::string> done = ScreensWith("Done");
  ASSERT_FALSE(done.empty());
  EXPECT_EQ(Line(done[0], 24), Console::PadRight("Done", ' ', 80));
  EXPECT_EQ(done[0].find(note), std::string::npos);
}

TEST_F(ToolsTest, SendOverLpt1ReachesAPeerOnASocket) {
  std::filesystem::copy_file(std::string(DOS_PROGRAMS_DIR) + "/FTLPT.COM", dir / "FT.COM");
  const std::string program = TwentyKilobytes();
  dir.Write("prog.com", program);
  const testing::TempDir sockets;
  testing::NibblePeer peer(sockets / "cable");
  machine.host_ports.settings.lpt[0] = {PortWiring::kSocket, sockets / "cable"};
  frontend.Keys({keys::F(7), 'x', keys::Ctrl('K'), keys::Ctrl('Q')});
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(peer.Join() == LengthAnd(program));
}

// A port's device that cannot be had: the DOS error report names it, and nothing runs.
TEST_F(ToolsTest, SendWithTheSerialDeviceMissingReportsIt) {
  std::filesystem::copy_file(std::string(DOS_PROGRAMS_DIR) + "/FTCOM.COM", dir / "FT.COM");
  dir.Write("prog.com", "x");
  machine.host_ports.settings.com[0] = {PortWiring::kDevice, "/dev/no-such-serial-port"};
  frontend.Keys({keys::F(7), 'x', keys::Ctrl('K'), keys::Ctrl('Q')});
  EXPECT_EQ(Run(), 0);
  const std::vector<std::string> waits = ScreensWith("Press any key to return to editor");
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_NE(waits[0].find("DOS Error #21 - COM1: /dev/no-such-serial-port: no such serial port"),
            std::string::npos)
      << waits[0];
  // The system's reason goes on to the next row at a word's start.
  const std::size_t at = waits[0].find("DOS Error #21");
  const int row = static_cast<int>(at / 81);
  EXPECT_EQ(Line(waits[0], row).substr(0, 79),
            Console::PadRight("DOS Error #21 - COM1: /dev/no-such-serial-port: no such serial port "
                              "(No such",
                              ' ', 79));
  EXPECT_EQ(Line(waits[0], row + 1).substr(0, 19), "file or directory) ");
}

// A text that cannot be saved, nor kept in a recovery file, stays in the editor, and no
// program runs on the file as it was on disk.
TEST_F(ToolsTest, NoCompileWhenTheTextCouldNotBeSaved) {
  std::filesystem::remove(dir / "prog.bas");
  dir.MakeDir("sub");
  dir.Write("sub/prog.bas", "10 END\r\n");
  Script("PB.COM", "touch ran\n");
  const testing::TempDir elsewhere;
  setenv("HOME", (elsewhere / "no-home").c_str(), 1);
  setenv("TMPDIR", (elsewhere / "no-temp").c_str(), 1);
  frontend.Type("x");
  frontend.Keys({keys::F(9), 'k', keys::Ctrl('K'), keys::Ctrl('Q'), 'n'});
  frontend.on_wait = [&](const Screen&, int) {
    if (frontend.pending() == 5 && !dir.Exists("gone"))
      std::filesystem::rename(dir / "sub", dir / "gone");  // the directory goes away
    if (frontend.pending() == 4 && dir.Exists("gone"))
      std::filesystem::rename(dir / "gone", dir / "sub");  // and comes back
  };
  const int code = Run({"sub\\prog"});
  unsetenv("TMPDIR");
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(dir.Exists("ran"));
  EXPECT_EQ(frontend.pending(), 0u);
}

TEST_F(ToolsTest, ReceiveLoadsTheReceivedFile) {
  std::filesystem::remove(dir / "prog.bas");
  dir.MakeDir("sub");
  dir.Write("sub/prog.bas", "10 OLD\r\n");
  Script("FT.COM", "echo \"$@\" > ft.txt\nprintf '10 NEW\\r\\n' > \"$2\"\n");
  frontend.Keys({keys::F(8), 'x', keys::F(1), 'x', keys::Ctrl('K'), keys::Ctrl('D')});
  EXPECT_EQ(Run({"sub\\prog"}), 0);
  EXPECT_EQ(dir.Read("ft.txt"), "/R prog.bas\n");
  EXPECT_EQ(dir.Read("prog.bas"), std::string("10 NEW\r\n\x1A"));  // edited and saved there
  EXPECT_EQ(dir.Read("sub/prog.bas"), "10 OLD\r\n");
  // The help screen names the file F7 sends, not the received name with its extension.
  ASSERT_FALSE(ScreensWith("F7   - Send prog.com to Portfolio ").empty());
  EXPECT_TRUE(ScreensWith("prog.bas.COM").empty());
  EXPECT_NE(ScreensWith("Receiving: prog.bas")[0].find("Receiving: prog.bas "), std::string::npos);
}

// The transfer names carry the spelling of the files in the current directory, so a host
// transfer program reads or replaces that file and never writes a second one that differs only
// in case (which the next save would then mix up with the first).
TEST_F(ToolsTest, TransferNamesAreSpelledAsTheFilesHere) {
  std::filesystem::remove(dir / "prog.bas");
  dir.Write("Prog.Bas", "10 OLD\r\n");
  dir.Write("Prog.Com", "compiled");
  Script("FT.COM",
         "echo \"$@\" >> ft.txt\nif [ \"$1\" = /R ]; then printf '10 NEW\\r\\n' > \"$2\"; fi\n");
  frontend.Keys({keys::F(7), 'x', keys::F(8), 'x', 'x', keys::Ctrl('K'), keys::Ctrl('D')});
  EXPECT_EQ(Run({"prog"}), 0);
  EXPECT_EQ(dir.Read("ft.txt"), "/T Prog.Com\n/R Prog.Bas\n");
  EXPECT_EQ(dir.Read("Prog.Bas"), std::string("x10 NEW\r\n\x1A"));
  EXPECT_EQ(dir.Read("Prog.bak"), "10 NEW\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "PROG.BAS"));
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
    ++files;
  EXPECT_EQ(files, 5u);  // Prog.Bas, Prog.bak, Prog.Com, FT.COM, ft.txt
}

TEST_F(ToolsTest, ReceiveOfAMissingFileStartsANewText) {
  Script("FT.COM", "exit 0\n");
  std::filesystem::remove(dir / "prog.bas");
  dir.MakeDir("sub");
  dir.Write("sub/prog.bas", "10 OLD\r\n");
  frontend.Keys({keys::F(8), 'x', 'n', 'e', 'w', keys::Ctrl('K'), keys::Ctrl('D')});
  EXPECT_EQ(Run({"sub\\prog"}), 0);
  EXPECT_FALSE(ScreensWith("New File").empty());
  EXPECT_EQ(dir.Read("prog.bas"), std::string("new\x1A"));
}

TEST_F(ToolsTest, ReceiveOfAFileTooLargeEndsNamingIt) {
  Script("FT.COM", "head -c 70000 /dev/zero | tr '\\0' 'x' > \"$2\"\n");
  std::filesystem::remove(dir / "prog.bas");
  dir.MakeDir("sub");
  dir.Write("sub/prog.bas", "10 OLD\r\n");
  frontend.Type("y");
  frontend.Keys({keys::F(8)});
  EXPECT_EQ(Run({"sub\\prog"}), 1);
  EXPECT_EQ(RowText(machine.screen, 24).substr(0, 43),
            "Insufficient text buffer size: C:\\PROG.BAS ");
  EXPECT_EQ(dir.Read("sub/prog.bas"), std::string("y10 OLD\r\n\x1A"));  // saved before
}

}  // namespace
}  // namespace corvane
