// Video memory as the Screen: in the text modes the visible text page at B800h (B000h in mode
// 7; page n at +n * the page's bytes, rounded up to 256) of columns x rows cells (4,000 bytes
// at 80 x 25, 2,000 at 40 x 25) is its cells; in the graphics modes the CGA memory at B800h
// (modes 4 and 5: 2 bits a pixel, 6: 1 bit, even rows first, odd rows at +2000h), the plane at
// A000h (mode 11h, 1 bit) or the 320 x 200 bytes at A000h (mode 13h) is its pixel plane. Video
// memory is compared with a shadow copy, so a program's direct writes reach the screen
// (FromGuest), and what the BIOS and the services drew is written back (ToGuest), so reads give
// what the screen shows.
//
// In the EGA's 16-colour modes (0Dh-10h, 12h) the CPU reaches four planes of 64 KiB through
// the video window instead, as the sequencer's map mask and the graphics controller steer it
// (write modes 0-3, read modes 0 and 1, the four latches); bit n of a pixel is its bit in plane
// n, and the pixels of the planes' first bytes (a screen's worth) are the pixel plane.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "dos/memory.h"
#include "dos/vga.h"
#include "platform/screen.h"

namespace corvane::dos {

class VideoMirror {
 public:
  static constexpr std::size_t kMaxBytes = 320 * 200;  // mode 13h; more than the largest page

  VideoMirror(DosMemory& memory, Screen& screen) : memory_(memory), screen_(screen) {}

  // Program's writes since the last call -> screen.
  void FromGuest();
  // Screen -> video memory (when it changed since the last ToGuest).
  void ToGuest();
  // Sets a pixel on the screen and its bits in video memory (INT 10h 0Ch), so that drawing
  // pixel by pixel does not cost a whole ToGuest each time.
  void SetPixel(int x, int y, std::uint8_t colour);
  // After a mode change: the memory is written whole at the next ToGuest; page 0 is shown.
  void Reset() {
    valid_ = false;
    page_ = 0;
  }
  // The CPU's accesses to the video window (offset from A000h): false outside the EGA's
  // 16-colour modes, where the window is memory.
  bool PlanarRead(std::uint32_t offset, std::uint8_t& value, const Vga& vga);
  bool PlanarWrite(std::uint32_t offset, std::uint8_t value, const Vga& vga);
  // Shows text page (0-7): the screen takes the page's cells from video memory.
  void ShowPage(int page);
  int page() const { return page_; }
  // The bytes between text pages, as 40:4Ch gives them: a page's cells rounded up to 256
  // (4096 at 80 x 25).
  int PageBytes() const { return (screen_.columns() * screen_.rows() * 2 + 255) / 256 * 256; }

 private:
  struct Layout {
    std::uint32_t base = 0;  // linear
    std::size_t bytes = 0;   // 0: nothing mirrored
    int bits = 0;            // per pixel; 0 for text
    int row_bytes = 80, rows = 200;
  };
  Layout LayoutOf(std::uint8_t mode) const;
  void PixelsFromGuest(const Layout& layout, std::size_t offset, std::uint8_t value);
  // The byte offset of pixel row's byte_in_row in the layout.
  static std::size_t Offset(const Layout& layout, int row, int byte_in_row);
  // The pixel plane encoded into the layout's bytes.
  void EncodePixels(const Layout& layout, std::uint8_t* out) const;
  // The planes' visible bytes made what the pixel plane shows, when pixels changed otherwise
  // (a mode set, the BIOS's and the services' drawing).
  void PlanesFromPixels();
  // The 8 pixels of a visible byte of the planes onto the pixel plane.
  void PixelsFromPlanes(std::uint32_t offset);
  // Plane n's bytes; the planes are made at their first use.
  std::uint8_t* Plane(int plane) {
    if (planes_.empty()) planes_.assign(4 * kPlaneBytes, 0);
    return planes_.data() + static_cast<std::size_t>(plane) * kPlaneBytes;
  }

  static constexpr std::size_t kPlaneBytes = 0x10000;

  DosMemory& memory_;
  Screen& screen_;
  std::array<std::uint8_t, kMaxBytes> shadow_{};
  std::uint8_t mode_ = 0xFF;
  std::uint64_t generation_ = 0;
  std::uint64_t size_ = 0;  // the screen's size generation the shadow copy has
  bool valid_ = false;
  int page_ = 0;
  std::vector<std::uint8_t> planes_;
  std::array<std::uint8_t, 4> latches_{};
  std::uint8_t planes_mode_ = 0xFF;  // the mode the planes' visible bytes were made in
  std::uint64_t planes_pixels_ = 0;  // and the screen's pixel generation they have
};

}  // namespace corvane::dos
