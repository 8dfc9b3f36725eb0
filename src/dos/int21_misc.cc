// INT 21h: DTA, vectors, date and time (setting them changes nothing on the host), version,
// Ctrl-Break and verify flags, switch character, country information, extended error, code
// page and file locks.
#include <algorithm>
#include <cstring>

#include "dos/dos_tables.h"
#include "dos/services.h"
#include "platform/cp437.h"

namespace corvane::dos {

namespace {

void SetDta(Pc& pc, Registers& r) {  // 1Ah
  pc.dta = (static_cast<std::uint32_t>(r.ds) << 16) | r.dx;
}

void GetDta(Pc& pc, Registers& r) {  // 2Fh
  r.es = static_cast<std::uint16_t>(pc.dta >> 16);
  r.bx = static_cast<std::uint16_t>(pc.dta);
}

void SetVector(Pc& pc, Registers& r) {  // 25h
  pc.vectors.SetEntry(r.al(), (static_cast<std::uint32_t>(r.ds) << 16) | r.dx);
}

void GetVector(Pc& pc, Registers& r) {  // 35h
  const std::uint32_t entry = pc.vectors.Entry(r.al());
  r.es = static_cast<std::uint16_t>(entry >> 16);
  r.bx = static_cast<std::uint16_t>(entry);
}

void GetDate(Pc& pc, Registers& r) {  // 2Ah
  const DosDate date = pc.machine.clock.Date();
  r.cx = static_cast<std::uint16_t>(date.year);
  r.set_dh(static_cast<std::uint8_t>(date.month));
  r.set_dl(static_cast<std::uint8_t>(date.day));
  r.set_al(static_cast<std::uint8_t>(date.weekday));
}

void SetDate(Pc&, Registers& r) {  // 2Bh
  const bool valid =
      r.cx >= 1980 && r.cx <= 2099 && r.dh() >= 1 && r.dh() <= 12 && r.dl() >= 1 && r.dl() <= 31;
  r.set_al(valid ? 0x00 : 0xFF);
}

void GetTime(Pc& pc, Registers& r) {  // 2Ch
  const DosTime time = pc.machine.clock.Time();
  r.set_ch(static_cast<std::uint8_t>(time.hour));
  r.set_cl(static_cast<std::uint8_t>(time.minute));
  r.set_dh(static_cast<std::uint8_t>(time.second));
  r.set_dl(static_cast<std::uint8_t>(time.hundredths));
}

void SetTime(Pc&, Registers& r) {  // 2Dh
  const bool valid = r.ch() < 24 && r.cl() < 60 && r.dh() < 60 && r.dl() < 100;
  r.set_al(valid ? 0x00 : 0xFF);
}

void SetVerify(Pc& pc, Registers& r) { pc.verify = r.al() != 0; }  // 2Eh

void Version(Pc&, Registers& r) {        // 30h: DOS 5.00; BH the maker's number (FFh), or with AL=1
  r.bx = r.al() == 1 ? 0x0000 : 0xFF00;  // the flags (DOS not in ROM, not high)
  r.ax = 0x0005;
  r.cx = 0;
}

void BreakFlag(Pc& pc, Registers& r) {  // 33h
  switch (r.al()) {
    case 0x00:
      r.set_dl(pc.break_checking ? 1 : 0);
      break;
    case 0x01:
      pc.break_checking = (r.dl() & 1) != 0;
      break;
    case 0x02: {
      const bool old = pc.break_checking;
      pc.break_checking = (r.dl() & 1) != 0;
      r.set_dl(old ? 1 : 0);
      break;
    }
    case 0x05:
      r.set_dl(3);
      break;  // started from C:
    case 0x06:
      r.bx = 0x0005;
      r.dx = 0;
      break;
    default:
      r.set_al(0xFF);
      break;
  }
}

void SwitchCharacter(Pc&, Registers& r) {  // 37h
  if (r.al() == 0x00) {
    r.set_al(0);
    r.set_dl('/');
  } else {
    r.set_al(0);
  }
}

// The country information of the United States, as 38h gives it.
constexpr std::uint8_t kUsCountryInfo[34] = {
    0,    0,                    // date format: month day year
    '$',  0,    0,    0,    0,  // currency
    ',',  0,                    // thousands
    '.',  0,                    // decimal
    '-',  0,                    // date
    ':',  0,                    // time
    0,                          // currency format
    2,                          // digits after the decimal point
    0,                          // 12-hour clock
    0x30, 0x04, 0x00, 0xF0,     // case map routine: F000:0430
    ',',  0,                    // data-list separator
};
static_assert(kCaseMapOffset == 0x0430);

void CountryInfo(Pc& pc, Registers& r) {   // 38h: the United States
  if (r.dx == 0xFFFF) return r.Succeed();  // setting the country is accepted and ignored
  pc.memory.WriteBlock(GuestMemory::Linear(r.ds, r.dx), kUsCountryInfo, sizeof kUsCountryInfo);
  r.ax = 1;
  r.bx = 1;
  r.Succeed();
}

void InDosFlag(Pc&, Registers& r) {  // 34h: never set while a program runs; the critical
  r.es = kDosDataSegment;            // error flag is the byte before it
  r.bx = kInDosOffset;
}

void ListOfLists(Pc&, Registers& r) {  // 52h
  r.es = kDosDataSegment;
  r.bx = kListOfListsOffset;
}

// 65h: extended country information, the tables of code page 437 and capitalisation.
void ExtendedCountryInfo(Pc& pc, Registers& r) {
  auto table = [&](std::uint8_t id, std::uint16_t offset) {
    if (r.cx < 5) return pc.Fail(r, dos::kInvalidFunction);
    const std::uint8_t entry[5] = {
        id, static_cast<std::uint8_t>(offset), static_cast<std::uint8_t>(offset >> 8),
        static_cast<std::uint8_t>(kRomSegment), static_cast<std::uint8_t>(kRomSegment >> 8)};
    pc.memory.WriteBlock(GuestMemory::Linear(r.es, r.di), entry, sizeof entry);
    r.cx = 5;
    r.Succeed();
  };
  const std::uint32_t text = GuestMemory::Linear(r.ds, r.dx);
  switch (r.al()) {
    case 0x01: {
      if (r.cx < 5) return pc.Fail(r, dos::kInvalidFunction);
      std::uint8_t info[41] = {1, 38, 0, 1, 0, 0xB5, 0x01};  // country 1, code page 437
      std::memcpy(info + 7, kUsCountryInfo, sizeof kUsCountryInfo);
      const std::uint16_t size = std::min<std::uint16_t>(r.cx, sizeof info);
      pc.memory.WriteBlock(GuestMemory::Linear(r.es, r.di), info, size);
      r.cx = size;
      return r.Succeed();
    }
    case 0x02:
      return table(0x02, kUpperTableOffset);
    case 0x04:
      return table(0x04, kUpperTableOffset);
    case 0x05:
      return table(0x05, kNameCharsOffset);
    case 0x06:
      return table(0x06, kCollateTableOffset);
    case 0x07:
      return table(0x07, kDbcsTableOffset);
    case 0x20:
      r.set_dl(UpperCaseChar(r.dl()));
      return r.Succeed();
    case 0x21:
    case 0xA1:
      for (std::uint16_t i = 0; i < r.cx; ++i)
        pc.memory.Write(text + i, UpperCaseChar(pc.memory.Read(text + i)));
      return r.Succeed();
    case 0x22:
    case 0xA2:
      for (std::uint32_t i = 0; i < 0x10000; ++i) {
        const std::uint8_t ch = pc.memory.Read(text + i);
        if (ch == 0) break;
        pc.memory.Write(text + i, UpperCaseChar(ch));
      }
      return r.Succeed();
    case 0x23: {
      const std::uint8_t ch = UpperCaseChar(r.dl());
      r.ax = ch == 'Y' ? 1 : ch == 'N' ? 0 : 2;
      return r.Succeed();
    }
    default:
      pc.unserved = true;
      return pc.Fail(r, dos::kInvalidFunction);
  }
}

void GetVerify(Pc& pc, Registers& r) { r.set_al(pc.verify ? 1 : 0); }  // 54h

void ExtendedError(Pc& pc, Registers& r) {  // 59h
  r.ax = pc.last_error.code;
  r.set_bh(pc.last_error.error_class);
  r.set_bl(pc.last_error.action);
  r.set_ch(pc.last_error.locus);
}

void Lock(Pc&, Registers& r) { r.Succeed(); }  // 5Ch: nobody else shares the files

void CodePage(Pc& pc, Registers& r) {  // 66h
  if (r.al() == 0x01) {
    r.bx = r.dx = 437;
    return r.Succeed();
  }
  if (r.al() == 0x02) return r.Succeed();
  pc.Fail(r, dos::kInvalidFunction);
}

constexpr ServiceEntry kFunctions[] = {
    {0x1A, &SetDta},
    {0x25, &SetVector},
    {0x2A, &GetDate},
    {0x2B, &SetDate},
    {0x2C, &GetTime},
    {0x2D, &SetTime},
    {0x2E, &SetVerify},
    {0x2F, &GetDta},
    {0x30, &Version},
    {0x33, &BreakFlag},
    {0x35, &GetVector},
    {0x37, &SwitchCharacter},
    {0x38, &CountryInfo},
    {0x54, &GetVerify},
    {0x59, &ExtendedError},
    {0x5C, &Lock},
    {0x34, &InDosFlag},
    {0x52, &ListOfLists},
    {0x65, &ExtendedCountryInfo},
    {0x66, &CodePage},
};

}  // namespace

std::span<const ServiceEntry> MiscFunctions() { return kFunctions; }

}  // namespace corvane::dos
