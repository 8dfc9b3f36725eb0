// Sixel images through libsixel, braille cells in the terminal's colours, and the
// device-attribute query.
#include "terminal/graphics_view.h"

#include <poll.h>
#include <sixel/sixel.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>

#include "platform/clock.h"
#include "platform/pc_colours.h"

namespace corvane {

namespace {

// Both sides divide evenly at either dot size: 240 x 64 gives 120 x 16 cells of 2 x 4 pixels, or
// 60 x 8 cells of 4 x 8. A new size must stay a multiple of 4 across and 8 down, or the divisions
// below drop the last pixels.
constexpr int kAreaWidth = 240;
constexpr int kAreaHeight = 64;
constexpr int kFullBrailleColumns = kAreaWidth / 2;  // terminal columns for the exact cells
// A cell's character is this code point plus its dot bits: the whole left column is 01h + 02h +
// 04h + 40h = 47h, so U+2847.
constexpr char32_t kBrailleBlank = U'\u2800';

// The braille dot of each pixel of a 2 x 4 cell, by row then column.
constexpr std::uint8_t kBrailleDots[4][2] = {
    {0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};

// Takes positions counted from 0, while the terminal counts from 1: row 0, column 5 becomes ESC [
// 1 ; 6 H.
void AppendMove(std::string& out, int row, int column) {
  out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

// The write callback libsixel calls with each piece of encoded output; priv is the string
// SixelImage handed to sixel_output_new, so that string must outlive the output object.
int AppendSixel(char* data, int size, void* priv) {
  static_cast<std::string*>(priv)->append(data, static_cast<std::size_t>(size));
  return size;
}

}  // namespace

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // U+2847 becomes E2 A1 87. There is no four-byte form, so the caller must keep c below 10000h.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::optional<bool> TakeDeviceAttributes(std::string& input) {
  for (std::size_t start = input.find("\x1b[?"); start != std::string::npos;
       start = input.find("\x1b[?", start + 1)) {
    std::size_t end = start + 3;
    while (end < input.size() &&
           (std::isdigit(static_cast<unsigned char>(input[end])) != 0 || input[end] == ';'))
      ++end;
    // input is left untouched here, so the caller can append more bytes and call again.
    if (end >= input.size()) return std::nullopt;  // the answer is still arriving
    // Another private sequence, such as ESC [ ? 1 h, is no answer; the search goes on behind its
    // ESC.
    if (input[end] != 'c') continue;
    bool sixel = false;
    const char* p = input.data() + start + 3;
    const char* last = input.data() + end;
    while (p < last) {
      int value = -1;
      const auto [next, error] = std::from_chars(p, last, value);
      // A whole number is compared, so 64 does not count as 4: ESC [ ? 62 ; 4 c has sixel, ESC [ ?
      // 64 c has not. An empty field gives an error and leaves value at -1.
      if (error == std::errc() && value == 4) sixel = true;
      p = next;
      while (p < last && *p != ';') ++p;
      if (p < last) ++p;
    }
    input.erase(start, end + 1 - start);
    return sixel;
  }
  return std::nullopt;
}

// The answer is looked for only in bytes read here, not in what input already holds; those bytes
// go behind the older ones, so keys keep their order. The terminal must not be in line mode, where
// it would hold the answer back until a line end.
bool QueryDeviceAttributes(int in_fd, int out_fd, std::string& input, int timeout_ms) {
  constexpr char kQuery[] = "\x1b[c";
  if (write(out_fd, kQuery, sizeof kQuery - 1) != static_cast<ssize_t>(sizeof kQuery - 1))
    return false;
  // Fixed once, so keys typed during the wait do not prolong it.
  const std::uint64_t deadline = MonotonicMs() + static_cast<std::uint64_t>(timeout_ms);
  std::string arrived;
  for (;;) {
    if (std::optional<bool> sixel = TakeDeviceAttributes(arrived)) {
      input.append(arrived);
      return *sixel;
    }
    const std::uint64_t now = MonotonicMs();
    // Also keeps the unsigned subtraction below from wrapping round.
    if (now >= deadline) break;
    pollfd fd{in_fd, POLLIN, 0};
    const int ready = poll(&fd, 1, static_cast<int>(deadline - now));
    // After a signal the loop works out the remaining time afresh.
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (fd.revents & POLLIN) == 0) break;
    char bytes[256];
    const ssize_t count = read(in_fd, bytes, sizeof bytes);
    if (count <= 0) break;
    arrived.append(bytes, static_cast<std::size_t>(count));
  }
  // Without a complete answer every byte read is still handed on, a partly received answer
  // included.
  input.append(arrived);
  return false;
}

std::string SixelImage(const Screen& screen, int width, int height) {
  std::string out;
  if (width <= 0 || height <= 0) return out;
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) *
                                    static_cast<std::size_t>(height));
  // The EGA and VGA modes in their palette's colours, the others in black and white.
  const std::uint8_t* colours = screen.pixel_palette();
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::uint8_t pixel = screen.Pixel(x, y);
      pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
             static_cast<std::size_t>(x)] = colours ? pixel : (pixel != 0 ? 1 : 0);
    }
  // Entries 0 and 1 are black and white for the two-colour case; a mode with a palette overwrites
  // all 256 entries of three bytes.
  unsigned char palette[256 * 3] = {0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF};
  if (colours) std::copy(colours, colours + sizeof palette, palette);
  sixel_output_t* output = nullptr;
  sixel_dither_t* dither = nullptr;
  if (SIXEL_FAILED(sixel_output_new(&output, &AppendSixel, &out, nullptr))) return {};
  if (SIXEL_SUCCEEDED(sixel_dither_new(&dither, colours ? 256 : 2, nullptr))) {
    sixel_dither_set_palette(dither, palette);
    sixel_dither_set_pixelformat(dither, SIXEL_PIXELFORMAT_PAL8);
    // A failed encode may already have appended part of an image, so that part is thrown away and
    // the result is empty.
    if (SIXEL_FAILED(sixel_encode(pixels.data(), width, height, 8, dither, output))) out.clear();
    sixel_dither_unref(dither);
  }
  sixel_output_unref(output);
  return out;
}

