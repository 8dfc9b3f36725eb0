// The DOS machine end to end on a scripted machine: real programs (nasm and bcc, built with the
// tests) run on a temporary drive C:, and the screen, the files, the return codes and the
// vectors are checked.
#include "dos/dos_machine.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dos/cpu.h"
#include "dos/trace.h"
#include "support/machine_fixture.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using ::testing::HasSubstr;
using testing::keys::Ctrl;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class DosMachineTest : public testing::MachineTest {
 protected:
  // Copies a built program onto drive C: under the name it has in the build.
  void Install(const std::string& name) {
    std::filesystem::copy_file(std::string(DOS_PROGRAMS_DIR) + "/" + name, dir.path() + "/" + name,
                               std::filesystem::copy_options::overwrite_existing);
  }
  DosRunResult Run(const std::string& name, std::string_view tail = "") {
    Install(name);
    return RunDosProgram(machine, name, tail);
  }
  std::string Row(int row) const { return testing::RowText(machine.screen, row); }
  std::string ScreenText() const {
    std::string text;
    for (int row = 0; row < machine.screen.rows(); ++row) text += Row(row) + "\n";
    return text;
  }
};

TEST_F(DosMachineTest, ConsoleOutputAndLineInput) {
  frontend.Type("bxb");
  frontend.Keys({testing::keys::kBackspace, testing::keys::kBackspace});
  frontend.Type("ob\rq");
  const DosRunResult result = Run("CONSOLE.COM");
  EXPECT_EQ(result.dos_error, 0);
  EXPECT_EQ(result.return_code, 'q');
  EXPECT_THAT(Row(0), ::testing::StartsWith("console "));
  EXPECT_THAT(Row(1), ::testing::StartsWith("Y "));  // BS: the Y overwrote the X
  EXPECT_THAT(Row(2), ::testing::StartsWith("name? bob "));
  EXPECT_THAT(Row(3), ::testing::StartsWith("bobq "));  // the line, then the echoed key
}

// Each program checks what DOS 5 gives and ends with the number of the first check that failed
// (printed on the screen).
TEST_F(DosMachineTest, DeviceNamesLiveInEveryExistingDirectory) {
  EXPECT_EQ(Run("DEVICES.COM").return_code, 0) << ScreenText();
}

TEST_F(DosMachineTest, SetHandleCountGivesFortyHandles) {
  EXPECT_EQ(Run("HANDLES40.COM").return_code, 0) << ScreenText();
}

TEST_F(DosMachineTest, FindFirstInASubdirectoryGivesDotAndDotDot) {
  EXPECT_EQ(Run("DOTS.COM").return_code, 0) << ScreenText();
}

TEST_F(DosMachineTest, AttributesAreKeptAndReadOnlyIsHonoured) {
  EXPECT_EQ(Run("ATTRIB.COM").return_code, 0) << ScreenText();
  const std::string keep = dir.path() + "/keep.txt";
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/file.txt"));
  // Read-only is the host's write bits as well; the rest is in user.DOSATTRIB where the file
  // system keeps user attributes, in the form file servers read: "0x23", NUL, then the record.
  EXPECT_EQ(std::filesystem::status(keep).permissions() & std::filesystem::perms::owner_write,
            std::filesystem::perms::none);
  char value[64];
  const ssize_t size = getxattr(keep.c_str(), "user.DOSATTRIB", value, sizeof value);
  if (size < 0 && (errno == ENOTSUP || errno == EOPNOTSUPP)) return;
  ASSERT_GT(size, 5);
  EXPECT_EQ(std::string(value, 5), std::string("0x23\0", 5));
}

