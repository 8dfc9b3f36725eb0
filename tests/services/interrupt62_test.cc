// Tests of interrupt 62h on a machine in a graphics mode: the files a save writes, what a load
// draws, inverting, and the registers each function gives back.
#include "services/interrupt62.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "services/image_file.h"
#include "services/services.h"
#include "support/machine_fixture.h"

namespace corvane {
namespace {

// A caller's memory: the first MiB, flat.
class FlatMemory final : public GuestMemory {
 public:
  // Addresses do not wrap at the end of the MiB: from 100000h on, a read gives 0 and a write is
  // dropped, so the vector is not indexed out of range.
  std::uint8_t Read(std::uint32_t linear) const override {
    return linear < bytes_.size() ? bytes_[linear] : 0;
  }
  void Write(std::uint32_t linear, std::uint8_t value) override {
    if (linear < bytes_.size()) bytes_[linear] = value;
  }
  std::uint16_t ServiceDataSegment() const override { return 0xF000; }

 private:
  // The vector is built with parentheses because braces would take the size and the fill value as
  // a list of two elements. A default member initialiser cannot use parentheses directly, hence
  // the "= type(...)" form.
  std::vector<std::uint8_t> bytes_ = std::vector<std::uint8_t>(0x100000, 0);
};

constexpr std::uint16_t kDataSegment = 0x2000;

class Interrupt62Test : public testing::MachineTest {
 protected:
  Interrupt62Test() { machine.screen.set_video_mode(Screen::kGraphics640Mode); }

  Services services{machine};

  // Raises the interrupt with AH = function and the name at DS:DX; returns the registers.
  ServiceRegisters Call(std::uint8_t function, const std::string& name = "",
                        std::uint16_t dx = 0x0100) {
    ServiceRegisters registers;
    registers.ax = static_cast<std::uint16_t>(function << 8 | 0x5A);
    registers.bx = 0x1111;
    registers.cx = 0x2222;
    registers.ds = kDataSegment;
    registers.dx = dx;
    registers.si = 0x3333;
    registers.di = 0x4444;
    registers.es = 0x5555;
    registers.bp = 0x6666;
    // The loop runs one step past the name to write its closing zero, so an empty name still puts
    // a 0 at DS:DX. The cast wraps the offset at 64 KiB, which keeps a name placed near FFFFh
    // inside its segment.
    for (std::size_t i = 0; i <= name.size(); ++i)
      memory.Write(GuestMemory::Linear(kDataSegment, static_cast<std::uint16_t>(dx + i)),
                   i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0);
    Interrupt62(&services, registers, memory);
    return registers;
  }

  // The 240 x 64 area as a picture (the low bit of each pixel).
  ImagePicture Area() const {
    ImagePicture picture{};
    for (int y = 0; y < kImageHeight; ++y)
      for (int x = 0; x < kImageWidth; ++x)
        SetImagePixel(picture, x, y, (machine.screen.Pixel(x, y) & 1) != 0);
    return picture;
  }
  void Draw(const ImagePicture& picture) {
    for (int y = 0; y < kImageHeight; ++y)
      for (int x = 0; x < kImageWidth; ++x)
        machine.screen.SetPixel(x, y, ImagePixel(picture, x, y) ? 1 : 0);
  }
  // The loops take the size from the current mode, so a test that changes the mode must do it
  // before filling.
  void FillScreen(std::uint8_t colour) {
    for (int y = 0; y < machine.screen.pixel_height(); ++y)
      for (int x = 0; x < machine.screen.pixel_width(); ++x) machine.screen.SetPixel(x, y, colour);
  }
  std::string Bytes(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
  }

