#include "dos/cmos.h"

#include "platform/clock.h"

namespace corvane::dos {

namespace {
constexpr std::uint8_t kStatusA = 0x0A, kStatusB = 0x0B, kStatusC = 0x0C, kStatusD = 0x0D;
constexpr std::uint8_t kBinary = 0x04, kTwentyFourHour = 0x02;
constexpr std::uint64_t kUpdateUs = 244;  // the update cycle, flagged in status A before it
}  // namespace

Cmos::Cmos(const Clock& clock) : clock_(clock) {
  ram_[kStatusA] = 0x26;  // 32.768 kHz time base, 1024 Hz periodic rate
  ram_[kStatusB] = kTwentyFourHour;
  ram_[kStatusD] = 0x80;  // the battery is good
}

std::uint8_t Cmos::Encode(int value) const {
  if (ram_[kStatusB] & kBinary) return static_cast<std::uint8_t>(value);
  return static_cast<std::uint8_t>(((value / 10) << 4) | (value % 10));
}

std::uint8_t Cmos::Read(std::uint8_t index, std::uint8_t equipment) const {
  switch (index) {
    case 0x00:
      return Encode(clock_.Time().second);
    case 0x02:
      return Encode(clock_.Time().minute);
    case 0x04: {
      const int hour = clock_.Time().hour;
      if (ram_[kStatusB] & kTwentyFourHour) return Encode(hour);
      const int twelve = hour % 12 == 0 ? 12 : hour % 12;
      return static_cast<std::uint8_t>(Encode(twelve) | (hour >= 12 ? 0x80 : 0));
    }
    case 0x06:
      return Encode(clock_.Date().weekday + 1);  // 1 is Sunday
    case 0x07:
      return Encode(clock_.Date().day);
    case 0x08:
      return Encode(clock_.Date().month);
    case 0x09:
      return Encode(clock_.Date().year % 100);
    case 0x32:
      return Encode(clock_.Date().year / 100);
    case kStatusA: {
      const bool updating = clock_.NowUs() % 1000000 >= 1000000 - kUpdateUs;
      return static_cast<std::uint8_t>((ram_[kStatusA] & 0x7F) | (updating ? 0x80 : 0));
    }
    case 0x10:  // no floppy drives
    case 0x12:  // no hard disks
    case 0x17:  // no memory above 1 MiB
    case 0x18:
    case 0x30:
    case 0x31:
      return 0;
    case 0x14:
      return equipment;
    case 0x15:  // 640 KiB of base memory
      return 0x80;
    case 0x16:
      return 0x02;
    case 0x2E:
    case 0x2F: {
      int sum = 0;
      for (int i = 0x10; i <= 0x2D; ++i) sum += Read(static_cast<std::uint8_t>(i), equipment);
      return static_cast<std::uint8_t>(index == 0x2E ? sum >> 8 : sum);
    }
    default:
      return ram_[index];
  }
}

std::uint8_t Cmos::In(std::uint16_t port, std::uint8_t equipment) {
  if (port == 0x70) return 0xFF;  // the index register reads nothing
  const std::uint8_t value = Read(index_, equipment);
  if (index_ == kStatusC) ram_[kStatusC] = 0;  // reading C clears its flags
  return value;
}

void Cmos::Out(std::uint16_t port, std::uint8_t value) {
  if (port == 0x70) {
    index_ = value & 0x7F;  // bit 7 masks the NMI, which nothing raises here
    return;
  }
  switch (index_) {
    case 0x00:
    case 0x02:
    case 0x04:
    case 0x06:
    case 0x07:
    case 0x08:
    case 0x09:
    case 0x32:
    case kStatusC:
    case kStatusD:
      return;  // the clock is the host's; C and D are read only
    case kStatusA:
      ram_[kStatusA] = value & 0x7F;
      return;
    default:
      ram_[index_] = value;
  }
}

}  // namespace corvane::dos