TEST_F(DosMachineTest, SmallerDetailsAndHostDevicesAreAsDosHasThem) {
  ASSERT_EQ(mkfifo((dir.path() + "/PIPE").c_str(), 0600), 0);
  EXPECT_EQ(Run("DETAILS.COM").return_code, 0) << ScreenText();
  EXPECT_TRUE(std::filesystem::is_fifo(dir.path() + "/PIPE"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/NEWNAME"));
}

TEST_F(DosMachineTest, EgaAndVgaModesAreSetReportedAndKeepTheirPixels) {
  EXPECT_EQ(Run("VGAMODES.COM").return_code, 0) << ScreenText();
}

TEST_F(DosMachineTest, FortyColumnModesLayTheScreenOutFortyWide) {
  const DosRunResult result = Run("TEXT40.COM");
  EXPECT_EQ(result.return_code, 0) << ScreenText();
  // The run's end gives the screen back its 80 columns, keeping what the program left in
  // mode 1 in the 40 they share.
  EXPECT_EQ(machine.screen.columns(), 80);
  EXPECT_THAT(Row(3), ::testing::StartsWith("4000 "));
}

// (The side-by-side test runs it on the other core.)
TEST_F(DosMachineTest, EgaPlanesAreDrawnThroughTheGraphicsController) {
  EXPECT_EQ(Run("PLANAR.COM").return_code, 0) << ScreenText();
}

TEST_F(DosMachineTest, TextPageOneIsShown) {
  EXPECT_EQ(Run("PAGES.COM").return_code, 0) << ScreenText();
  EXPECT_THAT(Row(0), ::testing::StartsWith("P1"));
  EXPECT_EQ(machine.screen.cell(0, 0).attr, 0x1E);
}

TEST_F(DosMachineTest, BiosTextForAHiddenPageGoesToThatPage) {
  EXPECT_EQ(Run("PAGETEXT.COM").return_code, 0) << ScreenText();
  EXPECT_THAT(Row(0), ::testing::StartsWith("# "));
  EXPECT_THAT(Row(6), ::testing::StartsWith("check 00"));
}

TEST_F(DosMachineTest, DacColoursReachTheScreensPalette) {
  EXPECT_EQ(Run("PALETTE.COM").return_code, 0) << ScreenText();
  ASSERT_EQ(machine.screen.video_mode(), 0x13);
  const std::uint8_t* colours = machine.screen.pixel_palette();
  ASSERT_NE(colours, nullptr);
  // DAC colour 5 = (10, 20, 30) of 63, as 8-bit values.
  EXPECT_EQ(colours[5 * 3], 10 * 255 / 63);
  EXPECT_EQ(colours[5 * 3 + 1], 20 * 255 / 63);
  EXPECT_EQ(colours[5 * 3 + 2], 30 * 255 / 63);
}

TEST_F(DosMachineTest, ModeThirteenHasTheDefaultPalette) {
  EXPECT_EQ(Run("DAC13.COM").return_code, 0) << "10h 1017h and port 3C9h disagree";
  const std::string result = ReadAll(dir.path() + "/result.txt");
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < result.size();) {
    const std::size_t end = result.find("\r\n", at);
    if (end == std::string::npos) break;
    lines.push_back(result.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_EQ(lines.size(), 16u) << result;
  EXPECT_EQ(lines[0].substr(0, 7 * 7 - 1), "000000 00002A 002A00 002A2A 2A0000 2A002A 2A1500");
  EXPECT_EQ(lines[1],
            "000000 050505 080808 0B0B0B 0E0E0E 111111 141414 181818 1C1C1C 202020 242424 "
            "282828 2D2D2D 323232 383838 3F3F3F");
  // The first wheel from blue on; the last of the nine wheels ends at entry 247, then black.
  EXPECT_EQ(lines[2].substr(0, 7 * 7 - 1), "00003F 10003F 1F003F 2F003F 3F003F 3F002F 3F001F");
  EXPECT_EQ(lines[15],
            "0B100B 0B100C 0B100D 0B100F 0B1010 0B0F10 0B0D10 0B0C10 000000 000000 000000 "
            "000000 000000 000000 000000 000000");
}

TEST_F(DosMachineTest, FilesDirectoriesAndSearches) {
  const DosRunResult result = Run("FILES.COM");
  EXPECT_EQ(result.return_code, 0) << ScreenText();
  // Both .TXT files were found, in the host's order; the current directory was SUB.
  EXPECT_THAT(Row(0), ::testing::StartsWith("SECOND.TXT "));
  EXPECT_THAT(Row(1), ::testing::StartsWith("THIRD.TXT "));
  EXPECT_THAT(Row(2), ::testing::StartsWith("SUB "));
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/first.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/SECOND.TXT"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/second.txt"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() + "/third.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/sub"));
}

TEST_F(DosMachineTest, FcbRecordsRenameSearchAndDelete) {
  EXPECT_EQ(Run("FCB.COM").return_code, 0) << ScreenText();
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/rec.dat"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/new.dat"));
}

TEST_F(DosMachineTest, MemoryAllocateFreeResizeAndErrors) {
  EXPECT_EQ(Run("MEMORY.COM").return_code, 0);
}

TEST_F(DosMachineTest, ExecRunsAChildWithTailFcbAndPath) {
  Install("CHILD.COM");
  const DosRunResult result = Run("EXEC.COM");
  EXPECT_EQ(result.return_code, 0x17);  // the child's 7 through 4Dh, plus 10h
  EXPECT_THAT(Row(0), ::testing::StartsWith(" alpha.txt|ALPHA   TXT|C:\\CHILD.COM "));
}

TEST_F(DosMachineTest, LoadWithoutRunningThenStartTheChild) {
  Install("CHILD.COM");
  const DosRunResult result = Run("LOAD.COM");
  EXPECT_EQ(result.return_code, 0x27) << ScreenText();  // the child's 7 through 4Dh, plus 20h
  EXPECT_THAT(Row(0), ::testing::StartsWith(" alpha.txt|ALPHA   TXT|C:\\CHILD.COM "));
}

