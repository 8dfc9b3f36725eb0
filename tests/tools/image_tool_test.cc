// Tests of corvane-image: PNG round trips, thresholding, refused files, usage and exit codes,
// and what `show` writes.
#include "tools/image_tool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sixel/sixel.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <sstream>

#include "services/image_file.h"
#include "support/temp_dir.h"
#include "tools/png_image.h"

namespace corvane {
namespace {

using testing::TempDir;

// An uneven picture, so that swapped axes or shifted pixels show up in a comparison: (5, 7) gives
// 35 + 0 and is set, while (7, 5) gives 35 + 1 and is clear.
ImagePicture Pattern() {
  ImagePicture picture{};
  for (int y = 0; y < kImageHeight; ++y)
    for (int x = 0; x < kImageWidth; ++x) SetImagePixel(picture, x, y, (x * y + x / 7) % 5 == 0);
  return picture;
}

std::string AsString(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}
std::vector<std::uint8_t> AsBytes(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// A grey-and-alpha PNG of the given size whose pixels come from pixel(x, y) = {grey, alpha}.
template <typename Pixel>
std::string GreyPng(int width, int height, Pixel pixel) {
  std::vector<std::uint8_t> ga(static_cast<std::size_t>(width * height) * 2);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const auto [grey, alpha] = pixel(x, y);
      ga[static_cast<std::size_t>(y * width + x) * 2] = grey;
      ga[static_cast<std::size_t>(y * width + x) * 2 + 1] = alpha;
    }
  png_image image;
  // libpng wants the structure zeroed, its opaque pointer above all, and checks the version before
  // it does anything else.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_GA;
  png_alloc_size_t size = 0;
  // With no buffer this call only works out the size needed. The row stride of 0 means rows packed
  // without padding, as ga holds them.
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, ga.data(), 0, nullptr));
  std::string out(size, '\0');
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, ga.data(), 0, nullptr));
  // The second call sets size to the bytes really written, so the string is cut to that.
  out.resize(size);
  return out;
}

class ImageToolTest : public ::testing::Test {
 protected:
  // Both streams are emptied first, so a test sees the output of its latest run only. The target
  // is handed over through a callback, which lets a test pick symbols or sixel and a width without
  // a terminal.
  int Run(std::vector<std::string> args, ShowTarget target = {}) {
    out.str("");
    err.str("");
    return RunImageTool(args, out, err, [target] { return target; });
  }
  TempDir dir;
  std::ostringstream out, err;
};

TEST_F(ImageToolTest, PngToImageFileToPngRoundTrips) {
  const ImagePicture picture = Pattern();
  const std::string png = AsString(EncodePng(picture));
  dir.Write("in.png", png);
  ASSERT_EQ(Run({"from-png", dir / "in.png", dir / "pic.img"}), 0) << err.str();
  EXPECT_EQ(dir.Read("pic.img"), AsString(EncodeImageFile(picture)));
  ASSERT_EQ(Run({"to-png", dir / "pic.img", dir / "out.png"}), 0) << err.str();
  // Byte equality holds only while EncodePng gives the same bytes for the same picture; the
  // decoded comparison below checks the pixels themselves.
  EXPECT_EQ(dir.Read("out.png"), png);
  ImagePicture back{};
  std::string error;
  ASSERT_TRUE(DecodePng(AsBytes(dir.Read("out.png")), back, error)) << error;
  EXPECT_EQ(back, picture);
  EXPECT_EQ(err.str(), "");
}

TEST_F(ImageToolTest, APngIsThresholdedOnWhite) {
  // Column x of row 0: grey and alpha; row 1 and below white.
  struct Case {
    std::uint8_t grey, alpha;
    bool set;
  };
  // The cut lies between 127 (set) and 128 (clear). Black mixed straight with white comes to 255 -
  // 200 = 55 at alpha 200, which is set, and to 155 at alpha 100, which is clear; at alpha 0 only
  // the white is left.
  constexpr Case kCases[] = {
      {0, 255, true}, {127, 255, true}, {128, 255, false}, {255, 255, false},
      {0, 0, false},  {0, 200, true},   {0, 100, false},
  };
  const std::string png =
      GreyPng(240, 64, [&](int x, int y) -> std::pair<std::uint8_t, std::uint8_t> {
        if (y == 0 && x < static_cast<int>(std::size(kCases)))
          return {kCases[x].grey, kCases[x].alpha};
        return {255, 255};
      });
  ImagePicture picture{};
  std::string error;
  ASSERT_TRUE(DecodePng(AsBytes(png), picture, error)) << error;
  for (std::size_t i = 0; i < std::size(kCases); ++i)
    EXPECT_EQ(ImagePixel(picture, static_cast<int>(i), 0), kCases[i].set)
        << int{kCases[i].grey} << "/" << int{kCases[i].alpha};
  EXPECT_FALSE(ImagePixel(picture, 100, 30));
}

