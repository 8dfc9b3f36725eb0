// The keyboard and its controller: each key the terminal gives becomes the scan codes (set 1)
// of its presses and releases, Shift, Ctrl and Alt around it where the key word needs them, E0h
// before the grey keys, and a character no key has as Alt and its code on the keypad; the bytes
// come one at a time at port 60h (status at 64h), each with IRQ 1. The byte that completes a key
// carries the key word it came from, so that the BIOS stores exactly what the terminal typed.
#pragma once

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

namespace corvane::dos {

class KeyboardController {
 public:
  // A key from the terminal (pasted: a character of a pasted text).
  void Type(std::uint16_t key, bool pasted);
  // Bytes wait to be sent.
  bool queued() const { return !bytes_.empty(); }
  // The keys whose bytes are not all sent.
  std::size_t keys_queued() const;
  // Sends the next byte when the output buffer is free; true when it did (IRQ 1 is due).
  // key_boundary_ok: a new key may begin (the BIOS buffer has room for it).
  bool Feed(bool key_boundary_ok);

  // Port 60h: the byte in the output buffer (it stays there; the read frees the buffer).
  std::uint8_t ReadData();
  // Port 64h: bit 0 a byte waits at 60h, bit 2 the self test passed, bit 4 the keyboard is
  // not locked.
  std::uint8_t Status() const { return static_cast<std::uint8_t>((full_ ? 0x01 : 0) | 0x14); }
  void WriteCommand(std::uint8_t command);
  void WriteData(std::uint8_t value);

  // The key word the byte at 60h completes (0 when it completes none) and whether it was pasted.
  std::uint16_t data_key() const { return output_.key; }
  bool data_pasted() const { return output_.pasted; }
  std::uint8_t last_code() const { return output_.code; }
  bool full() const { return full_; }

  // The keys not yet begun, taken out (when the machine stops running).
  std::vector<std::pair<std::uint16_t, bool>> TakeKeys();
  void Clear();

 private:
  struct Byte {
    std::uint8_t code = 0;
    std::uint16_t key = 0;  // the key word, on the byte that completes it
    bool pasted = false;
    bool first = false;       // the key's first byte
    std::uint16_t typed = 0;  // on the first byte: the key word of the whole key
  };
  void Put(std::uint8_t code, bool first, std::uint16_t typed);

  std::deque<Byte> bytes_;
  Byte output_;
  bool full_ = false;
  std::uint8_t command_ = 0;  // a controller command waiting for its data byte
};

}  // namespace corvane::dos