TEST_F(DosMachineTest, ExeWithRelocations) {
  const DosRunResult result = Run("EXE.EXE");
  EXPECT_EQ(result.return_code, 2);
  EXPECT_THAT(Row(0), ::testing::StartsWith("relocated "));
}

TEST_F(DosMachineTest, ExeMinimumAndMaximumAllocation) {
  const std::string image = ReadAll(std::string(DOS_PROGRAMS_DIR) + "/EXE.EXE");
  struct Case {
    std::uint16_t min, max;
    int dos_error, return_code;
  };
  const Case cases[] = {
      {0x0000, 0x0000, 0, 2},  // loaded as high as it goes
      {0x0020, 0x0000, 0, 2},  // a maximum under the minimum: the minimum
      {0x0020, 0x1000, 0, 2},
      {0x9000, 0xFFFF, 8, 0},  // more than there is
  };
  for (const Case& c : cases) {
    std::string patched = image;
    patched[0x0A] = static_cast<char>(c.min);
    patched[0x0B] = static_cast<char>(c.min >> 8);
    patched[0x0C] = static_cast<char>(c.max);
    patched[0x0D] = static_cast<char>(c.max >> 8);
    std::ofstream(dir.path() + "/ALLOC.EXE", std::ios::binary) << patched;
    const DosRunResult result = RunDosProgram(machine, "ALLOC.EXE", "");
    EXPECT_EQ(result.dos_error, c.dos_error) << c.min << " " << c.max;
    EXPECT_EQ(result.return_code, c.return_code) << c.min << " " << c.max;
  }
}

TEST_F(DosMachineTest, ExeLargerThanASegmentWithOverlayData) {
  EXPECT_EQ(Run("EXEBIG.EXE").return_code, 3) << ScreenText();
  EXPECT_THAT(Row(0), ::testing::StartsWith("far code ")) << ScreenText();
}

TEST_F(DosMachineTest, OverlayLoadedAndRelocated) {
  Install("EXEOVL.EXE");
  // The number of the first check that failed; 0 when all passed.
  EXPECT_EQ(Run("OVERLAY.COM").return_code, 0) << ScreenText();
}

// A program sees 80 columns and the terminal's rows, 24 to 50, in the BIOS data area and INT 10h;
// teletype output scrolls at the last row. Its own mode set gives 80 x 25, or 80 x 24 on a
// terminal of 24 rows. The screen takes the editor's size again afterwards.
TEST_F(DosMachineTest, TheTextModeHasTheTerminalsRows) {
  struct Case {
    int terminal_columns, terminal_rows;
    const char* tail;
    int rows;  // the program's, and its return code
  };
  // the terminal, the command tail ("3": the program sets mode 3), the rows it sees
  constexpr Case kCases[] = {
      {80, 24, "", 24},  {80, 25, "", 25},   {120, 50, "", 50}, {200, 60, "", 50},
      {132, 43, "", 43}, {120, 50, "3", 25}, {80, 24, "3", 24},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.terminal_columns) + " x " + std::to_string(c.terminal_rows) +
                 " " + c.tail);
    machine.screen.FitTerminal(c.terminal_columns, c.terminal_rows);
    machine.screen.Fill(Cell{' ', 0x07});
    const DosRunResult result = Run("ROWS.COM", c.tail);
    EXPECT_EQ(result.return_code, c.rows) << ScreenText();
    // The editor's size again, with the program's last lines: scrolled up through the last row,
    // then '#' written into it.
    EXPECT_EQ(machine.screen.columns(), c.terminal_columns);
    EXPECT_EQ(machine.screen.rows(), c.terminal_rows);
    const int last = c.rows - 1;
    EXPECT_EQ(Row(last).substr(0, 2), "# ");
    EXPECT_EQ(Row(last - 1).substr(0, 16), "ROWS=" + std::to_string(c.rows) + " COLS=80 ");
    EXPECT_EQ(Row(last - 2).substr(0, 8), "LINE 60 ");
    EXPECT_EQ(Row(last - 3).substr(0, 8), "LINE 59 ");
    if (c.terminal_rows > c.rows) {
      EXPECT_EQ(Row(c.rows), std::string(static_cast<std::size_t>(c.terminal_columns), ' '))
          << "rows past the program's stay blank";
    }
  }
}

TEST_F(DosMachineTest, BiosVideoScrollTeletypeAndPixels) {
  // 3: the pixel's colour; FFh when the scroll, the direct write or the read went wrong.
  EXPECT_EQ(Run("VIDEO.COM").return_code, 3);
  EXPECT_EQ(machine.screen.video_mode(), 4);
  EXPECT_EQ(machine.screen.Pixel(3, 2), 3);
}

