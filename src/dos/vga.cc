#include "dos/vga.h"

#include "platform/machine.h"

namespace corvane::dos {

namespace {

// The EGA's 64 colours: bits 0-2 blue, green and red at two thirds, bits 3-5 at one third.
std::array<std::uint8_t, 3> EgaColour(int value) {
  auto level = [value](int strong, int weak) {
    return static_cast<std::uint8_t>(((value >> strong) & 1) * 0x2A + ((value >> weak) & 1) * 0x15);
  };
  return {level(2, 5), level(1, 4), level(0, 3)};
}

// The 16 palette registers of the 16-colour modes: the CGA's colours among the EGA's 64.
constexpr std::uint8_t kEgaPalette[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                          0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

// Mode 13h's default colours past the first 16: 16 greys, then 24 hues at three
// saturations in each of three intensities (high, medium, low), then 8 black.
constexpr std::uint8_t kGreys[16] = {0x00, 0x05, 0x08, 0x0B, 0x0E, 0x11, 0x14, 0x18,
                                     0x1C, 0x20, 0x24, 0x28, 0x2D, 0x32, 0x38, 0x3F};
// The five levels a wheel's components step through, from its least to its most, for each
// intensity and saturation in the order the wheels come.
constexpr std::uint8_t kWheelLevels[9][5] = {
    {0x00, 0x10, 0x1F, 0x2F, 0x3F}, {0x1F, 0x27, 0x2F, 0x37, 0x3F}, {0x2D, 0x31, 0x36, 0x3A, 0x3F},
    {0x00, 0x07, 0x0E, 0x15, 0x1C}, {0x0E, 0x11, 0x15, 0x18, 0x1C}, {0x14, 0x16, 0x18, 0x1A, 0x1C},
    {0x00, 0x04, 0x08, 0x0C, 0x10}, {0x08, 0x0A, 0x0C, 0x0E, 0x10}, {0x0B, 0x0C, 0x0D, 0x0F, 0x10},
};
// The 24 hues from blue through magenta, red, yellow, green and cyan: the level (0-4) of red,
// green and blue; one component moves a step at a time.
constexpr std::uint8_t kWheelHues[24][3] = {
    {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
    {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
    {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4},
};

}  // namespace

Vga::Vga(Machine& machine) : machine_(machine) {
  sequencer_ = {0x03, 0x00, 0x0F, 0x00, 0x02};
  graphics_ = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0F, 0xFF};
  SetMode(3);
}

void Vga::SetMode(std::uint8_t mode) {
  mode_ = mode;
  // The planes' registers as the BIOS sets them: every plane written, write mode 0, no
  // set/reset, all bits; odd/even in the text modes, 256 colours in 13h.
  const bool text = mode <= 3 || mode == 7;
  sequencer_[2] = text ? 0x03 : 0x0F;
  graphics_ = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0F, 0xFF};
  if (text) {
    graphics_[5] = 0x10;
    graphics_[6] = 0x0E;
    graphics_[7] = 0x00;
  }
  if (mode == 0x13) graphics_[5] = 0x40;
  for (int i = 0; i < 16; ++i) palette_[static_cast<std::size_t>(i)] = kEgaPalette[i];
  overscan_ = 0;
  dac_mask_ = 0xFF;
  if (mode == 0x13) {
    // The default 256: the 16 CGA colours, the greys, the wheels, black.
    for (int i = 0; i < 16; ++i) dac_[static_cast<std::size_t>(i)] = EgaColour(kEgaPalette[i]);
    for (std::size_t i = 0; i < 16; ++i) dac_[16 + i] = {kGreys[i], kGreys[i], kGreys[i]};
    std::size_t entry = 32;
    for (const auto& levels : kWheelLevels)
      for (const auto& hue : kWheelHues)
        dac_[entry++] = {levels[hue[0]], levels[hue[1]], levels[hue[2]]};
    for (; entry < 256; ++entry) dac_[entry] = {0, 0, 0};
  } else {
    for (int i = 0; i < 256; ++i) dac_[static_cast<std::size_t>(i)] = EgaColour(i & 0x3F);
  }
  Show();
}

void Vga::SetPaletteRegister(int index, std::uint8_t value) {
  palette_[static_cast<std::size_t>(index & 0x0F)] = value & 0x3F;
  Show();
}

void Vga::SetDac(int index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  dac_[static_cast<std::size_t>(index & 0xFF)] = {static_cast<std::uint8_t>(red & 0x3F),
                                                  static_cast<std::uint8_t>(green & 0x3F),
                                                  static_cast<std::uint8_t>(blue & 0x3F)};
  Show();
}

void Vga::Show() {
  for (int value = 0; value < 256; ++value) {
    const int entry =
        (mode_ == 0x13 ? value : palette_[static_cast<std::size_t>(value & 0x0F)]) & dac_mask_;
    const std::array<std::uint8_t, 3>& rgb = dac_[static_cast<std::size_t>(entry)];
    auto eight = [](std::uint8_t six) { return static_cast<std::uint8_t>(six * 255 / 63); };
    machine_.screen.SetPaletteColour(static_cast<std::uint8_t>(value), eight(rgb[0]), eight(rgb[1]),
                                     eight(rgb[2]));
  }
}

bool Vga::In(std::uint16_t port, std::uint8_t& value) {
  switch (port) {
    case 0x3C0:
      value = attribute_index_;
      return true;
    case 0x3C1:
      value = attribute_index_ < 0x10 ? palette_[attribute_index_]
                                      : attribute_[attribute_index_ % attribute_.size()];
      return true;
    case 0x3C4:
      value = sequencer_index_;
      return true;
    case 0x3C5:
      value = sequencer_index_ < sequencer_.size() ? sequencer_[sequencer_index_] : 0;
      return true;
    case 0x3C6:
      value = dac_mask_;
      return true;
    case 0x3C7:
      value = 0x03;  // the DAC is being read
      return true;
    case 0x3C8:
      value = dac_write_;
      return true;
    case 0x3C9:
      value = dac_[dac_read_][static_cast<std::size_t>(read_component_)];
      if (++read_component_ == 3) {
        read_component_ = 0;
        ++dac_read_;
      }
      return true;
    case 0x3CE:
      value = graphics_index_;
      return true;
    case 0x3CF:
      value = graphics_index_ < graphics_.size() ? graphics_[graphics_index_] : 0;
      return true;
    default:
      return false;
  }
}

bool Vga::Out(std::uint16_t port, std::uint8_t value) {
  switch (port) {
    case 0x3C0:
      if (!attribute_data_next_) {
        attribute_index_ = value & 0x1F;
      } else if (attribute_index_ < 0x10) {
        SetPaletteRegister(attribute_index_, value);
      } else if (attribute_index_ < attribute_.size()) {
        attribute_[attribute_index_] = value;
        if (attribute_index_ == 0x11) overscan_ = value;
      }
      attribute_data_next_ = !attribute_data_next_;
      return true;
    case 0x3C4:
      sequencer_index_ = value;
      return true;
    case 0x3C5:
      if (sequencer_index_ < sequencer_.size()) sequencer_[sequencer_index_] = value;
      return true;
    case 0x3C6:
      dac_mask_ = value;
      Show();
      return true;
    case 0x3C7:
      dac_read_ = value;
      read_component_ = 0;
      return true;
    case 0x3C8:
      dac_write_ = value;
      write_component_ = 0;
      return true;
    case 0x3C9:
      pending_[static_cast<std::size_t>(write_component_)] = value;
      if (++write_component_ == 3) {
        write_component_ = 0;
        SetDac(dac_write_++, pending_[0], pending_[1], pending_[2]);
      }
      return true;
    case 0x3CE:
      graphics_index_ = value;
      return true;
    case 0x3CF:
      if (graphics_index_ < graphics_.size()) graphics_[graphics_index_] = value;
      return true;
    default:
      return false;
  }
}

}  // namespace corvane::dos