TEST_F(ImageToolTest, BadFilesAreRefusedWithTheReasonAndWriteNothing) {
  dir.Write("wide.png", GreyPng(241, 64, [](int, int) {
              return std::pair<std::uint8_t, std::uint8_t>{0, 255};
            }));
  dir.Write("short.png", GreyPng(240, 63, [](int, int) {
              return std::pair<std::uint8_t, std::uint8_t>{0, 255};
            }));
  dir.Write("text.png", "not a picture");
  // The explicit length keeps the final NUL, at which a plain C string would end. This file
  // differs from cut.img in its first two letters alone, so those are what gets it refused as
  // another format.
  dir.Write("header.img", std::string("XY\x01\xFF\x00", 5));
  // These five bytes yield 127 picture bytes, where a full picture has 240 * 64 / 8 = 1920.
  dir.Write("cut.img", std::string("PC\x01\xFF\x00", 5));
  struct Case {
    std::vector<std::string> args;
    const char* reason;
  };
  // args[1] must be the input path in each case, since the loop expects it at the head of the
  // message.
  const Case kCases[] = {
      {{"from-png", dir / "wide.png", dir / "out"},
       "the PNG is 241 x 64 pixels; a screen image is 240 x 64"},
      {{"from-png", dir / "short.png", dir / "out"}, "240 x 63"},
      {{"from-png", dir / "text.png", dir / "out"}, "not a readable PNG"},
      {{"from-png", dir / "missing.png", dir / "out"}, "cannot be read"},
      {{"to-png", dir / "header.img", dir / "out"}, "not a screen image file"},
      {{"to-png", dir / "cut.img", dir / "out"},
       "damaged: it ends after 127 of the 1920 picture bytes"},
      {{"show", dir / "cut.img"}, "damaged"},
      {{"to-png", dir / "missing.img", dir / "out"}, "cannot be read"},
      // A directory where a file is wanted.
      {{"show", dir.path()}, "cannot be read (it is a directory)"},
      {{"to-png", dir.path(), dir / "out"}, "cannot be read (it is a directory)"},
      {{"from-png", dir.path(), dir / "out"}, "cannot be read (it is a directory)"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Run(c.args), 1) << c.args[1];
    EXPECT_NE(err.str().find(c.reason), std::string::npos) << err.str();
    EXPECT_EQ(err.str().rfind("corvane-image: " + c.args[1] + ": ", 0), 0u) << err.str();
    // The cases share the one output name, so this also relies on no earlier case having created
    // it.
    EXPECT_FALSE(dir.Exists("out"));
  }
  dir.Write("good.img", AsString(EncodeImageFile(Pattern())));
  // The input is good here, so the failure can only come from the output, whose directory does not
  // exist.
  EXPECT_EQ(Run({"to-png", dir / "good.img", dir / "no/such/dir.png"}), 1);
  EXPECT_NE(err.str().find("cannot be written"), std::string::npos) << err.str();
}

TEST_F(ImageToolTest, AFifoOrDeviceIsWrittenIntoNotReplaced) {
  dir.Write("good.img", AsString(EncodeImageFile(Pattern())));
  const std::string fifo = dir / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Run writes on this same thread, so the reading end has to be open beforehand, and the PNG has
  // to fit in the pipe's buffer until it is read below.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // so the writer's open returns
  ASSERT_GE(reader, 0);
  EXPECT_EQ(Run({"to-png", dir / "good.img", fifo}), 0) << err.str();
  char head[8] = {};
  EXPECT_EQ(read(reader, head, sizeof head), 8);
  close(reader);
  // A PNG starts with a non-ASCII byte followed by these three letters, hence the offset of 1.
  EXPECT_EQ(std::string(head + 1, 3), "PNG");
  struct stat info;
  // The type is looked up by name, not through the open descriptor, which would still be the FIFO
  // after a replacement.
  ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the FIFO was replaced by a file";
}