TEST_F(DosMachineTest, DirectVideoWritesShowAndReadsGiveTheCells) {
  EXPECT_EQ(Run("DIRECT.COM").return_code, 'W');
  EXPECT_EQ(machine.screen.cell(2, 10), (Cell{'O', 0x4F}));
  EXPECT_EQ(machine.screen.cell(2, 11), (Cell{'K', 0x4F}));
  EXPECT_EQ(machine.screen.cell(3, 0), (Cell{'W', 0x17}));
}

TEST_F(DosMachineTest, RomStubsSurviveWritesAndServeFarCalls) {
  EXPECT_EQ(Run("ROM.COM").return_code, 5) << ScreenText();
}

TEST_F(DosMachineTest, CodeRunsInTheLowestPageAlsoAfterItChanged) {
  EXPECT_EQ(Run("LOWCODE.COM").return_code, 0) << ScreenText();
}

TEST_F(DosMachineTest, GraphicsMemoryIsThePixelPlane) {
  EXPECT_EQ(Run("GRAPHICS.COM").return_code, 0x20);
  EXPECT_EQ(machine.screen.Pixel(0, 0), 3);
  EXPECT_EQ(machine.screen.Pixel(1, 0), 0);
  EXPECT_EQ(machine.screen.Pixel(0, 1), 1);
  EXPECT_EQ(machine.screen.Pixel(5, 0), 2);
}

TEST_F(DosMachineTest, DosTablesMcbChainCountryAndCpmCall) {
  // The number of the first check that failed; 0 when all passed.
  EXPECT_EQ(Run("TABLES.COM").return_code, 0) << ScreenText();
  EXPECT_THAT(Row(0), ::testing::StartsWith("CPM "));
}

TEST_F(DosMachineTest, CCompiledProgram) {
  const DosRunResult result = Run("HELLOC.COM", " alpha beta");
  EXPECT_EQ(result.return_code, 4);
  EXPECT_THAT(Row(0), ::testing::StartsWith("argc=3 [alpha] [beta] "));
  EXPECT_THAT(Row(1), ::testing::StartsWith("read back: line 42 "));
  EXPECT_THAT(ReadAll(dir.path() + "/out.txt"), HasSubstr("line 42"));
}

