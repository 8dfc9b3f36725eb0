// A screen image picture as a PNG: 240 x 64, a set pixel black on white. Written as a
// two-colour palette image; read from any PNG of that size, each pixel thresholded to one bit.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "services/image_file.h"

namespace corvane {

std::vector<std::uint8_t> EncodePng(const ImagePicture& picture);

// Reads the PNG in bytes into picture. A pixel is set when it is darker than middle grey once
// laid on white (so a transparent pixel is clear). False, with error saying why, when the
// bytes are not a PNG libpng can read or the image is not 240 x 64.
bool DecodePng(std::span<const std::uint8_t> bytes, ImagePicture& picture, std::string& error);

}  // namespace corvane
