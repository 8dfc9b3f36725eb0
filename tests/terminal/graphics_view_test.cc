// Tests of the graphics view: sixel images decoded back to pixels, braille cells read back from
// a terminal emulator, frames that send only what changed, the device-attribute answer, and the
// live terminal switching between a graphics mode and text.
#include "terminal/graphics_view.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sixel/sixel.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/frontend.h"
#include "platform/keyboard.h"
#include "platform/pc_colours.h"
#include "platform/screen.h"
#include "terminal/terminal.h"
#include "vterm_replay.h"

namespace corvane {
namespace {

using testing::VtermReplay;

// A few shapes in mode 6: a frame round the image area, a diagonal, single pixels at corners.
void DrawShapes(Screen& screen) {
  screen.set_video_mode(Screen::kGraphics640Mode);
  // The frame covers 240 x 64 pixels, the part that the braille view shows: 120 cells of 2 pixels
  // by 16 cells of 4 pixels.
  for (int x = 0; x < 240; ++x) {
    screen.SetPixel(x, 0, 1);
    screen.SetPixel(x, 63, 1);
  }
  for (int y = 0; y < 64; ++y) {
    screen.SetPixel(0, y, 1);
    screen.SetPixel(239, y, 1);
    // The diagonal goes three columns right for each row down, so its last pixel is at x 189, y
    // 63, still inside the frame.
    screen.SetPixel(y * 3, y, 1);
  }
  // This pixel and the next lie outside the 240 x 64 area. They are in the full 640 x 200 sixel
  // image, but no braille cell shows them.
  screen.SetPixel(639, 199, 1);
  screen.SetPixel(320, 100, 1);
}

struct DecodedSixel {
  int width = 0, height = 0;
  // Row by row, so the pixel at x, y is at y * width + x. It stays empty when decoding failed.
  std::vector<bool> white;  // per pixel: drawn in the palette's white
};

// Turns a sixel image back into one flag per pixel. The library gives a palette index for each
// pixel, and a pixel counts as white when its palette entry is above 128 in all three channels.
DecodedSixel DecodeSixel(const std::string& bytes) {
  unsigned char* pixels = nullptr;
  unsigned char* palette = nullptr;
  DecodedSixel out;
  int colours = 0;
  // The decoder takes a pointer to bytes it may write, so it gets a copy and not the caller's
  // const string.
  std::string copy = bytes;
  const SIXELSTATUS status =
      sixel_decode_raw(reinterpret_cast<unsigned char*>(copy.data()), static_cast<int>(copy.size()),
                       &pixels, &out.width, &out.height, &palette, &colours, nullptr);
  EXPECT_TRUE(SIXEL_SUCCEEDED(status));
  // The expectation above records the failure but does not leave the function. Without this return
  // the loop would read buffers that the decoder may not have set.
  if (SIXEL_FAILED(status)) return out;
  for (int i = 0; i < out.width * out.height; ++i) {
    // One byte per pixel is an index into the palette, and a palette entry is three bytes: index 2
    // has its red at byte 6.
    const unsigned char* rgb = palette + 3 * pixels[i];
    out.white.push_back(rgb[0] > 128 && rgb[1] > 128 && rgb[2] > 128);
  }
  // The decoder was given no allocator of its own, so both buffers come from malloc and belong to
  // the caller.
  std::free(pixels);
  std::free(palette);
  return out;
}

TEST(GraphicsViewTest, ASixelImageHoldsEveryPixelOfThePlane) {
  Screen screen;
  DrawShapes(screen);
  // The second size asks for just the top left part of the same picture.
  for (auto [width, height] : {std::pair{640, 200}, std::pair{240, 64}}) {
    const std::string sixel = SixelImage(screen, width, height);
    // Searching backwards from position 0 can match just there, so this checks that the image
    // begins with ESC P, the start of a device control string.
    ASSERT_EQ(sixel.rfind("\x1bP", 0), 0u);
    const DecodedSixel decoded = DecodeSixel(sixel);
    ASSERT_EQ(decoded.width, width);
    ASSERT_EQ(decoded.height, height);
    // Mismatches are counted and checked once, as the larger size has 128000 pixels and a failed
    // expectation for each would flood the output.
    int wrong = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        wrong +=
            decoded.white[static_cast<std::size_t>(y * width + x)] != (screen.Pixel(x, y) != 0);
    EXPECT_EQ(wrong, 0) << width << " x " << height;
  }
}

TEST(GraphicsViewTest, TheVgaModesAreDrawnInTheirPalettesColours) {
  Screen screen;
  screen.set_video_mode(Screen::kVga256Mode);
  screen.SetPaletteColour(0, 0, 0, 0);
  screen.SetPaletteColour(200, 0xFF, 0x00, 0x00);
  screen.SetPaletteColour(7, 0x00, 0x00, 0xFF);
  screen.SetPixel(10, 5, 200);
  screen.SetPixel(11, 5, 7);
  const std::string sixel = SixelImage(screen, 320, 200);
  unsigned char* pixels = nullptr;
  unsigned char* palette = nullptr;
  int width = 0, height = 0, colours = 0;
  std::string copy = sixel;
  ASSERT_TRUE(SIXEL_SUCCEEDED(sixel_decode_raw(reinterpret_cast<unsigned char*>(copy.data()),
                                               static_cast<int>(copy.size()), &pixels, &width,
                                               &height, &palette, &colours, nullptr)));
  // The width is the row stride in the lookup below, so a wrong one must stop the test here.
  ASSERT_EQ(width, 320);
  // Packs the palette colour of a pixel as red, green and blue from the high byte down: pure red
  // is FF0000h, so a shift by 16 leaves the red and a mask of FFFFh leaves green and blue.
  auto rgb = [&](int x, int y) {
    const unsigned char* c = palette + 3 * pixels[y * width + x];
    return (c[0] << 16) | (c[1] << 8) | c[2];
  };
  // Sixel colours are whole percentages: near enough.
  EXPECT_GT(rgb(10, 5) >> 16, 0xF0);
  EXPECT_EQ(rgb(10, 5) & 0xFFFF, 0);
  EXPECT_EQ(rgb(11, 5) >> 8, 0);
  EXPECT_GT(rgb(11, 5) & 0xFF, 0xF0);
  // This pixel was not drawn, so it has value 0, which the test made black in the palette.
  EXPECT_EQ(rgb(0, 0), 0);
  std::free(pixels);
  std::free(palette);
}

// A braille glyph is U+2800 plus a bit per dot: 01h, 02h, 04h, 40h down the left column and 08h,
// 10h, 20h, 80h down the right. Pixel 239, 63 is in column 239 / 2 = 119 and row 63 / 4 = 15, at
// the lower right dot, hence U+2880.
TEST(GraphicsViewTest, BrailleCellsHoldTheirDots) {
  struct Case {
    int x, y;
    // With halving a dot stands for 2 x 2 pixels and a cell for 4 x 8. Pixel 239, 63 becomes dot
    // 119, 31, which is in column 59 and row 7.
    bool halved;
    int row, column;
    char32_t glyph;
  };
  constexpr Case kCases[] = {
      {0, 0, false, 0, 0, U'\u2801'},       {1, 0, false, 0, 0, U'\u2808'},
      {0, 3, false, 0, 0, U'\u2840'},       {1, 3, false, 0, 0, U'\u2880'},
      {0, 2, false, 0, 0, U'\u2804'},       {1, 1, false, 0, 0, U'\u2810'},
      {239, 63, false, 15, 119, U'\u2880'}, {2, 4, false, 1, 1, U'\u2801'},
      {3, 7, true, 0, 0, U'\u2880'},        {2, 0, true, 0, 0, U'\u2808'},
      {239, 63, true, 7, 59, U'\u2880'},    {4, 8, true, 1, 1, U'\u2801'},
      {240, 0, false, 0, 0, U' '},  // beside the image area: not shown
  };
  for (const Case& c : kCases) {
    // A new screen for each case keeps the dot of the case before out of the expected glyph.
    Screen screen;
    screen.set_video_mode(Screen::kGraphics640Mode);
    screen.SetPixel(c.x, c.y, 1);
    const std::vector<std::u32string> rows = BrailleRows(screen, c.halved);
    ASSERT_EQ(rows.size(), c.halved ? 8u : 16u);
    ASSERT_EQ(rows[0].size(), c.halved ? 60u : 120u);
    EXPECT_EQ(rows[static_cast<std::size_t>(c.row)][static_cast<std::size_t>(c.column)], c.glyph)
        << c.x << "," << c.y << (c.halved ? " halved" : "");
  }
}

// The braille frames fed to a terminal emulator show exactly the dots of the pixels.
TEST(GraphicsViewTest, BrailleFramesShowThePictureAndThenOnlyWhatChanged) {
  // At 120 columns the picture fits with one dot per pixel. At 80 it does not, and the view halves
  // it to 60 columns.
  for (int columns : {120, 80}) {
    Screen screen;
    DrawShapes(screen);
    GraphicsView view(GraphicsKind::kSymbols);
    VtermReplay vt(25, columns);
    vt.Feed(view.Frame(screen, columns, true));
    const bool halved = columns < 120;
    // Compares the emulator's cells with BrailleRows of the screen as it is at the time of the
    // call, so the same check serves before and after a change.
    auto check = [&](const char* when) {
      const std::vector<std::u32string> rows = BrailleRows(screen, halved);
      int wrong = 0;
      for (std::size_t row = 0; row < rows.size(); ++row)
        for (std::size_t column = 0; column < rows[row].size(); ++column)
          wrong += vt.Glyph(static_cast<int>(row), static_cast<int>(column)) != rows[row][column];
      EXPECT_EQ(wrong, 0) << columns << " columns, " << when;
    };
    check("first frame");
    // The left edge sets dots 1, 2, 3 and 7 and the top edge adds dot 4: 01h + 02h + 04h + 40h +
    // 08h = 4Fh. The halved picture gives the same glyph.
    EXPECT_EQ(vt.Glyph(0, 0), U'\u284F') << "frame corner: dots 1, 2, 3, 4 and 7";
    EXPECT_EQ(view.Frame(screen, columns, false), "") << "nothing changed";
    screen.SetPixel(100, 30, 1);
    const std::string change = view.Frame(screen, columns, false);
    // A move such as ESC [8;51H is 7 bytes and a braille character is 3 in UTF-8, 10 together. A
    // redraw of the whole row would go over the limit.
    EXPECT_LT(change.size(), 16u) << "one cell: a move and one character";
    vt.Feed(change);
    check("after one pixel");
  }
}

// In the EGA and VGA modes each braille cell takes the terminal colour nearest to the palette's
// colour of the value most of its set pixels have.
TEST(GraphicsViewTest, BrailleCellsTakeTheColourOfMostOfTheirPixels) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> pixels;  // the 2 x 4 cell's values, row by row
    std::uint8_t colour;
  };
  const Case kCases[] = {
      {"three red, one green", {4, 4, 4, 2, 0, 0, 0, 0}, 4},
      {"as many bright blue as blue: the lower value", {9, 9, 1, 1, 0, 0, 0, 0}, 1},
      {"a value whose palette colour is yellow", {5, 0, 0, 0, 0, 0, 0, 0}, 14},
      {"no dots", {0, 0, 0, 0, 0, 0, 0, 0}, kBrailleDefaultColour},
  };
  for (const Case& c : kCases) {
    Screen screen;
    screen.set_video_mode(0x12);
    // Gives each value the colour of the same number, so the expected colour in most cases is the
    // pixel value itself.
    for (int value = 0; value < 16; ++value) {
      const Rgb& rgb = kCgaColours[static_cast<std::size_t>(value)];
      screen.SetPaletteColour(static_cast<std::uint8_t>(value), rgb.red, rgb.green, rgb.blue);
    }
    // Value 5 now has a light yellow, which is nearest to colour 14. An answer of 5 would mean
    // that the value was taken for the colour.
    screen.SetPaletteColour(5, 0xF0, 0xF0, 0x60);
    // The eight values fill the cell at row 1, column 1, whose first pixel is 2, 4. Value i goes
    // to column i % 2 and row i / 2 of the cell.
    for (int i = 0; i < 8; ++i)
      screen.SetPixel(2 + i % 2, 4 + i / 2, c.pixels[static_cast<std::size_t>(i)]);
    EXPECT_EQ(BrailleColours(screen, false)[1][1], c.colour) << c.what;
  }
  // The two-colour modes keep the terminal's own colour.
  Screen mono;
  mono.set_video_mode(Screen::kGraphics640Mode);
  mono.SetPixel(0, 0, 1);
  EXPECT_EQ(BrailleColours(mono, false)[0][0], kBrailleDefaultColour);
}

