// The VGA's colour and plane registers: the attribute controller's 16 palette registers
// (port 3C0h: a pixel value of the 16-colour modes -> a DAC entry), the DAC's 256 colours of
// 6 bits each (3C7h-3C9h, the mask at 3C6h), the sequencer (3C4h/3C5h) and the graphics
// controller (3CEh/3CFh). The colours go to the Screen's palette, so that the graphics view
// draws the pixels as the program set them; the sequencer's map mask and the graphics
// controller's registers steer the CPU's accesses to the EGA's planes (VideoMirror).
#pragma once

#include <array>
#include <cstdint>

namespace corvane {
class Machine;
}  // namespace corvane

namespace corvane::dos {

class Vga {
 public:
  explicit Vga(Machine& machine);

  // False for a port that is no VGA register.
  bool In(std::uint16_t port, std::uint8_t& value);
  bool Out(std::uint16_t port, std::uint8_t value);
  // A read of the CRT status port: the next write to 3C0h is an index.
  void ResetAttributeFlipFlop() { attribute_data_next_ = false; }

  // The registers as a mode set leaves them: the EGA palette and colours, or in mode 13h the
  // 256 colours of the VGA BIOS's default palette.
  void SetMode(std::uint8_t mode);
  std::uint8_t palette_register(int index) const { return palette_[index & 0x0F]; }
  void SetPaletteRegister(int index, std::uint8_t value);
  std::uint8_t overscan() const { return overscan_; }
  void set_overscan(std::uint8_t value) { overscan_ = value; }
  // A DAC colour: red, green and blue of 6 bits.
  std::array<std::uint8_t, 3> dac(int index) const { return dac_[index & 0xFF]; }
  void SetDac(int index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
  // The sequencer's and the graphics controller's registers (0 past the last).
  std::uint8_t sequencer(int index) const {
    return index >= 0 && index < static_cast<int>(sequencer_.size())
               ? sequencer_[static_cast<std::size_t>(index)]
               : 0;
  }
  std::uint8_t graphics(int index) const {
    return index >= 0 && index < static_cast<int>(graphics_.size())
               ? graphics_[static_cast<std::size_t>(index)]
               : 0;
  }

 private:
  // The colours of every pixel value into the Screen's palette.
  void Show();

  Machine& machine_;
  std::uint8_t mode_ = 3;
  std::array<std::uint8_t, 16> palette_{};
  std::uint8_t overscan_ = 0;
  std::array<std::array<std::uint8_t, 3>, 256> dac_{};
  std::uint8_t dac_mask_ = 0xFF;
  std::uint8_t dac_write_ = 0, dac_read_ = 0;  // the entries the next data bytes go to or come from
  int write_component_ = 0, read_component_ = 0;
  std::array<std::uint8_t, 3> pending_{};  // the components written so far
  std::uint8_t attribute_index_ = 0;
  bool attribute_data_next_ = false;
  std::array<std::uint8_t, 0x15> attribute_{};  // the other attribute registers (10h-14h)
  std::uint8_t sequencer_index_ = 0;
  std::array<std::uint8_t, 5> sequencer_{};
  std::uint8_t graphics_index_ = 0;
  std::array<std::uint8_t, 9> graphics_{};
};

}  // namespace corvane::dos
