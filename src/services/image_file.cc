/*
 * Packs a one-bit picture into run-length coded bytes and unpacks them again. The encoder scans
 * the picture once, gathering unequal bytes until a repeat, a full run or the picture's end writes
 * them out. The decoder takes one byte at a time and keeps its counters between Feed calls, so a
 * run may be split across pieces. The whole-file functions feed it once.
 */
#include "services/image_file.h"

#include <algorithm>

namespace corvane {

namespace {

constexpr std::size_t kLongestRun = 127;
constexpr std::uint8_t kRepeatBase = 128;  // a repeat count byte is 128 + the run's length

}  // namespace

bool ImagePixel(const ImagePicture& picture, int x, int y) {
  if (x < 0 || x >= kImageWidth || y < 0 || y >= kImageHeight) return false;
  // Pixel (10, 2) lies in byte 2 * 30 + 1 = 61, under the mask 0x80 >> 2 = 0x20.
  const std::size_t index =
      static_cast<std::size_t>(y) * kImageRowBytes + static_cast<std::size_t>(x / 8);
  return (picture[index] & (0x80 >> (x % 8))) != 0;
}

void SetImagePixel(ImagePicture& picture, int x, int y, bool set) {
  if (x < 0 || x >= kImageWidth || y < 0 || y >= kImageHeight) return;
  const std::size_t index =
      static_cast<std::size_t>(y) * kImageRowBytes + static_cast<std::size_t>(x / 8);
  const auto bit = static_cast<std::uint8_t>(0x80 >> (x % 8));
  picture[index] = static_cast<std::uint8_t>(set ? picture[index] | bit : picture[index] & ~bit);
}

std::vector<std::uint8_t> EncodeImageFile(const ImagePicture& picture) {
  std::vector<std::uint8_t> file(kImageHeader.begin(), kImageHeader.end());
  std::vector<std::uint8_t> literal;
  literal.reserve(kLongestRun);
  auto flush_literal = [&] {
    if (literal.empty()) return;
    file.push_back(static_cast<std::uint8_t>(literal.size()));
    file.insert(file.end(), literal.begin(), literal.end());
    literal.clear();
  };
  std::size_t p = 0;
  while (p < kImageBytes) {
    // Equal bytes directly after p, at most 126 and none past the picture's end.
    std::size_t k = 0;
    while (k < kLongestRun - 1 && p + k + 1 < kImageBytes && picture[p + k + 1] == picture[p]) ++k;
    if (k >= 1) {
      // The gathered bytes precede this run in the picture, so they must go out first.
      flush_literal();
      // k is at most 126, so the sum stays within 255; three equal bytes give k = 2 and the count
      // byte 131.
      file.push_back(static_cast<std::uint8_t>(kRepeatBase + k + 1));
      file.push_back(picture[p]);
      p += k + 1;
    } else {
      literal.push_back(picture[p]);
      ++p;
    }
    if (literal.size() == kLongestRun || p == kImageBytes) flush_literal();
  }
  return file;
}

void ImageFileDecoder::Feed(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& out) {
  for (std::size_t i = 0; i < input.size() && !full(); ++i) {
    const std::uint8_t byte = input[i];
    // At most one counter is above zero and it decides what the byte means; with all at zero the
    // byte is a count.
    if (header_left_ > 0) {
      --header_left_;
    } else if (literal_left_ > 0) {
      out.push_back(byte);
      ++delivered_;
      --literal_left_;
    } else if (repeat_count_ > 0) {
      // The loop has checked full(), so the subtraction cannot wrap; with 5 bytes left, a run of 9
      // delivers 5.
      const std::size_t count = std::min(repeat_count_, limit_ - delivered_);
      out.insert(out.end(), count, byte);
      delivered_ += count;
      repeat_count_ = 0;
    } else if (byte <= kRepeatBase) {
      literal_left_ = byte;
    } else {
      repeat_count_ = byte - kRepeatBase;
    }
  }
}

std::vector<std::uint8_t> DecodeImageFile(std::span<const std::uint8_t> file, std::size_t limit) {
  std::vector<std::uint8_t> out;
  ImageFileDecoder decoder(limit);
  decoder.Feed(file, out);
  return out;
}

ImagePicture DecodeImagePicture(std::span<const std::uint8_t> file) {
  ImagePicture picture{};
  // The limit keeps the copy within the picture's array.
  const std::vector<std::uint8_t> bytes = DecodeImageFile(file, kImageBytes);
  std::copy(bytes.begin(), bytes.end(), picture.begin());
  return picture;
}

}  // namespace corvane