  FlatMemory memory;
};

// A picture with something in every row and column.
ImagePicture Pattern() {
  ImagePicture picture{};
  // Every eleventh byte is FFh and the rest vary: byte 1 is 37 >> 2 = 9, byte 2 is 74 >> 2 = 18. A
  // row has 30 bytes, which shares no factor with 11, so the FFh bytes shift from row to row.
  for (std::size_t n = 0; n < kImageBytes; ++n)
    picture[n] = static_cast<std::uint8_t>(n % 11 == 0 ? 0xFF : (n * 37) >> 2);
  return picture;
}

TEST_F(Interrupt62Test, SaveWritesTheExactFileAndLoadDrawsItBack) {
  const ImagePicture picture = Pattern();
  Draw(picture);
  machine.screen.SetPixel(240, 0, 1);  // beside the area: not saved
  Call(2, "PIC.IMG");
  EXPECT_EQ(dir.Read("pic.img"), Bytes(EncodeImageFile(picture)));

  // Clearing the screen first means that whatever the area shows afterwards was drawn from the
  // file.
  FillScreen(0);
  Call(1, "pic.img");
  EXPECT_EQ(Area(), picture);
  EXPECT_EQ(machine.screen.Pixel(240, 0), 0) << "a load draws only what the file holds";
  EXPECT_EQ(machine.screen.video_mode(), Screen::kGraphics640Mode);
}

TEST_F(Interrupt62Test, AnAllZeroAreaSavesAsThirtyFiveBytes) {
  Call(2, "ZERO.IMG");
  // 240 x 64 pixels are 1,920 bytes. A run covers at most 127 of them, so it takes 15 full runs
  // and one of 15, two bytes each: 32, and 3 of header.
  EXPECT_EQ(dir.Read("zero.img").size(), 35u);
}

TEST_F(Interrupt62Test, EachModeWorksOnTheLowBitAndStaysSet) {
  for (std::uint8_t mode :
       {Screen::kGraphics320Mode, Screen::kGraphics320GreyMode, Screen::kGraphics640x480Mode}) {
    machine.screen.set_video_mode(mode);
    FillScreen(0);
    machine.screen.SetPixel(0, 0, 3);  // low bit 1 (colour 3 in four colours, 1 in two)
    machine.screen.SetPixel(1, 0, 2);  // low bit 0, or no colour at all in two colours
    Call(2, "M.IMG");
    FillScreen(0);
    Call(1, "M.IMG");
    // The file holds one bit for a pixel, so colour 3 does not survive the round trip: it comes
    // back as 1.
    EXPECT_EQ(machine.screen.Pixel(0, 0), 1) << int{mode};
    EXPECT_EQ(machine.screen.Pixel(1, 0), 0) << int{mode};
    Call(3);
    EXPECT_EQ(machine.screen.Pixel(1, 0), 1) << int{mode};
    EXPECT_EQ(machine.screen.video_mode(), mode);
  }
}

TEST_F(Interrupt62Test, LoadSkipsTheHeaderAndDrawsBytesPastTheAreaInTheRowsBelow) {
  std::string file = "???";
  // A count byte of FFh repeats the next byte 127 times. Sixteen such runs make 2,032 bytes, which
  // is 67 rows of 30 and 22 over, so the literal bytes 81h and 18h that follow land in row 67 as
  // bytes 22 and 23.
  for (int i = 0; i < 16; ++i) file += std::string("\xFF") + static_cast<char>(0xF0);
  file += std::string("\x02\x81\x18", 3);  // 2,035 picture bytes: rows 64 to 67 begin
  dir.Write("big.img", file);
  Call(1, "BIG.IMG");
  for (int x : {0, 3, 239}) EXPECT_EQ(machine.screen.Pixel(x, 63), x % 8 < 4) << x;
  EXPECT_EQ(machine.screen.Pixel(0, 67), 1) << "row 67, first byte F0h";
  EXPECT_EQ(machine.screen.Pixel(4, 67), 0);
  EXPECT_EQ(machine.screen.Pixel(8 * 22, 67), 1) << "81h";
  EXPECT_EQ(machine.screen.Pixel(8 * 22 + 1, 67), 0);
  EXPECT_EQ(machine.screen.Pixel(8 * 23 + 3, 67), 1) << "18h";
  EXPECT_EQ(machine.screen.Pixel(0, 68), 0);
}

TEST_F(Interrupt62Test, DamagedFilesDrawWhatTheyHoldAndLeaveTheRest) {
  struct Case {
    const char* what;
    std::string file;
    int bytes_drawn;     // picture bytes the file holds
    std::uint8_t value;  // each of them
  };
  // Explicit lengths keep the zero bytes inside the strings. A count byte below 80h announces that
  // many literal bytes: 05h with two left draws two. From 80h on it repeats one byte, and 90h at
  // the end of the file has none to repeat, so it draws nothing.
  const Case kCases[] = {
      {"empty", "", 0, 0},
      {"header only", "PC\x01", 0, 0},
      {"a literal run cut short", std::string("PC\x01\x05\x00\x00", 6), 2, 0x00},
      {"a repeat run without its byte", std::string("PC\x01\x01\x00\x90", 6), 1, 0x00},
      {"a repeat count of 255", std::string("PC\x01\xFF\x00", 5), 127, 0x00},
  };
  for (const Case& c : kCases) {
    // The screen starts as ones and the files hold zeros, so each byte drawn stands out and the
    // untouched rest reads FFh.
    FillScreen(1);
    dir.Write("bad.img", c.file);
    Call(1, "BAD.IMG");
    ImagePicture expected{};
    expected.fill(0xFF);
    for (int n = 0; n < c.bytes_drawn; ++n) expected[static_cast<std::size_t>(n)] = c.value;
    EXPECT_EQ(Area(), expected) << c.what;
  }
  FillScreen(1);
  Call(1, "MISSING.IMG");
  Call(1, "");
  EXPECT_EQ(Area(), [] {
    ImagePicture ones{};
    ones.fill(0xFF);
    return ones;
  }()) << "no file: nothing drawn";
}

TEST_F(Interrupt62Test, InvertingFlipsTheAreaAndTwiceGivesItBack) {
  const ImagePicture picture = Pattern();
  Draw(picture);
  machine.screen.SetPixel(300, 100, 1);
  Call(3);
  ImagePicture inverted = picture;
  for (auto& b : inverted) b = static_cast<std::uint8_t>(~b);
  EXPECT_EQ(Area(), inverted);
  EXPECT_EQ(machine.screen.Pixel(300, 100), 1) << "outside the area";
  Call(3);
  EXPECT_EQ(Area(), picture);
}

// Load and save leave DX on the name's closing zero: five characters from 0100h give 0105h, and
// from FFFEh they wrap to 0003h. An empty name leaves DX where it was, as do inverting and the
// function numbers that do nothing here.
TEST_F(Interrupt62Test, DxEndsAtTheNameAndNothingElseChanges) {
  dir.Write("a.img", "PC\x01");
  struct Case {
    std::uint8_t function;
    std::string name;
    std::uint16_t dx;
    std::uint16_t dx_after;
  };
  const Case kCases[] =
      {
          {1, "A.IMG", 0x0100, 0x0105}, {2, "B.IMG", 0x0100, 0x0105},
          {1, "", 0x0200, 0x0200},      {2, "", 0x0200, 0x0200},
          {2, "C.IMG", 0xFFFE, 0x0003},  // the offset wraps within the segment, as DX does
          {3, "A.IMG", 0x0100, 0x0100}, {0, "A.IMG", 0x0100, 0x0100},
          {4, "A.IMG", 0x0100, 0x0100}, {0xFF, "A.IMG", 0x0100, 0x0100},
      };
  for (const Case& c : kCases) {
    ServiceRegisters expected;
    expected.ax = static_cast<std::uint16_t>(c.function << 8 | 0x5A);
    expected.bx = 0x1111;
    expected.cx = 0x2222;
    expected.dx = c.dx_after;
    expected.si = 0x3333;
    expected.di = 0x4444;
    expected.ds = kDataSegment;
    expected.es = 0x5555;
    expected.bp = 0x6666;
    EXPECT_EQ(Call(c.function, c.name, c.dx), expected) << int{c.function} << " " << c.name;
  }
  EXPECT_TRUE(dir.Exists("c.img")) << "a name that wraps is read across the wrap";
}

TEST_F(Interrupt62Test, TheServiceVectorRaisesIt) {
  ServiceRegisters registers;
  registers.ax = 0x0300;
  machine.vectors.Set(0x62, services.Vector(0x62));
  machine.vectors.Raise(0x62, registers, memory);
  EXPECT_EQ(machine.screen.Pixel(0, 0), 1);
}

TEST_F(Interrupt62Test, SaveReplacesAnExistingFileThroughItsLinkAndKeepsItsPermissions) {
  dir.MakeDir("real");
  dir.Write("real/old.img", "old contents");
  ASSERT_EQ(chmod((dir / "real/old.img").c_str(), 0640), 0);
  std::filesystem::create_symlink(dir / "real/old.img", dir / "link.img");
  Call(2, "LINK.IMG");
  // The screen is blank, so a complete save is 35 bytes long; the old contents were 12.
  EXPECT_EQ(dir.Read("real/old.img").size(), 35u);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.img"));
  EXPECT_EQ(
      std::filesystem::status(dir / "real/old.img").permissions() & std::filesystem::perms::all,
      std::filesystem::perms(0640));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "real"),
                          std::filesystem::directory_iterator()),
            1)
      << "no temporary file is left";
}