TEST(GraphicsViewTest, ColouredBrailleFramesReachTheTerminalInItsColours) {
  Screen screen;
  screen.set_video_mode(0x12);
  for (int value = 0; value < 16; ++value) {
    const Rgb& rgb = kCgaColours[static_cast<std::size_t>(value)];
    screen.SetPaletteColour(static_cast<std::uint8_t>(value), rgb.red, rgb.green, rgb.blue);
  }
  screen.SetPixel(0, 0, 4);   // red
  screen.SetPixel(2, 0, 12);  // bright red
  screen.SetPixel(4, 0, 4);
  GraphicsView view(GraphicsKind::kSymbols);
  VtermReplay vt(25, 120);
  const std::string frame = view.Frame(screen, 120, true);
  vt.Feed(frame);
  // Gives -1 for a colour that is not a palette index, which no expectation below accepts.
  auto foreground = [&](int column) {
    const VTermScreenCell cell = vt.Cell(0, column);
    return VTERM_COLOR_IS_INDEXED(&cell.fg) ? cell.fg.indexed.idx : -1;
  };
  // PC colours have blue in bit 0 and red in bit 2, and terminal colours have them the other way
  // round: 4 becomes 1 and 12 becomes 9, while green stays 2.
  EXPECT_EQ(foreground(0), 1) << "ANSI red";
  EXPECT_EQ(foreground(1), 9) << "ANSI bright red";
  EXPECT_EQ(foreground(2), 1);
  EXPECT_EQ(frame.substr(frame.size() - 5), "\x1b[39m") << "the default colour again at the end";
  // A change of colour alone redraws the cell.
  screen.SetPixel(0, 0, 2);
  // The glyph stays the same dot here, so comparing glyphs alone would send nothing.
  vt.Feed(view.Frame(screen, 120, false));
  EXPECT_EQ(foreground(0), 2) << "ANSI green";
}

