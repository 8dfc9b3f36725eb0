// Tests of the screen's graphics modes: the pixel plane each mode gives, and the BIOS rules
// for writing pixels.
#include <gtest/gtest.h>

#include "platform/screen.h"

namespace corvane {
namespace {

TEST(ScreenGraphicsTest, EachModeHasItsPlaneAndColours) {
  struct Case {
    std::uint8_t mode;
    bool graphics;
    int width, height;
    // What a pixel written as 0x0F must read back as: 3 in modes 4 and 5, 1 in modes 6 and 0x11,
    // and 0 in text modes.
    std::uint8_t widest_colour;
  };
  constexpr Case kCases[] = {
      {3, false, 0, 0, 0},    {7, false, 0, 0, 0},    {4, true, 320, 200, 3},
      {5, true, 320, 200, 3}, {6, true, 640, 200, 1}, {0x11, true, 640, 480, 1},
  };
  for (const Case& c : kCases) {
    Screen screen;
    screen.set_video_mode(c.mode);
    EXPECT_EQ(screen.video_mode(), c.mode);
    EXPECT_EQ(screen.graphics_mode(), c.graphics) << int{c.mode};
    EXPECT_EQ(screen.pixel_width(), c.width) << int{c.mode};
    EXPECT_EQ(screen.pixel_height(), c.height) << int{c.mode};
    // In a text mode width and height are 0, so this writes at (-1, -1), which must be ignored and
    // read as 0.
    screen.SetPixel(c.width - 1, c.height - 1, 0x0F);
    EXPECT_EQ(screen.Pixel(c.width - 1, c.height - 1), c.widest_colour) << int{c.mode};
    // One step past the right, bottom and left edges: such writes must do no harm, and such reads
    // give 0.
    screen.SetPixel(c.width, 0, 1);
    screen.SetPixel(0, c.height, 1);
    screen.SetPixel(-1, 0, 1);
    EXPECT_EQ(screen.Pixel(c.width, 0), 0);
    EXPECT_EQ(screen.Pixel(0, c.height), 0);
    EXPECT_EQ(screen.Pixel(-1, 0), 0);
  }
}

TEST(ScreenGraphicsTest, BitSevenOfTheColourCombinesByExclusiveOr) {
  Screen screen;
  screen.set_video_mode(4);
  screen.SetPixel(5, 5, 1);
  // Bit 7 is not stored; the low bits are combined with the pixel: 1 ^ 3 = 2.
  screen.SetPixel(5, 5, 0x83);
  EXPECT_EQ(screen.Pixel(5, 5), 2);
  // Combining a pixel with its own value clears it: 2 ^ 2 = 0.
  screen.SetPixel(5, 5, 0x82);
  EXPECT_EQ(screen.Pixel(5, 5), 0);
}

TEST(ScreenGraphicsTest, APlaneOfTheSameSizeIsKeptAndANewOneStartsClear) {
  Screen screen;
  screen.set_video_mode(4);
  screen.SetPixel(1, 1, 3);
  screen.set_video_mode(5);
  EXPECT_EQ(screen.Pixel(1, 1), 3) << "320 x 200 both";
  screen.set_video_mode(6);
  EXPECT_EQ(screen.Pixel(1, 1), 0) << "640 x 200: a new plane";
  // Without a set pixel here, the last check would pass even if the plane survived mode 3.
  screen.SetPixel(1, 1, 1);
  screen.set_video_mode(3);
  screen.set_video_mode(6);
  EXPECT_EQ(screen.Pixel(1, 1), 0) << "a text mode has no plane to keep";
}

TEST(ScreenGraphicsTest, APixelChangeCountsAsAChange) {
  Screen screen;
  screen.set_video_mode(6);
  // Read after the mode is set, so only the pixel writes below can move it.
  const std::uint64_t before = screen.generation();
  screen.SetPixel(0, 0, 0);
  EXPECT_EQ(screen.generation(), before) << "no change";
  screen.SetPixel(0, 0, 1);
  EXPECT_GT(screen.generation(), before);
}

}  // namespace
}  // namespace corvane