std::vector<std::u32string> BrailleRows(const Screen& screen, bool halved) {
  // Each dot stands for `scale` x `scale` pixels.
  const int scale = halved ? 2 : 1;
  const int columns = kAreaWidth / (2 * scale), rows = kAreaHeight / (4 * scale);
  std::vector<std::u32string> out(static_cast<std::size_t>(rows),
                                  std::u32string(static_cast<std::size_t>(columns), U' '));
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      std::uint8_t dots = 0;
      for (int dy = 0; dy < 4; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
          // Top left pixel of the dot's square: halved, column 1 with dx 1 starts at x = (2 + 1) *
          // 2 = 6 and covers pixels 6 and 7.
          const int x0 = (column * 2 + dx) * scale, y0 = (row * 4 + dy) * scale;
          bool set = false;
          for (int y = y0; y < y0 + scale; ++y)
            for (int x = x0; x < x0 + scale; ++x) set = set || screen.Pixel(x, y) != 0;
          if (set) dots |= kBrailleDots[dy][dx];
        }
      // A cell without dots stays an ordinary space, not U+2800; Frame compares with the space to
      // know that a cell needs no colour.
      if (dots != 0)
        out[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = kBrailleBlank + dots;
    }
  }
  return out;
}

namespace {

// The PC colour nearest to a colour of the palette (squared distance in red, green, blue).
std::uint8_t NearestPcColour(const std::uint8_t* rgb) {
  std::uint8_t best = 0;
  int best_distance = -1;
  for (std::size_t i = 0; i < kCgaColours.size(); ++i) {
    const Rgb& c = kCgaColours[i];
    const int red = rgb[0] - c.red, green = rgb[1] - c.green, blue = rgb[2] - c.blue;
    const int distance = red * red + green * green + blue * blue;
    // The strict comparison keeps the lowest colour number among equally near ones.
    if (best_distance < 0 || distance < best_distance) {
      best = static_cast<std::uint8_t>(i);
      best_distance = distance;
    }
  }
  return best;
}

// The SGR that draws in a PC colour in the terminal's 16 (or its default).
std::string ColourSgr(std::uint8_t colour) {
  if (colour == kBrailleDefaultColour) return "\x1b[39m";
  // PC colours count blue as 1 and red as 4, ANSI the other way round, so the low three bits go
  // through a table; bit 3 picks the bright range from 90.
  const int ansi = kPcAnsiOrder[colour & 7];
  return "\x1b[" + std::to_string(((colour & 8) ? 90 : 30) + ansi) + "m";
}

}  // namespace

