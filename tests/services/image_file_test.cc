// Tests of the image file format: the exact bytes a save gives, and what a load makes of
// sound and damaged files.
#include "services/image_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace corvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Puts the standard header before hand-written runs, so that a test spells out only the bytes it
// is about.
Bytes WithHeader(const Bytes& runs) {
  Bytes file(kImageHeader.size() + runs.size());
  std::copy(kImageHeader.begin(), kImageHeader.end(), file.begin());
  std::copy(runs.begin(), runs.end(), file.begin() + kImageHeader.size());
  return file;
}

// The count bytes of a file the encoder wrote, walking its runs.
std::vector<int> CountBytes(const Bytes& file) {
  std::vector<int> counts;
  for (std::size_t i = kImageHeader.size(); i < file.size();) {
    const int m = file[i];
    counts.push_back(m);
    // A count up to 128 is followed by that many literal bytes, a higher one by a single byte to
    // repeat. From 82h 7Eh the walk moves on 2 bytes, from 03h it moves on 4.
    i += 1 + (m <= 128 ? static_cast<std::size_t>(m) : 1);
  }
  return counts;
}

TEST(ImageFileTest, AnAllZeroPictureIsThirtyFiveBytes) {
  Bytes expected(kImageHeader.begin(), kImageHeader.end());
  // A repeat run holds at most 127 bytes: 15 x 127 = 1,905, and 8Fh (128 + 15) covers the other 15
  // of the 1,920 picture bytes. With the 3 header bytes that makes 3 + 16 x 2 = 35.
  for (int i = 0; i < 15; ++i) expected.insert(expected.end(), {0xFF, 0x00});
  expected.insert(expected.end(), {0x8F, 0x00});
  EXPECT_EQ(EncodeImageFile(ImagePicture{}), expected);
}

TEST(ImageFileTest, NoTwoEqualNeighboursGivesFifteenLiteralRunsOf127AndOneOf15) {
  ImagePicture picture{};
  for (std::size_t n = 0; n < kImageBytes; ++n) picture[n] = static_cast<std::uint8_t>(n % 7);
  const Bytes file = EncodeImageFile(picture);
  // 3 header bytes, 1,920 literal bytes and 16 count bytes.
  ASSERT_EQ(file.size(), 1939u);
  std::vector<int> expected(15, 127);
  expected.push_back(15);
  EXPECT_EQ(CountBytes(file), expected);
  EXPECT_EQ(Bytes(file.begin() + 3, file.begin() + 7), (Bytes{127, 0, 1, 2}))
      << "the bytes follow their count in picture order";
}

TEST(ImageFileTest, ALastByteOnItsOwnEndsTheFileAsALiteralRunOfOne) {
  ImagePicture picture{};
  picture[kImageBytes - 1] = 5;
  const Bytes file = EncodeImageFile(picture);
  ASSERT_EQ(file.size(), 3u + 15 * 2 + 2 + 2);
  // Before the last byte stand 1,919 zeros: 15 full runs take 1,905, and 8Eh repeats the remaining
  // 14.
  EXPECT_EQ(Bytes(file.end() - 4, file.end()), (Bytes{0x8E, 0x00, 0x01, 0x05}));
}

TEST(ImageFileTest, TheEncoderWritesOnlyLegalCountsAndDecodesBackToThePicture) {
  // The fixed seed gives the same pictures on each run, so a failure can be repeated.
  std::mt19937 random(62);
  std::vector<ImagePicture> pictures(4);
  // Random bytes; few values (many short repeats); long runs broken by single bytes; a run of
  // exactly 128 equal bytes (one byte longer than a repeat run holds).
  for (auto& b : pictures[0]) b = static_cast<std::uint8_t>(random());
  for (auto& b : pictures[1]) b = static_cast<std::uint8_t>(random() % 2);
  for (std::size_t n = 0; n < kImageBytes; ++n) pictures[2][n] = n % 200 == 199 ? 0xAA : 0x00;
  for (std::size_t n = 0; n < kImageBytes; ++n) pictures[3][n] = n < 128 ? 0x11 : n % 3;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const Bytes file = EncodeImageFile(pictures[i]);
    // No picture can be shorter than the all-zero one, which is already made of repeat runs as
    // long as they can be.
    EXPECT_GE(file.size(), 35u) << i;
    for (int m : CountBytes(file)) {
      // The decoder also takes 0, 128 and 129 (a repeat of one), but the encoder must not write
      // them.
      EXPECT_TRUE((m >= 1 && m <= 127) || (m >= 130 && m <= 255)) << "picture " << i << ": " << m;
    }
    EXPECT_EQ(DecodeImagePicture(file), pictures[i]) << i;
  }
  const Bytes run128 = EncodeImageFile(pictures[3]);
  EXPECT_EQ(Bytes(run128.begin() + 3, run128.begin() + 5), (Bytes{0xFF, 0x11}));
  // The literal run holds the left-over 11h and the next 126 bytes, which change from one to the
  // next (2, 0, 1, ...).
  EXPECT_EQ(Bytes(run128.begin() + 5, run128.begin() + 7), (Bytes{127, 0x11}))
      << "the 128th equal byte starts the literal run that follows";
}