TEST(GraphicsViewTest, SixelFramesRedrawWhenThePlaneChanges) {
  Screen screen;
  DrawShapes(screen);
  GraphicsView view(GraphicsKind::kSixel);
  const std::string first = view.Frame(screen, 80, true);
  EXPECT_NE(first.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(first.find("\x1bP"), std::string::npos);
  EXPECT_EQ(view.Frame(screen, 80, false), "");
  screen.SetPixel(5, 5, 1);
  const std::string next = view.Frame(screen, 80, false);
  EXPECT_EQ(next.find("\x1b[2J"), std::string::npos) << "a new image over the old";
  // Other control sequences come before the image in a frame, so decoding starts at its ESC P.
  const DecodedSixel decoded = DecodeSixel(next.substr(next.find("\x1bP")));
  ASSERT_EQ(decoded.width, 640);
  EXPECT_TRUE(decoded.white[5 * 640 + 5]);
  screen.set_video_mode(Screen::kGraphics640x480Mode);
  // The last argument is false, as for a plain update, so the clearing must come from the view
  // noticing the new mode.
  const std::string mode = view.Frame(screen, 80, false);
  EXPECT_NE(mode.find("\x1b[2J"), std::string::npos) << "a mode change draws whole";
  EXPECT_EQ(DecodeSixel(mode.substr(mode.find("\x1bP"))).height, 480);
}

TEST(GraphicsViewTest, TheDeviceAttributeAnswerIsTakenOutOfTheInput) {
  struct Case {
    std::string input;
    // Empty when the input holds no complete answer. Otherwise it tells whether 4, the attribute
    // for sixel graphics, is among the parameters. It must match as a whole number: 14 and 44 do
    // not count.
    std::optional<bool> sixel;
    std::string left;
  };
  const Case kCases[] = {
      {"\x1b[?63;1;2;4;6;9;15;22c", true, ""},
      {"ab\x1b[?62;1;6cxy", false, "abxy"},
      {"\x1b[?64;14;44c", false, ""},
      {"\x1b[?4c", true, ""},
      {"\x1b[?63;4", std::nullopt, "\x1b[?63;4"},  // still arriving
      {"\x1b[A\x1b[?1;2c", false, "\x1b[A"},
      {"\x1b[?1;2x", std::nullopt, "\x1b[?1;2x"},  // not an answer
      {"", std::nullopt, ""},
  };
  for (const Case& c : kCases) {
    // The call removes the answer from the string it is given, and the keys around it must stay in
    // order.
    std::string input = c.input;
    EXPECT_EQ(TakeDeviceAttributes(input), c.sixel) << c.input.substr(1);
    EXPECT_EQ(input, c.left) << c.input.substr(1);
  }
}

TEST(GraphicsViewTest, TheSettingChoosesWithoutAsking) {
  int asked = 0;
  // Counts its calls and answers yes, so the count shows whether a setting was decided without it.
  auto yes = [&] { return ++asked > 0; };
  EXPECT_EQ(ChooseGraphicsKind("sixel", yes), GraphicsKind::kSixel);
  EXPECT_EQ(ChooseGraphicsKind("symbols", yes), GraphicsKind::kSymbols);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(ChooseGraphicsKind(nullptr, yes), GraphicsKind::kSixel);
  EXPECT_EQ(ChooseGraphicsKind("other", [] { return false; }), GraphicsKind::kSymbols);
  // Just the null setting used the counting function. The unknown one had a function of its own
  // that says no.
  EXPECT_EQ(asked, 1);
}

// A frontend that is never asked: the keyboard under test is filled by Pump directly.
class NoFrontend final : public Frontend {
 public:
  void Pump(Screen&, Keyboard&, int) override {}
};

class LiveGraphicsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TERM", "xterm-256color", 1);
    // A value from the developer's environment would decide the kind of graphics and the question
    // would not be sent.
    unsetenv("CORVANE_GRAPHICS");
    winsize size{25, 80, 0, 0};
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
    // Without this the read in Drain could block when there is nothing more to take.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  void TearDown() override {
    close(master_);
    close(slave_);
  }
  // What the terminal wrote until it was quiet for 50 ms.
  std::string Drain() {
    std::string out;
    char bytes[8192];
    ssize_t count;
    pollfd fd{master_, POLLIN, 0};
    while (poll(&fd, 1, 50) > 0 && (count = read(master_, bytes, sizeof bytes)) > 0)
      out.append(bytes, static_cast<std::size_t>(count));
    return out;
  }
  int master_ = -1, slave_ = -1;
};