TEST_F(DosMachineTest, CProgramOverMuchOfTheLibrary) {
  frontend.Type("typed line\r");
  const DosRunResult result = Run("LIBCC.COM", " alpha beta");
  EXPECT_EQ(result.return_code, 9) << ScreenText();
  EXPECT_THAT(Row(0), ::testing::StartsWith("argc=3 [alpha] [beta] "));
  EXPECT_THAT(ScreenText(), HasSubstr("stdin: typed line"));
  EXPECT_THAT(ScreenText(), HasSubstr("done 0"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/data.txt"));
}

TEST_F(DosMachineTest, ChildWithRedirectedInputAndOutput) {
  Install("LIBCC.COM");
  std::ofstream(dir.path() + "/in.txt") << "from the file\r\n";
  const DosRunResult result = Run("REDIRECT.COM");
  EXPECT_EQ(result.return_code, 9) << ScreenText();
  EXPECT_THAT(Row(0), ::testing::StartsWith("back "));
  const std::string output = ReadAll(dir.path() + "/out.txt");
  EXPECT_THAT(output, ::testing::StartsWith("argc=3 [alpha] [beta]"));
  EXPECT_THAT(output, HasSubstr("stdin: from the file"));
  EXPECT_THAT(output, HasSubstr("done 0"));
}

TEST_F(DosMachineTest, StartErrors) {
  std::ofstream(dir.path() + "/BAD.EXE") << "MZ\x01";
  std::ofstream(dir.path() + "/BIG.COM") << std::string(70000, '\x90');
  const std::pair<const char*, int> cases[] = {
      {"MISSING.COM", 2}, {"NODIR\\X.COM", 2}, {"BAD.EXE", 11}, {"BIG.COM", 8}};
  for (const auto& [path, error] : cases) {
    EXPECT_EQ(RunDosProgram(machine, path, "").dos_error, error) << path;
  }
}

TEST_F(DosMachineTest, FaultStopsTheProgramAfterTheCoprocessorProbe) {
  const DosRunResult result = Run("FAULT.COM");
  EXPECT_EQ(result.dos_error, 0);
  EXPECT_EQ(result.return_code, 255);
  EXPECT_THAT(Row(0), ::testing::StartsWith("P "));
  EXPECT_TRUE(std::regex_search(Row(1), std::regex("^Program stopped: invalid instruction at "
                                                   "[0-9A-F]{4}:0113 ")))
      << Row(1);
}

TEST_F(DosMachineTest, NoMemoryPastTheGuestsEndEvenInFlatSegments) {
  // 1: the byte at 2 MiB read back FFh; the writes to every page up to 4 GiB took no host memory.
  EXPECT_EQ(Run("FLAT.COM").return_code, 1) << ScreenText();
}

TEST_F(DosMachineTest, DivisionsTheCoreCannotDoAreDivideErrors) {
  // AAM 0 and the two IDIVs of the most negative dividend reach the program's INT 0 handler.
  EXPECT_EQ(Run("DIVFAULT.COM").return_code, 3) << ScreenText();
}

TEST_F(DosMachineTest, FaultsAreNamedWithTheirAddress) {
  const std::pair<const char*, const char*> cases[] = {
      {"GP.COM", "general protection fault at [0-9A-F]{4}:0100 "},
      {"DIVIDE.COM", "divide error at [0-9A-F]{4}:0105 "},
      {"AAMZERO.COM", "divide error at [0-9A-F]{4}:0103 "},
  };
  for (const auto& [program, text] : cases) {
    machine.screen.Fill(Cell{' ', 0x07});
    machine.screen.SetCursor(0, 0);
    Install(program);
    const DosRunDetails run = RunDosProgramWithDetails(machine, program, "");
    if (program == std::string("GP.COM") && dos::ChosenCpuKind() == dos::CpuKind::kUnicorn) {
      // The translator checks no segment limits in real mode: the word is read from the
      // bytes at offset FFFFh and the next linear address, and the program ends.
      EXPECT_FALSE(run.stopped) << Row(0);
      EXPECT_EQ(run.result.return_code, 0);
      continue;
    }
    EXPECT_TRUE(run.stopped) << program;
    EXPECT_EQ(run.result.return_code, 255) << program;
    EXPECT_TRUE(std::regex_search(Row(0), std::regex(std::string("^Program stopped: ") + text)))
        << Row(0);
  }
}

TEST_F(DosMachineTest, AProgramsInt09SeesEveryScanCodeAndChainsToTheBios) {
  // Shift around a capital, E0h before the grey Left, the releases; the BIOS gives the keys the
  // scan codes of their keys.
  frontend.Type("Ab");
  frontend.Keys({testing::keys::F(1), testing::keys::kLeft});
  frontend.Type("q");
  const DosRunResult result = Run("INT09.COM");
  EXPECT_EQ(result.return_code, 14) << ScreenText();
  EXPECT_THAT(Row(0), ::testing::StartsWith("2A 1E 9E AA 30 B0 3B BB E0 4B E0 CB 10 90 |1E 41 30 "
                                            "62 3B 00 4B 00 10 71 "))
      << ScreenText();
}

TEST_F(DosMachineTest, CtrlCRunsTheProgramsHandlerThenDossDefault) {
  frontend.Keys({0x2E03, 'z', 0x2E03});
  Install("BREAK.COM");
  const DosRunDetails run = RunDosProgramWithDetails(machine, "BREAK.COM", "");
  EXPECT_TRUE(run.ended_by_break);
  EXPECT_FALSE(run.stopped);
  EXPECT_THAT(Row(0), ::testing::StartsWith("^C "));
  EXPECT_THAT(Row(1), ::testing::StartsWith("Hz^C "));
}

// A program's INT 60h hook sees the native service as the old vector, chains to it, and the
// service sees the program's hook in the machine's vectors meanwhile; afterwards the native
// entry is back.
struct ServiceProbe {
  Machine* machine = nullptr;
  InterruptVector seen;
  int calls = 0;
};
void ProbeService(void* context, ServiceRegisters& registers, GuestMemory&) {
  auto* probe = static_cast<ServiceProbe*>(context);
  probe->seen = probe->machine->vectors.Get(0x60);
  ++probe->calls;
  registers.set_al(5);
}

TEST_F(DosMachineTest, HookedServiceChainsToTheNativeHandler) {
  ServiceProbe probe;
  probe.machine = &machine;
  const InterruptVector native{&ProbeService, &probe};
  machine.vectors.Set(0x60, native);
  const DosRunResult result = Run("HOOK60.COM");
  EXPECT_EQ(result.return_code, 2 + 5);  // the hook ran twice; the service set AL to 5
  EXPECT_EQ(probe.calls, 2);
  EXPECT_TRUE(probe.seen.far);
  EXPECT_FALSE(probe.seen.native());
  EXPECT_EQ(machine.vectors.Get(0x60), native);
}

// A frontend whose clock runs fast, pressing given keys as polls go by.
class TimedFrontend final : public Frontend {
 public:
  explicit TimedFrontend(FakeClock& clock) : clock_(clock) {}
  void Pump(Screen&, Keyboard& keyboard, int wait_ms) override {
    clock_.Advance(wait_ms < 0 ? 100 : static_cast<std::uint64_t>(wait_ms));
    if (wait_ms >= 0 && ++timed_waits == 3 && key_on_wait) keyboard.Push(key_on_wait);
  }
  void Poll(Screen&, Keyboard& keyboard) override {
    clock_.Advance(step_ms);
    ++polls;
    if (press_from && polls >= press_from) keyboard.Push(0x2E03);
  }
  std::uint64_t step_ms = 20;
  std::uint64_t polls = 0, press_from = 0;
  std::uint64_t timed_waits = 0;
  std::uint16_t key_on_wait = 0;  // pushed at the third timed wait

 private:
  FakeClock& clock_;
};

class TimedDosTest : public ::testing::Test {
 protected:
  TimedDosTest() : frontend(clock), files(dir.path(), "/"), machine(frontend, clock, files) {}
  DosRunDetails Run(const std::string& name) {
    std::filesystem::copy_file(std::string(DOS_PROGRAMS_DIR) + "/" + name, dir.path() + "/" + name);
    return RunDosProgramWithDetails(machine, name, "");
  }
  testing::TempDir dir;
  FakeClock clock;
  TimedFrontend frontend;
  DosFiles files;
  Machine machine;
};

TEST_F(TimedDosTest, TimerTicksReachAHookedInt1C) {
  const DosRunDetails run = Run("TICKS.COM");
  EXPECT_EQ(run.result.return_code, 5);
}

TEST_F(TimedDosTest, CtrlCThreeTimesStopsAProgramThatNeverReads) {
  frontend.step_ms = 100;
  frontend.press_from = 5;
  const DosRunDetails run = Run("LOOP.COM");
  EXPECT_TRUE(run.stopped);
  EXPECT_TRUE(run.ended_by_break);
  EXPECT_THAT(testing::RowText(machine.screen, 0), ::testing::StartsWith("^C "));
}

TEST_F(TimedDosTest, CtrlCKeysTakenBeforeTheRunDoNotStopIt) {
  // Ctrl-C is a key of the editor too (a page down); three of them typed there, or the three
  // that stopped the program before, are not presses made while this program runs.
  for (int i = 0; i < 3; ++i) machine.keyboard.Push(0x2E03);
  for (int i = 0; i < 3; ++i) machine.keyboard.ReadKey();
  const DosRunDetails run = Run("FLOOD.COM");
  EXPECT_FALSE(run.ended_by_break);
  EXPECT_EQ(run.result.return_code, 0);
}

TEST_F(TimedDosTest, AProgramThatWritesOverAllMemoryIsStoppedAndTheNextOneRuns) {
  std::vector<InterruptVector> before;
  for (int n = 0; n < 256; ++n) before.push_back(machine.vectors.Get(static_cast<std::uint8_t>(n)));
  frontend.step_ms = 100;
  frontend.press_from = 5;
  const DosRunDetails run = Run("SCRIBBLE.COM");
  EXPECT_TRUE(run.stopped);
  for (int n = 0; n < 256; ++n)
    EXPECT_EQ(machine.vectors.Get(static_cast<std::uint8_t>(n)), before[n]) << n;
  frontend.press_from = 0;
  EXPECT_EQ(Run("TABLES.COM").result.return_code, 0);
}

TEST_F(TimedDosTest, AProgramThatFloodsTheScreenLetsTheTerminalIn) {
  // Each of its 40 long writes ends a slice, so the terminal is served between them.
  EXPECT_EQ(Run("FLOOD.COM").result.return_code, 0);
  EXPECT_GE(frontend.polls, 40u);
}

TEST_F(TimedDosTest, AProgramThatPollsForKeysGivesTheProcessorBack) {
  frontend.key_on_wait = 'A';
  const DosRunDetails run = Run("POLL.COM");
  EXPECT_EQ(run.result.return_code, 'A');
  EXPECT_EQ(frontend.timed_waits, 3u);  // it waited between its polls
}

class RecordingSpeaker final : public Speaker {
 public:
  explicit RecordingSpeaker(std::vector<std::uint32_t>& events) : events_(events) {}
  void StartTone(std::uint32_t hz) override { events_.push_back(hz); }
  void StopTone() override { events_.push_back(0); }

 private:
  std::vector<std::uint32_t>& events_;
};

TEST_F(DosMachineTest, TimerAndPort61hSoundTheSpeaker) {
  std::vector<std::uint32_t> events;
  machine.SetSpeaker(std::make_unique<RecordingSpeaker>(events));
  EXPECT_EQ(Run("SPEAKER.COM").return_code, 0);
  EXPECT_EQ(events, (std::vector<std::uint32_t>{1000, 0}));
}

TEST_F(DosMachineTest, TraceMarksWhatIsNotServed) {
  const std::string trace = dir.path() + "/trace.log";
  setenv("CORVANE_DOS_TRACE", trace.c_str(), 1);
  Run("SPEAKER.COM");
  unsetenv("CORVANE_DOS_TRACE");
  const std::string text = ReadAll(trace);
  EXPECT_THAT(text, HasSubstr("OUT 0043 <- B6 PIT control\n"));
  EXPECT_THAT(text, HasSubstr("IN  0061 -> "));
  EXPECT_THAT(text, HasSubstr("INT 21 AH=4C AL=00 CF=0\n"));
}

// A trace FIFO that no one reads is not waited for: the program runs without a trace. The run
// is in a child process that is ended if it waits.
TEST_F(DosMachineTest, ATraceFifoThatNoOneReadsDoesNotStopTheRun) {
  const std::string fifo = dir.path() + "/trace.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const pid_t child = fork();
  if (child == 0) {
    alarm(5);
    setenv("CORVANE_DOS_TRACE", fifo.c_str(), 1);
    _exit(Run("SPEAKER.COM").return_code == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
}

// A trace reader that goes away ends the trace, not the program.
TEST(DosTraceTest, AFifoWhoseReaderHasGoneEndsNothing) {
  testing::TempDir dir;
  const std::string fifo = dir / "trace.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const pid_t child = fork();
  if (child == 0) {
    alarm(5);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    dos::Trace trace;
    if (reader < 0 || !trace.Open(fifo)) _exit(1);
    trace.Note("run");
    close(reader);
    trace.Interrupt(0x21, 0x4C00, false, true);
    trace.Port(true, 0x61, 0, true);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
}

// A frontend on the system clock: a timed wait ends with the next key of the script, typed
// meanwhile, or sleeps; a wait for a key takes the next one.
class RealTimeFrontend final : public Frontend {
 public:
  // A key due ends the wait, as one typed does.
  void Pump(Screen&, Keyboard& keyboard, int wait_ms) override {
    const std::uint64_t now = MonotonicMs();
    if (!keys.empty() && now < keys_from_ms) {
      const auto left = static_cast<int>(keys_from_ms - now);
      if (wait_ms >= 0 && wait_ms < left) {
        std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(left));
    }
    if (!keys.empty()) {
      keyboard.Push(keys.front());
      keys.pop_front();
      return;
    }
    if (wait_ms < 0) throw testing::ScriptExhausted();
    std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
  }
  void Poll(Screen&, Keyboard& keyboard) override {
    if (stall_every && ++polls % stall_every == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
    if (press_breaks_at_ms && breaks_pressed == 0 && MonotonicMs() >= press_breaks_at_ms) {
      for (; breaks_pressed < 3; ++breaks_pressed) keyboard.Push(0x2E03);
      third_break_ms = MonotonicMs();
    }
  }
  // At this time, Ctrl-C is pressed three times in a row.
  std::uint64_t press_breaks_at_ms = 0, third_break_ms = 0;
  int breaks_pressed = 0;
  std::deque<std::uint16_t> keys;
  std::uint64_t keys_from_ms = 0;  // the keys are typed from this time on
  // The machine stalls for 60 ms at every so many polls, as a loaded host may stall it.
  int polls = 0, stall_every = 0;
};

// Programs that time themselves by the PC's clocks, run in real time.
class RealTimeDosTest : public ::testing::Test {
 protected:
  RealTimeDosTest() : files(dir.path(), "/"), machine(frontend, clock, files) {}
  DosRunDetails Run(const std::string& name, const std::string& tail = "") {
    std::filesystem::copy_file(std::string(DOS_PROGRAMS_DIR) + "/" + name, dir.path() + "/" + name,
                               std::filesystem::copy_options::overwrite_existing);
    return RunDosProgramWithDetails(machine, name, tail);
  }
  // The RESULT.TXT a program wrote, taken away.
  std::string TakeResult() {
    const std::string path = dir.path() + "/result.txt";
    const std::string text = ReadAll(path);
    std::filesystem::remove(path);
    return text;
  }
  std::string ScreenText() const {
    std::string text;
    for (int row = 0; row < machine.screen.rows(); ++row)
      text += testing::RowText(machine.screen, row) + "\n";
    return text;
  }
  testing::TempDir dir;
  SystemClock clock;
  RealTimeFrontend frontend;
  DosFiles files;
  Machine machine;
};

TEST_F(RealTimeDosTest, TimerLatchesReadBackAndATickOf1Khz) {
  // Also when the machine stalls again and again, the interrupts it missed caught up after.
  for (const int stall_every : {0, 3}) {
    frontend.polls = 0;
    frontend.stall_every = stall_every;
    const DosRunDetails run = Run("PIT1K.COM");
    EXPECT_EQ(run.result.return_code, 0) << ScreenText();
    EXPECT_EQ(TakeResult(),
              "latched counts fall\r\n"
              "read-back: mode 3, low then high byte\r\n"
              "at 1 kHz: 55 interrupts per BIOS tick\r\n")
        << stall_every;
  }
}

TEST_F(RealTimeDosTest, CmosClockAgreesWithTheBios) {
  const DosRunDetails run = Run("CMOS.COM");
  EXPECT_EQ(run.result.return_code, 0) << ScreenText();
  EXPECT_EQ(TakeResult(),
            "time agrees with INT 1Ah\r\n"
            "date agrees with INT 1Ah\r\n"
            "status B: 24 hours, BCD\r\n"
            "status D: valid\r\n"
            "base memory 640 KiB\r\n");
}

// Compiled programs of the period calibrate their delay loops at start-up against the timer
// tick; a machine too fast for the count ends them with a divide error (return code 200 here).
// Their delays then run the calibrated loop: 550 ms of it take about 10 ticks (1 too few, 2 too
// many). Also straight after a second's wait for a key, when the ticks the BIOS did not count
// meanwhile are caught up.
TEST_F(RealTimeDosTest, ADelayLoopCalibratedAgainstTheTickFitsItsCountAndKeepsTime) {
  EXPECT_EQ(Run("DELAYCAL.COM").result.return_code, 0) << ScreenText();
  frontend.keys = {'k'};
  frontend.keys_from_ms = MonotonicMs() + 1000;
  EXPECT_EQ(Run("DELAYCAL.COM", " K").result.return_code, 0) << ScreenText();
  EXPECT_TRUE(frontend.keys.empty());
  // And after code ran in the lowest page, in the program before it in the same machine.
  for (const std::string program : {"LOWCODE.COM", "DELAYCAL.COM"})
    std::filesystem::copy_file(std::string(DOS_PROGRAMS_DIR) + "/" + program,
                               dir.path() + "/" + program,
                               std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(Run("RUNEACH.COM", " LOWCODE.COM DELAYCAL.COM").result.return_code, 0) << ScreenText();
}

TEST_F(RealTimeDosTest, TheBiosTimerChainedToGivesBackTheInterruptedFlags) {
  EXPECT_EQ(Run("CHAINFLG.COM").result.return_code, 0) << ScreenText();
}

TEST_F(RealTimeDosTest, AProgramThatHooksTheTimerKeepsItsKeys) {
  // The poll sees the first key, and each of the four blocking reads takes the next one.
  frontend.keys = {'a', 'b', 'c', 'd'};
  const DosRunDetails run = Run("KEYWAIT.COM");
  EXPECT_EQ(run.result.return_code, 0) << ScreenText();
  EXPECT_TRUE(frontend.keys.empty());
}

TEST_F(RealTimeDosTest, CtrlCThreeTimesStopsAFindLoopOverAHugeDirectory) {
  std::filesystem::create_directory(dir.path() + "/big");
  for (int i = 0; i < 20000; ++i) std::ofstream(dir.path() + "/big/f" + std::to_string(i) + ".txt");
  frontend.press_breaks_at_ms = MonotonicMs() + 300;
  const DosRunDetails run = Run("FINDLOOP.COM");
  EXPECT_TRUE(run.ended_by_break);
  EXPECT_EQ(frontend.breaks_pressed, 3);
}

// The programs that need no keys give the same results under DOSBox as here. (Not PAGETEXT:
// DOSBox's teletype writes to the page shown whatever BH names.)
TEST_F(RealTimeDosTest, ProgramsGiveTheResultsTheyGiveUnderDosbox) {
  if (std::system("command -v dosbox > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "DOSBox is not installed: the differential test is skipped";
  for (const std::string program : {"PIT1K.COM", "CMOS.COM", "VGAMODES.COM", "PAGES.COM",
                                    "PALETTE.COM", "TEXT40.COM", "PLANAR.COM", "DAC13.COM"}) {
    Run(program);
    const std::string ours = TakeResult();
    testing::TempDir other;
    std::filesystem::copy_file(std::string(DOS_PROGRAMS_DIR) + "/" + program,
                               other.path() + "/" + program);
    std::ofstream(other.path() + "/dosbox.conf")
        << "[sdl]\nfullscreen=false\n"
        << "[cpu]\ncycles=max\n"
        << "[autoexec]\nmount c " << other.path() << "\nc:\n"
        << program << "\nexit\n";
    const std::string command = "cd " + other.path() +
                                " && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 120 "
                                "dosbox -conf dosbox.conf -noconsole > dosbox.log 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << program;
    EXPECT_EQ(ours, ReadAll(other.path() + "/RESULT.TXT")) << program;
  }
}

}  // namespace
}  // namespace corvane