std::vector<std::vector<std::uint8_t>> BrailleColours(const Screen& screen, bool halved) {
  const int scale = halved ? 2 : 1;
  const int columns = kAreaWidth / (2 * scale), rows = kAreaHeight / (4 * scale);
  std::vector<std::vector<std::uint8_t>> out(
      static_cast<std::size_t>(rows),
      std::vector<std::uint8_t>(static_cast<std::size_t>(columns), kBrailleDefaultColour));
  const std::uint8_t* palette = screen.pixel_palette();
  if (!palette) return out;
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < columns; ++column) {
      // Counts the cell's pixels by value. Value 0 never wins, even as the majority: with five
      // pixels of 0 and three of 7, the test for most == 0 lets 7 in. Later values must be
      // strictly more frequent, so the lowest wins a tie.
      std::array<int, 256> counts{};
      for (int y = row * 4 * scale; y < (row + 1) * 4 * scale; ++y)
        for (int x = column * 2 * scale; x < (column + 1) * 2 * scale; ++x)
          ++counts[screen.Pixel(x, y)];
      int most = 0;
      for (int value = 1; value < 256; ++value)
        if (counts[static_cast<std::size_t>(value)] > counts[static_cast<std::size_t>(most)] ||
            (most == 0 && counts[static_cast<std::size_t>(value)] > 0))
          most = value;
      if (most != 0)
        out[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] =
            NearestPcColour(palette + static_cast<std::size_t>(most) * 3);
    }
  return out;
}

std::string GraphicsView::Frame(Screen& screen, int terminal_columns, bool whole) {
  // The repaint request is read before the damage is cleared, so it counts whatever the clearing
  // resets.
  whole = whole || screen.full_repaint();
  screen.ClearDamage();
  std::string out;
  // The plane is reduced just as SixelImage reduces it, so without a palette a pixel going from 1
  // to 2 causes no redraw. The size is compared too, since planes of different shape can hold
  // equally many pixels.
  if (kind_ == GraphicsKind::kSixel) {
    const int width = screen.pixel_width(), height = screen.pixel_height();
    std::vector<std::uint8_t> plane(static_cast<std::size_t>(width) *
                                    static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        plane[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
              static_cast<std::size_t>(x)] =
            screen.pixel_palette() ? screen.Pixel(x, y) : (screen.Pixel(x, y) != 0 ? 1 : 0);
    if (!whole && width == shown_width_ && height == shown_height_ && plane == shown_) return out;
    if (whole) out += "\x1b[m\x1b[H\x1b[2J";
    out += "\x1b[?25l\x1b[H" + SixelImage(screen, width, height);
    shown_ = std::move(plane);
    shown_width_ = width;
    shown_height_ = height;
    return out;
  }
  const bool halved = terminal_columns < kFullBrailleColumns;
  std::vector<std::u32string> rows = BrailleRows(screen, halved);
  std::vector<std::vector<std::uint8_t>> colours = BrailleColours(screen, halved);
  // A change of dot size changes the number of cells, so the stored rows cannot be compared and
  // everything is drawn anew. The first full-size frame needs whole or a pending full repaint,
  // because rows_ and colours_ get their size only below.
  if (halved != halved_) whole = true;
  if (whole) {
    out += "\x1b[m\x1b[?25l\x1b[H\x1b[2J";
    // Matches the terminal just cleared: all spaces, so only cells with dots are then written.
    rows_.assign(rows.size(), std::u32string(rows.front().size(), U' '));
    colours_.assign(colours.size(),
                    std::vector<std::uint8_t>(colours.front().size(), kBrailleDefaultColour));
  }
  // The terminal starts each frame in its default colour, and is left in it.
  std::uint8_t pen = kBrailleDefaultColour;
  for (std::size_t row = 0; row < rows.size(); ++row) {
    // Each run of changed cells is written after one cursor move, a colour only where it
    // changes.
    auto changed = [&](std::size_t column) {
      // A new colour on a blank cell is ignored, as it would not show.
      return rows[row][column] != rows_[row][column] ||
             (rows[row][column] != U' ' && colours[row][column] != colours_[row][column]);
    };
    for (std::size_t column = 0; column < rows[row].size();) {
      if (!changed(column)) {
        ++column;
        continue;
      }
      AppendMove(out, static_cast<int>(row), static_cast<int>(column));
      // Each character moves the cursor on by one cell, so the run needs no further moves; this
      // loop also advances the outer one.
      for (; column < rows[row].size() && changed(column); ++column) {
        if (rows[row][column] != U' ' && colours[row][column] != pen) {
          pen = colours[row][column];
          out += ColourSgr(pen);
        }
        AppendUtf8(out, rows[row][column]);
      }
    }
  }
  if (pen != kBrailleDefaultColour) out += ColourSgr(kBrailleDefaultColour);
  // Kept as the terminal's contents for the next comparison, so the caller must send every frame
  // it gets.
  rows_ = std::move(rows);
  colours_ = std::move(colours);
  halved_ = halved;
  return out;
}

}  // namespace corvane
