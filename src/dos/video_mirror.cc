/*
 * Keeps the Screen and the guest's video memory showing the same picture. In text and packed-pixel
 * modes shadow_ holds the page as it was last in step: FromGuest takes the bytes that differ from
 * it to the Screen, and ToGuest writes the page anew when the Screen's generation, size or mode
 * has moved. FromGuest therefore belongs before native code draws and ToGuest after it, or one
 * side's changes are lost. The planar modes have no such page; PlanarRead and PlanarWrite work on
 * four planes and latches, with the Screen's pixel generation telling when the planes are stale.
 */
#include "dos/video_mirror.h"

#include <algorithm>
#include <cstring>

namespace corvane::dos {

namespace {

// Mode 11h lies in the range but has a single plane, so LayoutOf treats it as a packed mode of one
// bit per pixel.
bool PlanarMode(std::uint8_t mode) { return mode >= 0x0D && mode <= 0x12 && mode != 0x11; }

// The planes the pixel plane keeps: mode 0Fh's pixels have two bits.
int KeptPlanes(std::uint8_t mode) { return mode == 0x0F ? 2 : 4; }

// Widens one plane's bit to a byte, so that eight pixels are compared or written with one bitwise
// operation.
std::uint8_t Spread(bool bit) { return bit ? 0xFF : 0x00; }

}  // namespace

// In the result, bits is the size of a pixel, with 0 for text cells, and bytes is 0 for the planar
// modes, which the copying methods take as nothing to copy. The page moves the base in the text
// modes alone.
VideoMirror::Layout VideoMirror::LayoutOf(std::uint8_t mode) const {
  const std::size_t text_bytes = std::min(
      static_cast<std::size_t>(screen_.columns()) * static_cast<std::size_t>(screen_.rows()) * 2,
      kMaxBytes);
  const auto page = static_cast<std::uint32_t>(page_) * static_cast<std::uint32_t>(PageBytes());
  switch (mode) {
    case Screen::kMonoMode:
      return {kMonoTextSegment * 16u + page, text_bytes, 0};
    case 4:
    case 5:
      return {kColourTextSegment * 16u, 0x4000, 2};
    case 6:
      return {kColourTextSegment * 16u, 0x4000, 1};
    case 0x11:
      return {0xA0000, 80 * 480, 1, 80, 480};
    case Screen::kVga256Mode:
      return {0xA0000, 320 * 200, 8, 320, 200};
    case 0x0D:
    case 0x0E:
    case 0x0F:
    case 0x10:
    case 0x12:
      return {0xA0000, 0, 0};
    default:
      return {kColourTextSegment * 16u + page, text_bytes, 0};
  }
}

// The old page is settled in both directions before page_ changes, because LayoutOf depends on
// page_ and shadow_ still describes the old page. The new page's cells then replace the Screen's,
// not the other way round.
void VideoMirror::ShowPage(int page) {
  FromGuest();
  ToGuest();
  page_ = page & 7;
  const std::uint8_t mode = screen_.video_mode();
  const Layout layout = LayoutOf(mode);
  if (layout.bytes == 0 || layout.bits != 0) return;
  const std::uint8_t* cells = memory_.At(layout.base);
  const int columns = screen_.columns();
  // Counted from the bytes of the layout, which may have been capped, so the loop stays within
  // them: 4000 bytes at 80 columns give 25 rows.
  const int rows = static_cast<int>(layout.bytes / 2 / static_cast<std::size_t>(columns));
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < columns; ++column) {
      const std::size_t i = static_cast<std::size_t>(row * columns + column) * 2;
      screen_.SetCell(row, column, Cell{cells[i], cells[i + 1]});
    }
  // The copy and the generations are taken after the cells are set, so that the next ToGuest does
  // not see this method's own work as a change.
  std::memcpy(shadow_.data(), cells, layout.bytes);
  mode_ = mode;
  generation_ = screen_.generation();
  size_ = screen_.size_generation();
  valid_ = true;
}