TEST_F(LiveGraphicsTest, TheTerminalIsAskedOnceAndTextIsRedrawnWholeAfterwards) {
  std::string error;
  std::unique_ptr<Terminal> terminal = Terminal::Open(slave_, slave_, error);
  ASSERT_NE(terminal, nullptr) << error;
  Screen screen;
  NoFrontend frontend;
  Keyboard keyboard(frontend, screen);
  screen.SetCell(3, 4, Cell{'Q', 0x07});
  terminal->Pump(screen, keyboard, 0);
  // Takes the first text screen away, so that the next drain holds just what the graphics mode
  // caused.
  Drain();
  // The answer and a typed key are there before the terminal asks.
  const std::string typed = "\x1b[?63;1;4cz";
  // What is written to the master side arrives as typed input at the terminal's side.
  ASSERT_EQ(write(master_, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  DrawShapes(screen);
  terminal->Pump(screen, keyboard, 0);
  const std::string graphics = Drain();
  EXPECT_NE(graphics.find("\x1b[c"), std::string::npos) << "asked";
  EXPECT_NE(graphics.find("\x1bP"), std::string::npos) << "a sixel image";
  ASSERT_EQ(keyboard.buffered(), 1u);
  EXPECT_EQ(keyboard.ReadKey() & 0xFF, 'z') << "the typed key is kept";

  screen.SetPixel(7, 7, 1);
  terminal->Pump(screen, keyboard, 0);
  const std::string again = Drain();
  EXPECT_EQ(again.find("\x1b[c"), std::string::npos) << "asked once";
  EXPECT_NE(again.find("\x1bP"), std::string::npos);

  screen.set_video_mode(Screen::kColourMode);
  terminal->Pump(screen, keyboard, 0);
  // A new emulator starts blank, so the row can show its letter just when the terminal sends it
  // again and does not count on what it drew before the graphics.
  VtermReplay vt(25, 80);
  vt.Feed(Drain());
  EXPECT_EQ(vt.RowText(3), "    Q") << "the text screen drawn whole";
  terminal->Close(screen);
}

}  // namespace
}  // namespace corvane
