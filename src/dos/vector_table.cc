/*
 * Compares the guest's table with the machine's vectors entry by entry and copies across where
 * they differ. Both directions rest on base_, which holds for each number what Install found or
 * the last native or empty vector set since, and so says what a stub in the table stands for.
 * Install comes first, FromGuest and ToGuest then go before and after native code, and Uninstall
 * ends the run.
 */
#include "dos/vector_table.h"

namespace corvane::dos {

std::uint32_t VectorTable::Entry(std::uint8_t number) const {
  const auto offset = static_cast<std::uint16_t>(number * 4);
  return (static_cast<std::uint32_t>(memory_.Word(0, static_cast<std::uint16_t>(offset + 2)))
          << 16) |
         memory_.Word(0, offset);
}

void VectorTable::SetEntry(std::uint8_t number, std::uint32_t far_pointer) {
  const auto offset = static_cast<std::uint16_t>(number * 4);
  memory_.SetWord(0, offset, static_cast<std::uint16_t>(far_pointer));
  memory_.SetWord(0, static_cast<std::uint16_t>(offset + 2),
                  static_cast<std::uint16_t>(far_pointer >> 16));
}

std::uint32_t VectorTable::Shown(std::uint8_t number, const InterruptVector& vector) const {
  if (!vector.native() && vector.far)
    return (static_cast<std::uint32_t>(vector.segment) << 16) | vector.offset;
  return Stub(number);
}

InterruptVector VectorTable::Seen(std::uint8_t number) const {
  const std::uint32_t entry = Entry(number);
  // A program that puts back the stub address it saved, F000:0084 for 21h, gets the native vector
  // again and not a far pointer into the ROM.
  if (entry == Shown(number, base_[number])) return base_[number];
  return InterruptVector::Far(static_cast<std::uint16_t>(entry >> 16),
                              static_cast<std::uint16_t>(entry));
}

void VectorTable::Install() {
  std::uint8_t* rom = memory_.At(kRomStart);
  for (int n = 0; n < 256; ++n) {
    rom[n * 4] = 0xCD;
    rom[n * 4 + 1] = kTrapInterrupt;
    rom[n * 4 + 2] = static_cast<std::uint8_t>(n);
    rom[n * 4 + 3] = 0xCF;
  }
  rom[kBreakReturnOffset] = 0xCD;
  rom[kBreakReturnOffset + 1] = kBreakReturnInterrupt;
  rom[kBreakReturnOffset + 2] = 0xCF;
  for (int n = 0; n < 256; ++n) {
    const auto number = static_cast<std::uint8_t>(n);
    base_[number] = vectors_.Get(number);
    SetEntry(number, Shown(number, base_[number]));
  }
}

void VectorTable::Uninstall() {
  // Brings late native changes into base_ before it is written back; far pointers the program set
  // never enter base_, so they end here.
  ToGuest();
  for (int n = 0; n < 256; ++n) vectors_.Set(static_cast<std::uint8_t>(n), base_[n]);
}

void VectorTable::FromGuest() {
  for (int n = 0; n < 256; ++n) {
    const auto number = static_cast<std::uint8_t>(n);
    const InterruptVector seen = Seen(number);
    if (!(vectors_.Get(number) == seen)) vectors_.Set(number, seen);
  }
}

void VectorTable::ToGuest() {
  for (int n = 0; n < 256; ++n) {
    const auto number = static_cast<std::uint8_t>(n);
    const InterruptVector now = vectors_.Get(number);
    if (now == Seen(number)) continue;
    // A far pointer leaves base_ alone, so the stub still leads to the native vector behind it.
    if (now.native() || !now.far) base_[number] = now;
    SetEntry(number, Shown(number, now));
  }
}

}  // namespace corvane::dos