void VideoMirror::PixelsFromGuest(const Layout& layout, std::size_t offset, std::uint8_t value) {
  int row = 0, byte_in_row = 0;
  if (layout.base == 0xA0000) {
    row = static_cast<int>(offset / static_cast<std::size_t>(layout.row_bytes));
    byte_in_row = static_cast<int>(offset % static_cast<std::size_t>(layout.row_bytes));
  } else {
    // The CGA modes keep even rows in the first 2000h bytes and odd rows in the second. Offset
    // 2050h is byte 80 of bank 1, hence row 80 / 80 * 2 + 1 = 3, byte 0.
    const std::size_t bank = offset >= 0x2000 ? 1 : 0;
    const std::size_t in_bank = offset - bank * 0x2000;
    if (in_bank >= 8000) return;  // past the 100 rows of a bank
    row = static_cast<int>(in_bank / 80 * 2 + bank);
    byte_in_row = static_cast<int>(in_bank % 80);
  }
  const int per_byte = 8 / layout.bits;
  for (int i = 0; i < per_byte; ++i) {
    // The leftmost pixel sits in the highest bits: at two bits each, 1Bh gives the colours 0, 1,
    // 2, 3.
    const int shift = 8 - layout.bits * (i + 1);
    const auto colour = static_cast<std::uint8_t>((value >> shift) & ((1 << layout.bits) - 1));
    // Bit 7 of a 256-colour value is a colour bit; elsewhere it never reaches here set.
    screen_.SetPixel(byte_in_row * per_byte + i, row, colour);
  }
}

// The inverse of the split in PixelsFromGuest: row 3, byte 0 of a CGA mode gives 2000h + 80 =
// 2050h.
std::size_t VideoMirror::Offset(const Layout& layout, int row, int byte_in_row) {
  if (layout.base == 0xA0000)
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(layout.row_bytes) +
           static_cast<std::size_t>(byte_in_row);
  return (row & 1) * 0x2000u + static_cast<std::size_t>(row / 2) * 80 +
         static_cast<std::size_t>(byte_in_row);
}

// Rebuilds the planes only if something other than the planar methods changed the pixels or the
// mode. Plane bytes past the visible pixels, and planes 2 and 3 in mode 0Fh, are left as they are,
// since the pixels hold nothing to rebuild them from.
void VideoMirror::PlanesFromPixels() {
  const std::uint8_t mode = screen_.video_mode();
  if (planes_mode_ == mode && planes_pixels_ == screen_.pixel_generation()) return;
  const int row_bytes = screen_.pixel_width() / 8, kept = KeptPlanes(mode);
  for (int y = 0; y < screen_.pixel_height(); ++y)
    for (int column = 0; column < row_bytes; ++column) {
      std::array<std::uint8_t, 4> bytes{};
      for (int i = 0; i < 8; ++i) {
        const std::uint8_t pixel = screen_.Pixel(column * 8 + i, y);
        for (int plane = 0; plane < kept; ++plane)
          if ((pixel >> plane) & 1) bytes[static_cast<std::size_t>(plane)] |= 0x80 >> i;
      }
      const auto offset = static_cast<std::size_t>(y * row_bytes + column);
      for (int plane = 0; plane < kept; ++plane)
        Plane(plane)[offset] = bytes[static_cast<std::size_t>(plane)];
    }
  planes_mode_ = mode;
  planes_pixels_ = screen_.pixel_generation();
}

void VideoMirror::PixelsFromPlanes(std::uint32_t offset) {
  const int row_bytes = screen_.pixel_width() / 8;
  // Memory past the visible rows shows no pixels; the test for 0 also guards the divisions below.
  if (row_bytes == 0 || offset >= static_cast<std::uint32_t>(row_bytes * screen_.pixel_height()))
    return;
  // With 80 bytes to a row, offset 81 is row 1, and its eight pixels start at x = 8.
  const int y = static_cast<int>(offset) / row_bytes;
  const int x = static_cast<int>(offset) % row_bytes * 8;
  for (int i = 0; i < 8; ++i) {
    std::uint8_t pixel = 0;
    for (int plane = 0; plane < 4; ++plane)
      pixel = static_cast<std::uint8_t>(pixel | (((Plane(plane)[offset] >> (7 - i)) & 1) << plane));
    screen_.SetPixel(x + i, y, pixel);
  }
}

bool VideoMirror::PlanarRead(std::uint32_t offset, std::uint8_t& value, const Vga& vga) {
  if (!PlanarMode(screen_.video_mode()) || offset >= kPlaneBytes) return false;
  PlanesFromPixels();
  // All four latches are loaded whichever read mode follows, because PlanarWrite later combines
  // its data with them.
  for (int plane = 0; plane < 4; ++plane)
    latches_[static_cast<std::size_t>(plane)] = Plane(plane)[offset];
  if (vga.graphics(5) & 0x08) {
    // Read mode 1: the bits whose pixels match the colour compare in the planes cared about.
    const std::uint8_t compare = vga.graphics(2), care = vga.graphics(7);
    // Starts with all pixels matching and lets each plane cared about clear those that differ, so
    // a care value of 0 gives FFh.
    std::uint8_t match = 0xFF;
    for (int plane = 0; plane < 4; ++plane)
      if ((care >> plane) & 1)
        match &= static_cast<std::uint8_t>(
            ~(latches_[static_cast<std::size_t>(plane)] ^ Spread((compare >> plane) & 1)));
    value = match;
  } else {
    value = latches_[vga.graphics(4) & 3];
  }
  return true;
}

