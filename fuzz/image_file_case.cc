// Any bytes as a screen image file. The first input byte chooses the graphics mode and how the
// file arrives in pieces; the rest is the file. The decoder, fed whole or in pieces, gives what
// a plain reading of the runs gives; loaded through interrupt 62h it draws exactly those bytes
// from the top left on, rows below the area included, and no pixel beyond them.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz/cases.h"
#include "fuzz/sandbox.h"
#include "platform/guest_memory.h"
#include "services/image_file.h"
#include "services/interrupt62.h"
#include "services/services.h"

namespace corvane::fuzz {

namespace {

constexpr std::uint8_t kModes[] = {Screen::kGraphics320Mode, Screen::kGraphics320GreyMode,
                                   Screen::kGraphics640Mode, Screen::kGraphics640x480Mode};

// The runs read the plain way: after the three header bytes, a count m up to 128 takes the next
// m bytes as they are, a larger one repeats the next byte m - 128 times; a run the file cuts
// short gives what it holds.
std::vector<std::uint8_t> ReadRuns(const std::vector<std::uint8_t>& file, std::size_t limit) {
  std::vector<std::uint8_t> out;
  std::size_t at = 3;
  while (at < file.size() && out.size() < limit) {
    const std::uint8_t count = file[at++];
    if (count <= 128) {
      for (std::size_t i = 0; i < count && at < file.size(); ++i) out.push_back(file[at++]);
    } else if (at < file.size()) {
      out.insert(out.end(), count - 128u, file[at++]);
    }
  }
  if (out.size() > limit) out.resize(limit);
  return out;
}

// A caller's memory of one MiB, flat, holding the file name.
class FlatMemory final : public GuestMemory {
 public:
  std::uint8_t Read(std::uint32_t linear) const override {
    return linear < bytes_.size() ? bytes_[linear] : 0;
  }
  void Write(std::uint32_t linear, std::uint8_t value) override {
    if (linear < bytes_.size()) bytes_[linear] = value;
  }
  std::uint16_t ServiceDataSegment() const override { return 0xF000; }

 private:
  std::vector<std::uint8_t> bytes_ = std::vector<std::uint8_t>(0x100000, 0);
};

// What a pixel holds before the load: a pattern the drawing cannot leave by chance everywhere.
std::uint8_t Before(int x, int y, bool two_bits) {
  return two_bits ? static_cast<std::uint8_t>(2 + ((x ^ y) & 1))
                  : static_cast<std::uint8_t>((x + y) & 1);
}

std::string CheckDecoder(const std::vector<std::uint8_t>& file, std::uint8_t pieces) {
  for (const std::size_t limit : {kImageBytes, kImageBytes * 8}) {
    const std::vector<std::uint8_t> expected = ReadRuns(file, limit);
    if (DecodeImageFile(file, limit) != expected) return "DecodeImageFile differs from the runs";
    ImageFileDecoder decoder(limit);
    std::vector<std::uint8_t> fed;
    std::size_t at = 0;
    for (std::size_t n = 0; at < file.size() && !decoder.full(); ++n) {
      const std::size_t piece =
          std::min<std::size_t>(1 + (pieces >> (n % 4)) % 17, file.size() - at);
      decoder.Feed(std::span(file.data() + at, piece), fed);
      at += piece;
    }
    if (fed != expected) return "the decoder fed in pieces differs from the runs";
    if (decoder.full() != (expected.size() >= limit)) return "the decoder's full() is wrong";
  }
  return {};
}

}  // namespace

std::string ImageFileCase(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return {};
  const std::uint8_t choice = data[0];
  const std::vector<std::uint8_t> file(data + 1, data + size);
  if (std::string error = CheckDecoder(file, choice); !error.empty()) return error;

  SandboxMachine sandbox;
  if (!WriteHostFile(SandboxPath() + "/picture.img", std::string(file.begin(), file.end())))
    return "cannot write the input file";
  Screen& screen = sandbox.machine.screen;
  const std::uint8_t mode = kModes[choice % 4];
  screen.set_video_mode(mode);
  const bool two_bits = mode == Screen::kGraphics320Mode || mode == Screen::kGraphics320GreyMode;
  for (int y = 0; y < screen.pixel_height(); ++y)
    for (int x = 0; x < screen.pixel_width(); ++x) screen.SetPixel(x, y, Before(x, y, two_bits));

  FlatMemory memory;
  constexpr std::uint16_t kSegment = 0x2000, kOffset = 0x0100;
  const std::string name = "PICTURE.IMG";
  for (std::size_t i = 0; i <= name.size(); ++i)
    memory.Write(GuestMemory::Linear(kSegment, static_cast<std::uint16_t>(kOffset + i)),
                 i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0);
  ServiceRegisters registers;
  registers.ax = 0x0100;
  registers.ds = kSegment;
  registers.dx = kOffset;
  Services services(sandbox.machine);
  Interrupt62(&services, registers, memory);
  if (registers.dx != kOffset + name.size()) return "DX does not point at the name's NUL";

  const std::vector<std::uint8_t> drawn =
      ReadRuns(file, static_cast<std::size_t>(screen.pixel_height()) * kImageRowBytes);
  for (int y = 0; y < screen.pixel_height(); ++y)
    for (int x = 0; x < screen.pixel_width(); ++x) {
      const std::size_t index = static_cast<std::size_t>(y) * kImageRowBytes + x / 8;
      const bool inside = x < kImageWidth && index < drawn.size();
      const std::uint8_t expected =
          inside ? (drawn[index] >> (7 - x % 8)) & 1 : Before(x, y, two_bits);
      if (screen.Pixel(x, y) != expected)
        return "pixel " + std::to_string(x) + "," + std::to_string(y) +
               (inside ? " not drawn from the file" : " drawn beyond what the file holds");
    }
  return {};
}

}  // namespace corvane::fuzz