// Root may write anywhere, so as root the save runs in a child that gives up its privileges.
TEST_F(Interrupt62Test, ASaveIntoAReadOnlyDirectoryLeavesNothing) {
  constexpr uid_t kNobody = 65534;
  const bool root = geteuid() == 0;
  dir.MakeDir("ro");
  dir.Write("ro/kept.img", "kept");
  // The child must own the directories: after giving up root it could not otherwise change the
  // mode of "ro".
  if (root) {
    ASSERT_EQ(chown(dir.path().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chown((dir / "ro").c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chown((dir / "ro/kept.img").c_str(), kNobody, kNobody), 0);
  }
  // The file itself stays writable for its owner; only the directory refuses new entries. Finding
  // "kept" afterwards shows that the save does not fall back to overwriting the file in place.
  ASSERT_EQ(chmod((dir / "ro/kept.img").c_str(), 0644), 0);
  Draw(Pattern());
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The user must be given up last, because a process that is no longer root may not change its
    // groups. _exit ends the child without running the exit handlers it shares with the test
    // program.
    if (root && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
      _exit(99);
    if (chmod((dir / "ro").c_str(), 0555) != 0) _exit(98);
    Call(2, "RO\\NEW.IMG");
    Call(2, "RO\\KEPT.IMG");
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Write permission is restored before the status checks, since a failing ASSERT leaves the test
  // at once and the directory would stay read-only for whoever clears it away.
  chmod((dir / "ro").c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "could not give up root";
  EXPECT_EQ(dir.Read("ro/kept.img"), "kept");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "ro"),
                          std::filesystem::directory_iterator()),
            1);
}

// A device is neither read for ever nor replaced by a file.
TEST_F(Interrupt62Test, DevicesAreNotReadAndNotReplaced) {
  FillScreen(1);
  // Reading this device never reaches an end, so a load that read until end of file would not
  // return.
  Call(1, "Z:\\DEV\\ZERO");
  EXPECT_EQ(machine.screen.Pixel(0, 0), 1) << "nothing drawn";
  Call(2, "Z:\\DEV\\NULL");
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
  dir.MakeDir("sub");
  // A directory as the target must survive too, and gain no file inside it.
  Call(2, "SUB");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "sub"));
  EXPECT_TRUE(std::filesystem::is_empty(dir / "sub"));
}

TEST_F(Interrupt62Test, InATextModeThereAreNoPixels) {
  machine.screen.set_video_mode(Screen::kColourMode);
  // The file would draw 127 bytes of ones in a graphics mode. Here the calls must neither draw nor
  // switch the mode to be able to.
  dir.Write("a.img", std::string("PC\x01\xFF\xFF", 5));
  Call(1, "A.IMG");
  Call(3);
  EXPECT_EQ(machine.screen.Pixel(0, 0), 0);
  EXPECT_EQ(machine.screen.video_mode(), Screen::kColourMode);
}

}  // namespace
}  // namespace corvane
