// The screen image file: a 240 x 64 one-bit picture (1,920 bytes, 30 per row, bit 7 the leftmost
// pixel) stored as a three-byte header and runs. A count byte m of 0 to 128 starts a literal run
// of m picture bytes; 129 to 255 a repeat run, one byte standing for m - 128 equal bytes.
// Encoding and decoding are pure functions over bytes; the screen and the files are elsewhere.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace corvane {

constexpr int kImageWidth = 240;
constexpr int kImageHeight = 64;
constexpr std::size_t kImageRowBytes = kImageWidth / 8;
constexpr std::size_t kImageBytes = kImageRowBytes * kImageHeight;
constexpr std::array<std::uint8_t, 3> kImageHeader = {0x50, 0x43, 0x01};

// The picture as bytes, rows from top to bottom.
using ImagePicture = std::array<std::uint8_t, kImageBytes>;

bool ImagePixel(const ImagePicture& picture, int x, int y);
void SetImagePixel(ImagePicture& picture, int x, int y, bool set);

// The file bytes of a picture: the header, then runs. Two or more equal neighbours always make
// a repeat run (at most 127 bytes); other bytes gather in literal runs of at most 127. The
// result is 35 bytes for an even picture, 1,939 when no two neighbours are equal, and at most
// 2,563 (a single byte between each two pairs costs four file bytes for three).
std::vector<std::uint8_t> EncodeImageFile(const ImagePicture& picture);

// Turns file bytes into picture bytes, fed in pieces of any size. The first three bytes are
// the header and are not looked at; every count byte value is taken. Picture bytes past the
// first 1,920 are delivered too (they belong to the rows below the picture), up to a limit the
// caller sets; a run the file cuts short gives the bytes it holds.
class ImageFileDecoder {
 public:
  explicit ImageFileDecoder(std::size_t limit = kImageBytes) : limit_(limit) {}

  // Decodes input, appending picture bytes to out until the limit is reached.
  void Feed(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& out);
  // The limit is reached: nothing more the file holds can be delivered.
  bool full() const { return delivered_ >= limit_; }

 private:
  std::size_t limit_;
  std::size_t delivered_ = 0;
  std::size_t header_left_ = kImageHeader.size();
  std::size_t literal_left_ = 0;  // bytes of a literal run still to come
  std::size_t repeat_count_ = 0;  // a repeat run waits for its byte
};

// The picture bytes a whole file holds, at most limit of them.
std::vector<std::uint8_t> DecodeImageFile(std::span<const std::uint8_t> file,
                                          std::size_t limit = kImageBytes);

// The picture a file draws in the 240 x 64 area: what it holds, 0 where it holds nothing.
ImagePicture DecodeImagePicture(std::span<const std::uint8_t> file);

}  // namespace corvane