// The byte goes through the steps in order: rotation, set/reset or expansion by write mode, the
// logical function with the latch, the bit mask, and last the map mask. False means the access is
// not a planar one and nothing was written.
bool VideoMirror::PlanarWrite(std::uint32_t offset, std::uint8_t value, const Vga& vga) {
  if (!PlanarMode(screen_.video_mode()) || offset >= kPlaneBytes) return false;
  PlanesFromPixels();
  const std::uint8_t set_reset = vga.graphics(0), enable = vga.graphics(1);
  const int rotate = vga.graphics(3) & 7, function = (vga.graphics(3) >> 3) & 3;
  const int write_mode = vga.graphics(5) & 3;
  const std::uint8_t map_mask = vga.sequencer(2);
  // A rotation by 0 works too, as the left shift by 8 falls outside the byte. 01h rotated by 1
  // gives 80h.
  const auto rotated = static_cast<std::uint8_t>((value >> rotate) | (value << (8 - rotate)));
  // Write mode 3 takes its bit mask from the rotated byte as well.
  const auto bit_mask =
      static_cast<std::uint8_t>(write_mode == 3 ? vga.graphics(8) & rotated : vga.graphics(8));
  for (int plane = 0; plane < 4; ++plane) {
    const std::uint8_t latch = latches_[static_cast<std::size_t>(plane)];
    std::uint8_t data = latch;  // write mode 1: the latches as they are
    if (write_mode == 0)
      data = (enable >> plane) & 1 ? Spread((set_reset >> plane) & 1) : rotated;
    else if (write_mode == 2)
      data = Spread((value >> plane) & 1);
    else if (write_mode == 3)
      data = Spread((set_reset >> plane) & 1);
    if (write_mode != 1) {
      if (function == 1) data &= latch;
      if (function == 2) data |= latch;
      if (function == 3) data ^= latch;
      // Bits outside the mask come from the latch, not from the plane, so a program reads the
      // address first to keep them: data FFh, latch 0Fh and mask 80h give 8Fh.
      data = static_cast<std::uint8_t>((data & bit_mask) | (latch & ~bit_mask));
    }
    if ((map_mask >> plane) & 1) Plane(plane)[offset] = data;
  }
  PixelsFromPlanes(offset);
  // Marks the planes as current after their own pixels were drawn; otherwise the next access would
  // rebuild them all.
  planes_pixels_ = screen_.pixel_generation();
  return true;
}

void VideoMirror::SetPixel(int x, int y, std::uint8_t colour) {
  if (PlanarMode(screen_.video_mode())) {
    // The pixel's bits in the planes too, as the BIOS's write to all four planes gives them.
    PlanesFromPixels();
    screen_.SetPixel(x, y, colour);
    if (x < 0 || y < 0 || x >= screen_.pixel_width() || y >= screen_.pixel_height()) return;
    // Read back so that the planes get what the Screen holds, which need not equal the colour
    // passed in.
    const std::uint8_t pixel = screen_.Pixel(x, y);
    const auto offset = static_cast<std::size_t>(y * (screen_.pixel_width() / 8) + x / 8);
    // For x = 10 this is bit 20h of the row's byte 1.
    const auto bit = static_cast<std::uint8_t>(0x80 >> (x % 8));
    for (int plane = 0; plane < KeptPlanes(screen_.video_mode()); ++plane)
      Plane(plane)[offset] = static_cast<std::uint8_t>(
          (pixel >> plane) & 1 ? Plane(plane)[offset] | bit : Plane(plane)[offset] & ~bit);
    planes_pixels_ = screen_.pixel_generation();
    return;
  }
  // Must be found before the pixel is drawn, since drawing moves the generation. When the page was
  // already behind, it is left for ToGuest to write whole.
  const bool in_step =
      valid_ && mode_ == screen_.video_mode() && generation_ == screen_.generation();
  screen_.SetPixel(x, y, colour);
  const Layout layout = LayoutOf(screen_.video_mode());
  if (!in_step || layout.bits == 0) return;
  const int per_byte = 8 / layout.bits;
  if (x < 0 || y < 0 || x >= layout.row_bytes * per_byte || y >= layout.rows) return;
  std::uint8_t value = 0;
  // The whole byte is encoded again from its first pixel: at four pixels to a byte, x = 5 starts
  // from 4. Neighbours come from the Screen, so guest writes to that byte must have been taken in
  // before.
  const int first = x / per_byte * per_byte;
  for (int i = 0; i < per_byte; ++i)
    value =
        static_cast<std::uint8_t>(value | ((screen_.Pixel(first + i, y) & ((1 << layout.bits) - 1))
                                           << (8 - layout.bits * (i + 1))));
  const std::size_t offset = Offset(layout, y, x / per_byte);
  // Page, copy and generation move together, so neither FromGuest nor ToGuest finds a change to
  // carry over.
  memory_.At(layout.base)[offset] = value;
  shadow_[offset] = value;
  generation_ = screen_.generation();
}