// A single byte between pairs makes a literal run of one after every repeat run of two: four
// file bytes for three picture bytes, the longest a saved file can be.
TEST(ImageFileTest, SinglesBetweenPairsGiveTheLongestFile) {
  ImagePicture picture{};
  for (std::size_t n = 0; n < kImageBytes; ++n)
    picture[n] = static_cast<std::uint8_t>(n % 3 == 0 ? 0x10 + n / 3 % 2 : 0x80 + n / 3 % 2);
  const Bytes file = EncodeImageFile(picture);
  EXPECT_EQ(file.size(), 3u + kImageBytes / 3 * 4);
  EXPECT_EQ(Bytes(file.begin() + 3, file.begin() + 11),
            (Bytes{0x01, 0x10, 0x82, 0x80, 0x01, 0x11, 0x82, 0x81}));
  EXPECT_EQ(DecodeImagePicture(file), picture);
}

TEST(ImageFileTest, TheHeaderIsNotLookedAt) {
  const Bytes runs = {0x82, 0x7E, 0x01, 0x42};
  Bytes odd = {'x', 'y', 'z'};
  // The same runs follow a foreign header of the same length: 82h 7Eh gives two bytes 7Eh, 01h 42h
  // one literal byte.
  odd.insert(odd.end(), runs.begin(), runs.end());
  EXPECT_EQ(DecodeImageFile(odd), DecodeImageFile(WithHeader(runs)));
  EXPECT_EQ(DecodeImageFile(odd), (Bytes{0x7E, 0x7E, 0x42}));
}

TEST(ImageFileTest, DamagedFilesGiveWhatTheyHold) {
  struct Case {
    const char* what;
    Bytes file;
    Bytes picture_bytes;
  };
  // The cases go through the ways a file can break off, then through counts at the edges of their
  // ranges. A run cut short yields the bytes that are present, and a repeat count without its byte
  // yields nothing.
  const Case kCases[] = {
      {"empty", {}, {}},
      {"header cut short", {0x50, 0x43}, {}},
      {"header only", WithHeader({}), {}},
      {"a literal run cut short", WithHeader({0x05, 0x01, 0x02}), {0x01, 0x02}},
      {"a repeat run without its byte", WithHeader({0x01, 0x09, 0x90}), {0x09}},
      {"a literal run of 0", WithHeader({0x00, 0x00, 0x01, 0x07}), {0x07}},
      {"a literal run of 128", WithHeader([] {
         // 80h is the highest count read as literal; 81h, in a later case, is the lowest one read
         // as a repeat.
         Bytes runs = {0x80};
         runs.insert(runs.end(), 128, 0x3C);
         return runs;
       }()),
       Bytes(128, 0x3C)},
      {"a repeat run of 1", WithHeader({0x81, 0x66}), {0x66}},
      {"a repeat count of 255", WithHeader({0xFF, 0xC3}), Bytes(127, 0xC3)},
  };
  for (const Case& c : kCases) EXPECT_EQ(DecodeImageFile(c.file), c.picture_bytes) << c.what;
}

TEST(ImageFileTest, BytesPastThePictureAreDeliveredUpToTheLimit) {
  Bytes runs;
  for (int i = 0; i < 16; ++i) runs.insert(runs.end(), {0xFF, static_cast<std::uint8_t>(i)});
  const Bytes file = WithHeader(runs);  // 16 x 127 = 2,032 picture bytes
  // Without a second argument the limit is the picture size, so the last 112 of the 2,032 bytes
  // are dropped.
  EXPECT_EQ(DecodeImageFile(file).size(), kImageBytes);
  const Bytes all = DecodeImageFile(file, 10'000);
  ASSERT_EQ(all.size(), 2032u);
  EXPECT_EQ(all[2031], 15);
  // The limit falls inside the second run: 127 zeros from the first, then 3 ones of its 127.
  EXPECT_EQ(DecodeImageFile(file, 130), [] {
    Bytes expected(127, 0);
    expected.insert(expected.end(), 3, 1);
    return expected;
  }()) << "a repeat run stops at the limit";
}

TEST(ImageFileTest, FeedingInPiecesDecodesAsAWhole) {
  ImagePicture picture{};
  for (std::size_t n = 0; n < kImageBytes; ++n) picture[n] = static_cast<std::uint8_t>(n / 50);
  const Bytes file = EncodeImageFile(picture);
  // Pieces of one byte part each count from its data, so the decoder has to remember an open run
  // between calls. The file is 81 bytes long (3 + 39 repeat runs x 2), so a piece of 128 feeds it
  // whole.
  for (std::size_t piece : {1u, 2u, 7u, 128u}) {
    ImageFileDecoder decoder;
    Bytes out;
    for (std::size_t i = 0; i < file.size(); i += piece)
      decoder.Feed(std::span(file).subspan(i, std::min(piece, file.size() - i)), out);
    EXPECT_EQ(out, Bytes(picture.begin(), picture.end())) << piece;
    EXPECT_TRUE(decoder.full());
  }
}

TEST(ImageFileTest, PixelsAreBitsOfTheirRowsBytesLeftmostFirst) {
  ImagePicture picture{};
  SetImagePixel(picture, 0, 0, true);
  SetImagePixel(picture, 239, 63, true);
  SetImagePixel(picture, 9, 1, true);
  SetImagePixel(picture, 240, 0, true);  // outside: ignored
  EXPECT_EQ(picture[0], 0x80);
  EXPECT_EQ(picture[kImageBytes - 1], 0x01);
  // A row is 240 / 8 = 30 bytes, so pixel (9, 1) lies in byte 30 + 9 div 8 = 31, second bit from
  // the left: 40h.
  EXPECT_EQ(picture[31], 0x40);
  EXPECT_TRUE(ImagePixel(picture, 9, 1));
  EXPECT_FALSE(ImagePixel(picture, 8, 1));
  SetImagePixel(picture, 9, 1, false);
  EXPECT_EQ(picture[31], 0x00);
}

}  // namespace
}  // namespace corvane
