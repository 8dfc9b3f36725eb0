// The screen image services end to end: a DOS program (tests/dos/programs/images.asm) sets
// mode 6, draws, and saves, inverts, loads and saves again through interrupt 62h as the shell
// installs it; the files on disk are compared byte for byte with what the drawing must give.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dos/dos_machine.h"
#include "services/image_file.h"
#include "services/services.h"
#include "support/machine_fixture.h"

namespace corvane {
namespace {

// What images.asm draws: a frame round the 240 x 64 area and the diagonal x = 3y.
ImagePicture Drawing() {
  ImagePicture picture{};
  for (int x = 0; x < kImageWidth; ++x) {
    SetImagePixel(picture, x, 0, true);
    SetImagePixel(picture, x, kImageHeight - 1, true);
  }
  for (int y = 0; y < kImageHeight; ++y) {
    SetImagePixel(picture, 0, y, true);
    SetImagePixel(picture, kImageWidth - 1, y, true);
    SetImagePixel(picture, 3 * y, y, true);
  }
  return picture;
}

std::string Bytes(const ImagePicture& picture) {
  const std::vector<std::uint8_t> file = EncodeImageFile(picture);
  return std::string(file.begin(), file.end());
}

class ImageServicesTest : public testing::MachineTest {};

TEST_F(ImageServicesTest, ADosProgramSavesInvertsAndLoadsThroughInterrupt62) {
  Services services(machine);
  machine.vectors.Set(0x62, services.Vector(0x62));
  std::filesystem::copy_file(std::string(DOS_PROGRAMS_DIR) + "/IMAGES.COM", dir / "IMAGES.COM");
  const DosRunResult result = RunDosProgram(machine, "C:\\IMAGES.COM", "");
  ASSERT_EQ(result.dos_error, 0);
  EXPECT_EQ(result.return_code, 0) << "the number of the check that failed";
  const ImagePicture drawing = Drawing();
  ImagePicture inverted = drawing;
  for (auto& byte : inverted) byte = static_cast<std::uint8_t>(~byte);
  EXPECT_EQ(dir.Read("a.img"), Bytes(drawing));
  EXPECT_EQ(dir.Read("b.img"), Bytes(inverted));
  EXPECT_EQ(dir.Read("c.img"), dir.Read("a.img")) << "the load drew the saved picture";
  EXPECT_EQ(machine.screen.video_mode(), Screen::kGraphics640Mode);
}

}  // namespace
}  // namespace corvane
