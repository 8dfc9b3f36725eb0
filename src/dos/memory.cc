/*
 * Copies blocks and strings between host buffers and guest addresses. Block copies go piece by
 * piece as Contiguous cuts them, so that each piece is one run of host bytes, wholly inside the
 * ROM or wholly outside it.
 */
#include "dos/memory.h"

#include <algorithm>

namespace corvane::dos {

std::size_t DosMemory::Contiguous(std::uint32_t linear, std::size_t count) const {
  if (linear >= kGuestLimit) return 0;
  // From EFFF0h, a count of 20h is cut to 10h at the ROM's start.
  std::uint32_t end = linear < kRomStart ? kRomStart : linear < kSize ? kSize : kGuestLimit;
  return std::min<std::size_t>(count, end - linear);
}

void DosMemory::ReadBlock(std::uint32_t linear, std::uint8_t* out, std::size_t count) const {
  while (count > 0) {
    const std::size_t piece = Contiguous(linear, count);
    if (piece == 0) {
      std::memset(out, 0, count);
      return;
    }
    std::memcpy(out, &bytes_[linear & (kSize - 1)], piece);
    out += piece;
    count -= piece;
    linear += static_cast<std::uint32_t>(piece);
  }
}

void DosMemory::WriteBlock(std::uint32_t linear, const std::uint8_t* in, std::size_t count) {
  while (count > 0) {
    const std::size_t piece = Contiguous(linear, count);
    if (piece == 0) return;
    // A piece in the ROM is skipped but still counted, so the rest of the block lands at its
    // proper address after the wrap.
    if (!InRom(linear)) {
      std::memcpy(&bytes_[linear & (kSize - 1)], in, piece);
      NoteWritten(linear & (kSize - 1), piece);
    }
    in += piece;
    count -= piece;
    linear += static_cast<std::uint32_t>(piece);
  }
}

std::string DosMemory::String(std::uint32_t linear, std::size_t limit) const {
  std::string text;
  for (std::size_t i = 0; i < limit; ++i) {
    const std::uint8_t c = Read(linear + static_cast<std::uint32_t>(i));
    // Past the guest's limit Read gives 0, which ends the string too.
    if (c == 0) break;
    text.push_back(static_cast<char>(c));
  }
  return text;
}

void DosMemory::SetString(std::uint32_t linear, const std::string& text) {
  WriteBlock(linear, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  Write(linear + static_cast<std::uint32_t>(text.size()), 0);
}

}  // namespace corvane::dos