void VideoMirror::EncodePixels(const Layout& layout, std::uint8_t* out) const {
  const int per_byte = 8 / layout.bits;
  // Clears the bytes that belong to no row, such as the end of each CGA bank. The layout must be a
  // pixel one, as bits divides above.
  std::memset(out, 0, layout.bytes);
  for (int row = 0; row < layout.rows; ++row) {
    const std::size_t start = Offset(layout, row, 0);
    for (int column = 0; column < layout.row_bytes; ++column) {
      std::uint8_t value = 0;
      for (int i = 0; i < per_byte; ++i) {
        const std::uint8_t colour = screen_.Pixel(column * per_byte + i, row);
        value = static_cast<std::uint8_t>(
            value | ((colour & ((1 << layout.bits) - 1)) << (8 - layout.bits * (i + 1))));
      }
      out[start + static_cast<std::size_t>(column)] = value;
    }
  }
}

void VideoMirror::FromGuest() {
  const std::uint8_t mode = screen_.video_mode();
  // After a change of size the page's layout is not the copy's: the next ToGuest writes it anew.
  if (!valid_ || mode != mode_ || size_ != screen_.size_generation()) return;
  const Layout layout = LayoutOf(mode);
  if (layout.bytes == 0) return;
  const std::uint8_t* page = memory_.View(layout.base);
  // The usual case of an untouched page ends here, leaving generation_ alone so that a pending
  // Screen change still reaches ToGuest.
  if (std::memcmp(page, shadow_.data(), layout.bytes) == 0) return;
  for (std::size_t i = 0; i < layout.bytes; ++i) {
    if (page[i] == shadow_[i]) continue;
    if (layout.bits == 0) {
      // A change to either byte sets the whole cell, and both copied bytes are updated so that the
      // second is not handled again. At 80 columns, byte 163 is cell 81: row 1, column 1.
      const std::size_t cell = i / 2;
      const std::size_t first = cell * 2;
      const auto columns = static_cast<std::size_t>(screen_.columns());
      screen_.SetCell(static_cast<int>(cell / columns), static_cast<int>(cell % columns),
                      Cell{page[first], page[first + 1]});
      shadow_[first] = page[first];
      shadow_[first + 1] = page[first + 1];
    } else {
      PixelsFromGuest(layout, i, page[i]);
      shadow_[i] = page[i];
    }
  }
  // Keeps ToGuest from writing back what was just read. It also counts earlier Screen changes as
  // delivered, hence the order of the calls.
  generation_ = screen_.generation();
}

void VideoMirror::ToGuest() {
  const std::uint8_t mode = screen_.video_mode();
  if (valid_ && mode == mode_ && generation_ == screen_.generation() &&
      size_ == screen_.size_generation())
    return;
  const Layout layout = LayoutOf(mode);
  if (layout.bytes == 0) {
    // With no page to write, the mode is still recorded, so that a return to a text or packed mode
    // is seen as a change and writes the page.
    mode_ = mode;
    generation_ = screen_.generation();
    valid_ = true;
    return;
  }
  std::uint8_t* page = memory_.At(layout.base);
  if (layout.bits == 0) {
    const int columns = screen_.columns();
    const int rows = static_cast<int>(layout.bytes / 2 / static_cast<std::size_t>(columns));
    for (int row = 0; row < rows; ++row) {
      const Cell* cells = screen_.RowCells(row);
      for (int column = 0; column < columns; ++column) {
        const std::size_t i = static_cast<std::size_t>(row * columns + column) * 2;
        page[i] = cells[column].ch;
        page[i + 1] = cells[column].attr;
      }
    }
  } else {
    EncodePixels(layout, page);
  }
  // From here on a difference between page and copy is a write by the program.
  std::memcpy(shadow_.data(), page, layout.bytes);
  mode_ = mode;
  generation_ = screen_.generation();
  size_ = screen_.size_generation();
  valid_ = true;
}

}  // namespace corvane::dos
