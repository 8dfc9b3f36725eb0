// INT 21h find first / find next over a directory of DosFiles. The DTA's first 21 bytes hold
// the search: the drive, the pattern in FCB form, the attributes, the next entry's index and
// the number of the searched directory in the machine's list. Host names that are no DOS 8.3
// names are not shown.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dos/loader.h"
#include "dos/services.h"

namespace corvane::dos {

namespace {

// The searches begun by find first, by number (kept in the DTA): the directory and its entries
// as find first read them, so that find next reads no directory.
struct Search {
  std::string directory;
  std::vector<DosFiles::DirectoryEntry> entries;
};
struct FindSearches final : Pc::GroupState {
  std::vector<Search> searches;
};
std::vector<Search>& Searches(Pc& pc) { return pc.group_state<FindSearches>().searches; }

// The 11-byte FCB form of a host name, or false when it is no 8.3 name.
bool FcbName(const std::string& name, std::uint8_t* out) {
  // The blank fill pads short parts, so readme.md becomes "README  MD ". A false return can leave
  // out half filled, so callers must not use it then.
  std::memset(out, ' ', 11);
  // Splitting at the first dot puts a second dot into the extension, which refuses the name. The
  // entries "." and ".." fail on their empty stem.
  const std::size_t dot = name.find('.');
  const std::string stem = name.substr(0, dot);
  const std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (stem.empty() || stem.size() > 8 || extension.size() > 3 ||
      extension.find('.') != std::string::npos)
    return false;
  // The unsigned cast lets bytes from 80h up pass where char is signed.
  auto valid = [](char c) {
    return static_cast<unsigned char>(c) > 0x20 && !std::strchr("\"*+,/:;<=>?[\\]|", c);
  };
  for (std::size_t i = 0; i < stem.size(); ++i) {
    if (!valid(stem[i])) return false;
    out[i] = static_cast<std::uint8_t>(stem[i] >= 'a' && stem[i] <= 'z' ? stem[i] - 32 : stem[i]);
  }
  for (std::size_t i = 0; i < extension.size(); ++i) {
    if (!valid(extension[i])) return false;
    out[8 + i] = static_cast<std::uint8_t>(
        extension[i] >= 'a' && extension[i] <= 'z' ? extension[i] - 32 : extension[i]);
  }
  return true;
}

bool Matches(const std::uint8_t* pattern, const std::uint8_t* name) {
  for (int i = 0; i < 11; ++i)
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  return true;
}

// The search number of a search that has ended (after a device name was found).
constexpr std::uint16_t kEnded = 0xFFFF;
// DTA byte 17: set when the searched directory is a subdirectory, whose "." and ".." come first.
constexpr std::uint8_t kSubdirectory = 0x01;

// Writes what find first/next give of a found entry into the DTA.
void Found(Pc& pc, std::uint32_t dta, const std::string& text, std::uint8_t attribute,
           std::uint16_t date, std::uint16_t time, std::uint32_t size) {
  pc.memory.Write(dta + 0x15, attribute);
  pc.memory.Write(dta + 0x16, static_cast<std::uint8_t>(time));
  pc.memory.Write(dta + 0x17, static_cast<std::uint8_t>(time >> 8));
  pc.memory.Write(dta + 0x18, static_cast<std::uint8_t>(date));
  pc.memory.Write(dta + 0x19, static_cast<std::uint8_t>(date >> 8));
  for (int i = 0; i < 4; ++i)
    pc.memory.Write(dta + 0x1A + static_cast<std::uint32_t>(i),
                    static_cast<std::uint8_t>(size >> (8 * i)));
  std::uint8_t field[13] = {};
  std::memcpy(field, text.data(), std::min<std::size_t>(text.size(), 12));
  pc.memory.WriteBlock(dta + 0x1E, field, sizeof field);
}

// Whether a DOS directory ("" the current one) is below its drive's root.
bool IsSubdirectory(Pc& pc, const std::string& directory) {
  std::string parent = directory;
  if (!parent.empty() && parent.back() != ':' && parent.back() != '\\' && parent.back() != '/')
    parent += '\\';
  parent += "..";
  const std::optional<std::string> here = pc.machine.files.HostPath(directory);
  const std::optional<std::string> up = pc.machine.files.HostPath(parent);
  return here && up && *here != *up;
}

// Fills the DTA from the entry at index onwards; false when none is left.
bool Next(Pc& pc, std::uint32_t dta) {
  std::uint8_t state[21];
  pc.memory.ReadBlock(dta, state, sizeof state);
  const std::uint16_t search = static_cast<std::uint16_t>(state[15] | (state[16] << 8));
  if (search >= Searches(pc).size()) return false;
  const std::uint8_t attributes = state[12];
  std::uint16_t index = static_cast<std::uint16_t>(state[13] | (state[14] << 8));
  const std::string& directory = Searches(pc)[search].directory;
  const std::vector<DosFiles::DirectoryEntry>& entries = Searches(pc)[search].entries;
  // In a subdirectory, "." and ".." (the directory and its parent) come first, as DOS keeps
  // them as the first two entries there.
  const std::size_t dots = (state[17] & kSubdirectory) ? 2 : 0;
  for (; index < entries.size() + dots; ++index) {
    std::uint8_t name[11];
    std::memset(name, ' ', sizeof name);
    DosFiles::FileInfo info;
    if (index < dots) {
      name[0] = '.';
      if (index == 1) name[1] = '.';
      info.directory = true;
      info.attributes = DosFiles::kDirectoryBit;
      DosFiles::FileInfo real;
      if (pc.machine.files.Stat(directory, real) == 0) info.mtime = real.mtime;
    } else {
      const DosFiles::DirectoryEntry& entry = entries[index - dots];
      if (!FcbName(entry.name, name)) continue;
      info = entry.info;
      if (!info.directory && !info.regular) continue;  // no devices, FIFOs or sockets
      if (!Matches(state + 1, name)) continue;
      std::string path = directory;
      if (!path.empty() && path.back() != ':' && path.back() != '\\' && path.back() != '/')
        path += '\\';
      pc.machine.files.Stat(path + entry.name, info);
    }
    if (!Matches(state + 1, name)) continue;
    if (info.directory && !(attributes & DosFiles::kDirectoryBit)) continue;
    // Hidden and system entries only when the search asks for them.
    if (info.attributes & ~attributes & (DosFiles::kHidden | DosFiles::kSystem)) continue;
    const std::uint16_t next = static_cast<std::uint16_t>(index + 1);
    pc.memory.Write(dta + 13, static_cast<std::uint8_t>(next));
    pc.memory.Write(dta + 14, static_cast<std::uint8_t>(next >> 8));
    std::string text;
    for (int i = 0; i < 8 && name[i] != ' '; ++i) text.push_back(static_cast<char>(name[i]));
    if (name[8] != ' ') {
      text.push_back('.');
      for (int i = 8; i < 11 && name[i] != ' '; ++i) text.push_back(static_cast<char>(name[i]));
    }
    std::uint16_t date = 0, time = 0;
    DosDateTime(info.mtime, date, time);
    Found(pc, dta, text, info.attributes, date, time, info.directory ? 0 : info.size);
    return true;
  }
  return false;
}

void FindFirst(Pc& pc, Registers& r) {  // 4Eh
  const std::string path = pc.memory.String(GuestMemory::Linear(r.ds, r.dx), 128);
  const std::size_t cut = path.find_last_of("\\/:");
  std::string directory = cut == std::string::npos ? "" : path.substr(0, cut + 1);
  const std::string pattern = cut == std::string::npos ? path : path.substr(cut + 1);
  if (directory.size() > 1 && (directory.back() == '\\' || directory.back() == '/') &&
      directory[directory.size() - 2] != ':')
    directory.pop_back();
  if (r.cx == 0x08) return pc.Fail(r, kNoMoreFiles);  // no volume labels
  const std::uint32_t dta = pc.dta_linear();
  if (DeviceNamed(path) != DeviceKind::kFree && pattern.find_first_of("*?") == std::string::npos) {
    // A device is found in every directory that exists, as a name without an extension.
    if (std::uint16_t error = DeviceDirectoryError(pc, path)) return pc.Fail(r, error);
    std::uint8_t state[21] = {};
    state[15] = static_cast<std::uint8_t>(kEnded);  // find next finds nothing more
    state[16] = static_cast<std::uint8_t>(kEnded >> 8);
    pc.memory.WriteBlock(dta, state, sizeof state);
    const DosDate today = pc.machine.clock.Date();
    const DosTime now = pc.machine.clock.Time();
    Found(pc, dta, DeviceName(path), 0x40,
          static_cast<std::uint16_t>(((today.year - 1980) << 9) | (today.month << 5) | today.day),
          static_cast<std::uint16_t>((now.hour << 11) | (now.minute << 5) | (now.second / 2)), 0);
    r.ax = 0;
    return r.Succeed();
  }
  std::vector<DosFiles::DirectoryEntry> entries;
  // The attributes are read only for the entries whose names match (in Next).
  if (pc.machine.files.List(directory, entries, false)) return pc.Fail(r, dos::kPathNotFound);
  std::uint8_t state[21] = {};
  std::size_t used = 0;
  ParseFileName(reinterpret_cast<const std::uint8_t*>(pattern.data()), pattern.size(), 0, state,
                pc.machine.files, used);
  state[0] = static_cast<std::uint8_t>(pc.machine.files.current_drive() - 'A' + 1);
  state[12] = static_cast<std::uint8_t>(r.cx);
  std::size_t search = 0;
  while (search < Searches(pc).size() && Searches(pc)[search].directory != directory) ++search;
  if (search == Searches(pc).size()) Searches(pc).push_back(Search{directory, {}});
  Searches(pc)[search].entries = std::move(entries);
  state[15] = static_cast<std::uint8_t>(search);
  state[16] = static_cast<std::uint8_t>(search >> 8);
  if (IsSubdirectory(pc, directory)) state[17] = kSubdirectory;
  pc.memory.WriteBlock(dta, state, sizeof state);
  if (!Next(pc, dta)) return pc.Fail(r, kNoMoreFiles);
  r.ax = 0;
  r.Succeed();
}

void FindNext(Pc& pc, Registers& r) {  // 4Fh
  if (!Next(pc, pc.dta_linear())) return pc.Fail(r, kNoMoreFiles);
  r.ax = 0;
  r.Succeed();
}

constexpr ServiceEntry kFunctions[] = {{0x4E, &FindFirst}, {0x4F, &FindNext}};

}  // namespace

std::span<const ServiceEntry> FindFunctions() { return kFunctions; }

}  // namespace corvane::dos