TEST_F(ImageToolTest, WrongUsageExitsTwoAndHelpZero) {
  // After "--" an option is an ordinary word, so "-h" and "--version" are wrong commands there and
  // not requests for help or the version.
  const std::vector<std::vector<std::string>> kWrong = {
      {},          {"convert", "a", "b"}, {"to-png", "a"}, {"show"},           {"show", "a", "b"},
      {"--bogus"}, {"-x", "show", "a"},   {"--", "-h"},    {"--", "--version"}};
  for (const auto& args : kWrong) {
    EXPECT_EQ(Run(args), 2) << (args.empty() ? "" : args[0]);
    EXPECT_NE(err.str().find("Usage: corvane-image"), std::string::npos);
    EXPECT_EQ(out.str(), "");
  }
  for (const char* help : {"--help", "-h"}) {
    EXPECT_EQ(Run({help}), 0);
    // Help that was asked for goes to out, while the usage shown for a mistake goes to err; rfind
    // from position 0 tests the start of the text.
    EXPECT_EQ(out.str().rfind("Usage: corvane-image to-png IMAGE PNG\n", 0), 0u);
    EXPECT_EQ(err.str(), "");
  }
  EXPECT_EQ(Run({"--version"}), 0);
  EXPECT_EQ(out.str(), "corvane-image " CORVANE_VERSION "\n");
}

TEST_F(ImageToolTest, ShowWritesBrailleRowsOrASixelImage) {
  ImagePicture picture{};
  // Opposite corners are set, so the output shows the full extent of the picture in both
  // directions.
  SetImagePixel(picture, 0, 0, true);
  SetImagePixel(picture, 239, 63, true);
  dir.Write("pic.img", AsString(EncodeImageFile(picture)));
  ASSERT_EQ(Run({"show", dir / "pic.img"}, {GraphicsKind::kSymbols, 120}), 0);
  // A braille character covers 2 x 4 pixels, so 240 x 64 becomes 120 columns by 16 rows. U+2801 is
  // the top left dot and U+2880 the bottom right one; between them lie 14 empty rows, and blanks
  // at the end of a row are not written.
  std::string expected = "\u2801\n";
  for (int i = 0; i < 14; ++i) expected += "\n";
  expected += std::string(119, ' ') + "\u2880\n";
  EXPECT_EQ(out.str(), expected);
  ASSERT_EQ(Run({"show", dir / "pic.img"}, {GraphicsKind::kSymbols, 80}), 0);
  // 120 characters do not fit in 80 columns, so the picture is halved to 60 by 8. Each lone pixel
  // still sets its dot, the last one after 59 blanks.
  EXPECT_EQ(out.str(), "\u2801\n\n\n\n\n\n\n" + std::string(59, ' ') + "\u2880\n");

  ASSERT_EQ(Run({"show", dir / "pic.img"}, {GraphicsKind::kSixel, 80}), 0);
  std::string sixel = out.str();
  ASSERT_EQ(sixel.rfind("\x1bP", 0), 0u);
  unsigned char* pixels = nullptr;
  unsigned char* palette = nullptr;
  int width = 0, height = 0, colours = 0;
  // The decoder allocates pixels and palette itself; with no allocator passed they come from
  // malloc, so they are released with free.
  ASSERT_TRUE(SIXEL_SUCCEEDED(sixel_decode_raw(reinterpret_cast<unsigned char*>(sixel.data()),
                                               static_cast<int>(sixel.size()), &pixels, &width,
                                               &height, &palette, &colours, nullptr)));
  EXPECT_EQ(width, 240);
  EXPECT_EQ(height, 64);
  int set = 0;
  // Each pixel is an index into a palette of three bytes per colour. The first of them is enough
  // to tell light from dark.
  for (int i = 0; i < width * height; ++i) set += palette[3 * pixels[i]] > 128;
  EXPECT_EQ(set, 2);
  // Pixel 0 is the corner set above, so set pixels must be the light ones.
  EXPECT_GT(palette[3 * pixels[0]], 128);
  std::free(pixels);
  std::free(palette);
}

}  // namespace
}  // namespace corvane
