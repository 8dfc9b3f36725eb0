// The services of interrupts 60h and 61h under DOS programs on the DOS machine:
// tests/dos/programs/svc60.asm calls each interrupt 60h function and writes what came back to
// SVC60.TXT, the screen read at each of its key waits; svc61.asm does the same for the
// functions of 61h that return registers.
#include "services/services.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dos/dos_machine.h"
#include "support/machine_fixture.h"
#include "support/recording_speaker.h"

namespace corvane {
namespace {

namespace keys = testing::keys;

// count cells of a row from column on.
std::string Cells(const Screen& screen, int row, int column, int count) {
  std::string text;
  for (int i = 0; i < count; ++i)
    text.push_back(static_cast<char>(screen.cell(row, column + i).ch));
  return text;
}

class ServicesOnDosTest : public testing::MachineTest {
 protected:
  ServicesOnDosTest() {
    auto recorder = std::make_unique<testing::RecordingSpeaker>(clock);
    speaker = recorder.get();
    machine.SetSpeaker(std::move(recorder));
    for (std::uint8_t number : kServiceInterrupts)
      machine.vectors.Set(number, services.Vector(number));
  }

  Services services{machine};
  testing::RecordingSpeaker* speaker = nullptr;
};

TEST_F(ServicesOnDosTest, ADosProgramCallsEachFunction) {
  std::filesystem::copy_file(std::string(DOS_PROGRAMS_DIR) + "/SVC60.COM", dir / "SVC60.COM");
  machine.screen.Fill(Cell{'.', 0x07});
  // What the screen shows at each wait for a key: line input, pick list, message box.
  std::vector<std::vector<std::string>> waits;
  frontend.on_wait = [&waits](const Screen& screen, int wait_ms) {
    if (wait_ms >= 0) return;
    waits.push_back({Cells(screen, 1, 50, 21), Cells(screen, 5, 2, 40), Cells(screen, 6, 2, 12),
                     Cells(screen, 10, 5, 9), Cells(screen, 12, 5, 9), Cells(screen, 15, 10, 8),
                     Cells(screen, 16, 10, 8)});
  };
  frontend.Type("def\r");
  frontend.Keys({keys::kDown, keys::kEnter, 'x'});

  const DosRunResult result = RunDosProgram(machine, "C:\\SVC60.COM", "");
  ASSERT_EQ(result.dos_error, 0);
  EXPECT_EQ(result.return_code, 0);
  EXPECT_EQ(dir.Read("SVC60.TXT"),
            "V=" CORVANE_VERSION "\r\nF=\r\nL=abcdef\r\nA=........\r\nP=0001\r\nM=0004\r\n");

  ASSERT_EQ(waits.size(), 7u);  // four keys in the line, two in the list, one in the box
  // The frame of 09h; the line input in a double frame, the prompt and the text in its field.
  EXPECT_EQ(waits[0][0], "\xC9" + std::string(19, '\xCD') + "\xBB");
  EXPECT_EQ(waits[0][1],
            "\xC9" + std::string(15, '\xCD') + " Name " + std::string(17, '\xCD') + "\xBB");
  EXPECT_EQ(waits[0][2], "\xBAType:abc   ");
  // The pick list in a double frame, the line input left in a single one.
  EXPECT_EQ(waits[4][1].substr(0, 3), "\xDA\xC4\xC4");
  EXPECT_EQ(waits[4][3], "\xC9 Pick \xCD\xBB");
  EXPECT_EQ(waits[4][4], "\xBA Two   \xBA");
  // The message box over the pick list, which is left in a single frame; one beep before the
  // wait.
  EXPECT_EQ(waits[6][3], "\xDA Pick \xC4\xBF");
  EXPECT_EQ(waits[6][5], "\xC9" + std::string(6, '\xCD') + "\xBB");
  EXPECT_EQ(waits[6][6], "\xBA.Done.\xBA");
  ASSERT_EQ(speaker->events.size(), 1u);
  EXPECT_EQ(speaker->events[0].hz, 220u);
  EXPECT_EQ(speaker->events[0].duration_ms, 50u);

  // The box gone, the screen as it was before it.
  EXPECT_EQ(Cells(machine.screen, 15, 10, 8), "........");
  EXPECT_EQ(Cells(machine.screen, 10, 5, 9), "\xDA Pick \xC4\xBF");
  EXPECT_EQ(Cells(machine.screen, 6, 2, 12), "\xB3Type:abcdef");
}

TEST_F(ServicesOnDosTest, ADosProgramGetsTheRegistersOfInterrupt61Back) {
  std::filesystem::copy_file(std::string(DOS_PROGRAMS_DIR) + "/SVC61.COM", dir / "SVC61.COM");
  clock.set_date({2026, 12, 24, 4});
  clock.set_time({9, 7});
  machine.screen.Fill(Cell{'.', 0x07});
  const DosRunResult result = RunDosProgram(machine, "C:\\SVC61.COM", "");
  ASSERT_EQ(result.dos_error, 0);
  EXPECT_EQ(result.return_code, 0);
  // ByteSetting set, query; CursorMode set, query; CursorPosition; PlayNote's CX; the keys
  // PlayDialTones read; FlagSetting; ReturnZero.
  EXPECT_EQ(dir.Read("SVC61.TXT"),
            "0000\r\n0005\r\n0000\r\n0002\r\n030A\r\n0032\r\n0003\r\n0001\r\n2F00\r\n");
  EXPECT_EQ(machine.screen.cursor_start(), 0);
  EXPECT_EQ(Cells(machine.screen, 20, 0, 41),
            ". Thu 24 Dec 126 09:07" + std::string(18, ' ') + ".");
  std::vector<std::uint32_t> tones;
  for (const testing::ToneEvent& tone : speaker->events) tones.push_back(tone.hz);
  EXPECT_EQ(tones, (std::vector<std::uint32_t>{1046, 952, 1164, 1074}));
}

// The timer's interrupts reach the program while a service rests: its INT 1Ch runs about 18
// times in the second of 61h 16h, and the BIOS tick count moves with it.
TEST_F(ServicesOnDosTest, TheTimerTicksWhileAServiceRests) {
  std::filesystem::copy_file(std::string(DOS_PROGRAMS_DIR) + "/REST.COM", dir / "REST.COM");
  const DosRunResult result = RunDosProgram(machine, "C:\\REST.COM", "");
  EXPECT_GE(result.return_code, 17);
  EXPECT_LE(result.return_code, 19);
}

// The BIOS keyboard flags byte is the one record of the locks: what a program writes there, the
// status line and 16h 02h show.
TEST_F(ServicesOnDosTest, TheStatusLineShowsTheLocksAProgramSet) {
  std::filesystem::copy_file(std::string(DOS_PROGRAMS_DIR) + "/LOCKS.COM", dir / "LOCKS.COM");
  clock.set_date({2026, 12, 24, 4});
  clock.set_time({9, 7});
  const DosRunResult result = RunDosProgram(machine, "C:\\LOCKS.COM", "");
  EXPECT_EQ(result.return_code, 0xF0);
  EXPECT_EQ(Cells(machine.screen, 22, 1, 39), " Thu 24 Dec 126 09:07  NUM CAP SCR INS ");
}

}  // namespace
}  // namespace corvane
