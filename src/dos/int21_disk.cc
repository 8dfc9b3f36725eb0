// INT 21h drives and directories: reset, select and get drive, free space, make, remove and
// change directory, current directory.
#include <algorithm>
#include <string>
#include <vector>

#include "dos/loader.h"
#include "dos/services.h"
#include "platform/cp437.h"

namespace corvane::dos {

namespace {

constexpr std::uint8_t kLastDrive = 26;

std::string PathAt(Pc& pc, std::uint16_t segment, std::uint16_t offset) {
  return pc.memory.String(GuestMemory::Linear(segment, offset), 128);
}

// The drive letter of DL as 0 = current, 1 = A:, ...; 0 when there is none.
char DriveOf(Pc& pc, std::uint8_t number) {
  if (number == 0) return pc.machine.files.current_drive();
  if (number > kLastDrive) return 0;
  const char letter = static_cast<char>('A' + number - 1);
  return pc.machine.files.DriveExists(letter) ? letter : 0;
}

void ResetDisk(Pc&, Registers&) {}  // 0Dh: nothing is buffered

void SelectDrive(Pc& pc, Registers& r) {  // 0Eh
  // DL 2 selects C:. A DL of 26 or more leaves the current drive alone, and AL gets the drive
  // count either way.
  if (r.dl() < kLastDrive) pc.machine.files.SetCurrentDrive(static_cast<char>('A' + r.dl()));
  r.set_al(kLastDrive);
}

void CurrentDrive(Pc& pc, Registers& r) {  // 19h
  r.set_al(static_cast<std::uint8_t>(pc.machine.files.current_drive() - 'A'));
}

void FreeSpace(Pc& pc, Registers& r) {  // 36h
  const char letter = DriveOf(pc, r.dl());
  std::uint64_t free_bytes = 0, total_bytes = 0;
  // DiskSpace returns nonzero on failure. 36h reports that as AX = FFFFh instead of going through
  // Fail.
  if (!letter || pc.machine.files.DiskSpace(letter, free_bytes, total_bytes)) {
    r.ax = 0xFFFF;
    return;
  }
  // 64 sectors of 512 bytes per cluster; the counts are cut to what 16 bits hold.
  constexpr std::uint64_t kCluster = 64 * 512;
  r.ax = 64;
  r.cx = 512;
  // One cluster is 32768 bytes, so 1 GiB free gives 32768 clusters. The cap of FFFEh shows larger
  // amounts as just under 2 GiB.
  r.bx = static_cast<std::uint16_t>(std::min<std::uint64_t>(free_bytes / kCluster, 0xFFFE));
  r.dx = static_cast<std::uint16_t>(std::min<std::uint64_t>(total_bytes / kCluster, 0xFFFE));
}

void MakeDirectory(Pc& pc, Registers& r) {  // 39h
  // File not found (2) is turned into path not found (3) for the program; other errors pass
  // unchanged. ChangeDirectory does the same, RemoveDirectory does not.
  if (std::uint16_t error = pc.machine.files.MakeDirectory(PathAt(pc, r.ds, r.dx)))
    return pc.Fail(r, error == dos::kFileNotFound ? dos::kPathNotFound : error);
  r.Succeed();
}

void RemoveDirectory(Pc& pc, Registers& r) {  // 3Ah
  if (std::uint16_t error = pc.machine.files.RemoveDirectory(PathAt(pc, r.ds, r.dx)))
    return pc.Fail(r, error);
  r.Succeed();
}

void ChangeDirectory(Pc& pc, Registers& r) {  // 3Bh
  if (std::uint16_t error = pc.machine.files.ChangeDirectory(PathAt(pc, r.ds, r.dx)))
    return pc.Fail(r, error == dos::kFileNotFound ? dos::kPathNotFound : error);
  r.Succeed();
}

void CurrentDirectory(Pc& pc, Registers& r) {  // 47h
  const char letter = DriveOf(pc, r.dl());
  if (!letter) return pc.Fail(r, dos::kInvalidDrive);
  // A drive without a value gives an empty string, which is how 47h names the root.
  std::string directory = pc.machine.files.CurrentDirectory(letter).value_or("");
  std::transform(directory.begin(), directory.end(), directory.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
  // 63 characters and the closing zero fill the 64-byte buffer that callers of 47h supply.
  if (directory.size() > 63) directory.resize(63);
  pc.memory.SetString(GuestMemory::Linear(r.ds, r.si), directory);
  r.ax = 0x0100;
  r.Succeed();
}

// 60h: the canonical form of a path: drive, the current directory when the path is relative,
// "." and ".." taken out, upper case.
void TrueName(Pc& pc, Registers& r) {
  const std::string path = PathAt(pc, r.ds, r.si);
  DosFiles& files = pc.machine.files;
  if (path.empty()) return pc.Fail(r, dos::kPathNotFound);
  // Checked before the path is expanded, so an unknown drive gets its own error; a path without a
  // drive letter skips this test.
  if (path.size() >= 2 && path[1] == ':' && !files.DriveExists(AsciiUpper(path[0])))
    return pc.Fail(r, dos::kInvalidDrive);
  const std::string full = FullDosPath(files, path);
  std::vector<std::string> parts;
  // Skips the drive and root, as in C:\, which full is taken to start with.
  std::size_t start = 3;
  while (start <= full.size()) {
    const std::size_t end = std::min(full.find('\\', start), full.size());
    const std::string part = full.substr(start, end - start);
    // At the root there is nothing to pop, so ".." is ignored there. For example, C:\A\.\B\..\D
    // leaves A and D, giving C:\A\D.
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    // Steps past the separator. At the last part end is full.size(), so start goes beyond it and
    // the loop ends.
    start = end + 1;
  }
  std::string canonical = full.substr(0, 3);
  // The root prefix already ends in a backslash, so one goes only before the second and later
  // parts.
  for (std::size_t i = 0; i < parts.size(); ++i) canonical += (i ? "\\" : "") + parts[i];
  // 127 characters plus the closing zero make 128 bytes.
  if (canonical.size() > 127) return pc.Fail(r, dos::kPathNotFound);
  pc.memory.SetString(GuestMemory::Linear(r.es, r.di), canonical);
  r.Succeed();
}

constexpr ServiceEntry kFunctions[] = {
    {0x0D, &ResetDisk},       {0x0E, &SelectDrive},      {0x19, &CurrentDrive},
    {0x36, &FreeSpace},       {0x39, &MakeDirectory},    {0x3A, &RemoveDirectory},
    {0x3B, &ChangeDirectory}, {0x47, &CurrentDirectory}, {0x60, &TrueName},
};

}  // namespace

std::span<const ServiceEntry> DiskFunctions() { return kFunctions; }

}  // namespace corvane::dos
