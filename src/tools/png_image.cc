/*
 * Turns a one-bit picture into a PNG and back in memory, through libpng's simplified interface.
 * Both directions address pixel (x, y) at y * width + x. Encoding stores each bit as a palette
 * index; decoding has libpng deliver RGBA whatever the file's own format, so one formula fits
 * every input. libpng failures come back as an empty vector or as false with a text.
 */
#include "tools/png_image.h"

#include <png.h>

#include <cstring>

namespace corvane {

namespace {

// Index 0 white, 1 black: a pixel's index is its bit.
constexpr std::uint8_t kPalette[] = {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00};
// The comparison is strict: 127 sets the pixel, 128 leaves it clear.
constexpr int kThreshold = 128;

}  // namespace

std::vector<std::uint8_t> EncodePng(const ImagePicture& picture) {
  std::vector<std::uint8_t> indexes(static_cast<std::size_t>(kImageWidth) * kImageHeight);
  for (int y = 0; y < kImageHeight; ++y)
    for (int x = 0; x < kImageWidth; ++x)
      indexes[static_cast<std::size_t>(y) * kImageWidth + static_cast<std::size_t>(x)] =
          ImagePixel(picture, x, y) ? 1 : 0;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = kImageWidth;
  image.height = kImageHeight;
  image.format = PNG_FORMAT_RGB_COLORMAP;
  image.colormap_entries = 2;
  png_alloc_size_t size = 0;
  // With no buffer this call only measures; the second one writes into a vector of that size.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, indexes.data(), 0, kPalette)) return {};
  std::vector<std::uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, indexes.data(), 0, kPalette))
    return {};
  out.resize(size);
  return out;
}

// The picture is touched only after the whole PNG has been read, so a false result leaves it
// unchanged.
bool DecodePng(std::span<const std::uint8_t> bytes, ImagePicture& picture, std::string& error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    error = std::string("not a readable PNG (") + image.message + ")";
    png_image_free(&image);
    return false;
  }
  if (image.width != kImageWidth || image.height != kImageHeight) {
    error = "the PNG is " + std::to_string(image.width) + " x " + std::to_string(image.height) +
            " pixels; a screen image is " + std::to_string(kImageWidth) + " x " +
            std::to_string(kImageHeight);
    png_image_free(&image);
    return false;
  }
  // Must be set before PNG_IMAGE_SIZE, which works from the format: 240 x 64 x 4 gives 61,440
  // bytes.
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    error = std::string("the PNG cannot be read (") + image.message + ")";
    png_image_free(&image);
    return false;
  }
  picture.fill(0);
  for (int y = 0; y < kImageHeight; ++y) {
    for (int x = 0; x < kImageWidth; ++x) {
      const std::uint8_t* p =
          &rgba[(static_cast<std::size_t>(y) * kImageWidth + static_cast<std::size_t>(x)) * 4];
      // Luminance (Rec. 601 weights), then laid on white by its alpha.
      const int luminance = (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000;
      // Opaque pure red has luminance 76 and is set; at alpha 100 it becomes (76 * 100 + 255 *
      // 155) / 255 = 184 and stays clear.
      const int on_white = (luminance * p[3] + 255 * (255 - p[3])) / 255;
      SetImagePixel(picture, x, y, on_white < kThreshold);
    }
  }
  return true;
}

}  // namespace corvane
