// INT 21h FCB functions of DOS 1 lineage, which older compilers still use: open, close,
// search, delete, sequential and random records, create, rename, size, the random record,
// random blocks, and the parsing of a file name into an FCB (29h). An extended FCB (FFh, five
// reserved bytes, the attribute) is taken as well. An open FCB keeps its DosFiles handle in its
// reserved bytes, checked against the files this program opened through FCBs; those are closed
// when the program ends. Only the fields DOS defines are written, so a program's short FCB
// is never written past its random record.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dos/loader.h"
#include "dos/services.h"

namespace corvane::dos {

namespace {

// The FCB search in progress.
struct FcbSearch {
  std::vector<std::string> names;  // 11-byte FCB names
  std::size_t index = 0;
  char drive = 'C';
  bool extended = false;
  std::uint8_t attribute = 0;
};
// Files opened through FCBs, (PSP, DosFiles handle), and the search.
struct FcbFiles final : Pc::GroupState {
  std::vector<std::pair<std::uint16_t, std::uint16_t>> files;
  FcbSearch search;
};
FcbFiles& FcbState(Pc& pc) { return pc.group_state<FcbFiles>(); }

// Maps record-based control blocks in guest memory onto DosFiles handles. A handler given an FCB
// at DS:DX wraps it in an Fcb, which steps over an extended header so that field offsets stay the
// same. Opened lists the program and handle in pc.fcb_files and marks the FCB; later transfers and
// Close go through HandleOf, which wants both. Transfers run StartRecords to cut the count and
// seek, then move data between file and DTA, after which the handler updates the position fields.
// Search state sits in pc.fcb_search, so SearchNext continues whatever SearchFirst last left
// there.
constexpr std::uint8_t kFailed = 0xFF;
constexpr std::uint8_t kMarker = 0xC7;  // at 1Ah: the FCB is open on this machine

// An FCB in guest memory.
struct Fcb {
  // The fields are not cached: the accessors go to guest memory on each call, so a value just set
  // is what the next getter sees.
  Pc& pc;
  std::uint32_t at = 0;      // the normal FCB (after an extended header)
  std::uint32_t header = 0;  // where the caller's FCB starts
  bool extended = false;
  std::uint8_t attribute = 0;

  Fcb(Pc& p, std::uint16_t segment, std::uint16_t offset) : pc(p) {
    header = GuestMemory::Linear(segment, offset);
    at = header;
    // FFh in the first byte marks an extended FCB. With header at 12340h the attribute is at
    // 12346h and the normal FCB starts at 12347h, so offset 1 is the name in both forms.
    if (pc.memory.Read(header) == 0xFF) {
      extended = true;
      attribute = pc.memory.Read(header + 6);
      at = header + 7;
    }
  }
  std::uint8_t Byte(std::uint32_t offset) const { return pc.memory.Read(at + offset); }
  // Words are stored low byte first and put together bytewise, so bytes 34h 12h give 1234h.
  std::uint16_t Word(std::uint32_t offset) const {
    return static_cast<std::uint16_t>(Byte(offset) | (Byte(offset + 1) << 8));
  }
  std::uint32_t Dword(std::uint32_t offset) const {
    return Word(offset) | (static_cast<std::uint32_t>(Word(offset + 2)) << 16);
  }
  void SetByte(std::uint32_t offset, std::uint8_t v) { pc.memory.Write(at + offset, v); }
  void SetWord(std::uint32_t offset, std::uint16_t v) {
    SetByte(offset, static_cast<std::uint8_t>(v));
    SetByte(offset + 1, static_cast<std::uint8_t>(v >> 8));
  }
  void SetDword(std::uint32_t offset, std::uint32_t v) {
    SetWord(offset, static_cast<std::uint16_t>(v));
    SetWord(offset + 2, static_cast<std::uint16_t>(v >> 16));
  }
  // A record size of zero counts as 128, which also keeps the divisions by it in the transfer code
  // from dividing by zero.
  std::uint16_t record_size() const { return Word(0x0E) == 0 ? 128 : Word(0x0E); }
  // The record number of the current block and record.
  std::uint32_t current() const { return Word(0x0C) * 128u + Byte(0x20); }
  void set_current(std::uint32_t record) {
    SetWord(0x0C, static_cast<std::uint16_t>(record / 128));
    SetByte(0x20, static_cast<std::uint8_t>(record % 128));
  }
  // The random record: four bytes for records under 64 bytes, three otherwise.
  std::uint32_t random() const {
    // With larger records the byte at 24h is not part of the number and may hold anything, so it
    // is masked off.
    return record_size() < 64 ? Dword(0x21) : Dword(0x21) & 0x00FFFFFFu;
  }
  void set_random(std::uint32_t record) {
    SetWord(0x21, static_cast<std::uint16_t>(record));
    SetByte(0x23, static_cast<std::uint8_t>(record >> 16));
    // The fourth byte is written just for the small record sizes; otherwise it may lie beyond the
    // end of the program's FCB.
    if (record_size() < 64) SetByte(0x24, static_cast<std::uint8_t>(record >> 24));
  }
  // The drive letter, and the name in FCB form.
  char drive() const {
    const std::uint8_t d = Byte(0);
    // Drive 0 means the current drive, looked up at the time of the call; 1 is A, 3 is C.
    return d == 0 ? pc.machine.files.current_drive() : static_cast<char>('A' + d - 1);
  }
  // Copies the 11 blank-padded bytes, raising ASCII letters to upper case. The offset lets Rename
  // fetch its second name from 11h in the same way.
  void Name(std::uint8_t* out, std::uint32_t offset = 1) const {
    for (std::uint32_t i = 0; i < 11; ++i) {
      std::uint8_t c = Byte(offset + i);
      out[i] = c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 32) : c;
    }
  }
  std::string Path(std::uint32_t offset = 1) const {
    std::uint8_t name[11];
    Name(name, offset);
    return FcbPath(drive(), name);
  }
  // Turns the padded form into a path on the drive: "README  TXT" on C becomes "C:README.TXT". A
  // blank ends the stem or the extension, and a blank first extension byte leaves out the dot. No
  // directory is put in.
  static std::string FcbPath(char drive, const std::uint8_t* name) {
    std::string path(1, drive);
    path += ':';
    for (int i = 0; i < 8 && name[i] != ' '; ++i) path.push_back(static_cast<char>(name[i]));
    if (name[8] != ' ') {
      path.push_back('.');
      for (int i = 8; i < 11 && name[i] != ' '; ++i) path.push_back(static_cast<char>(name[i]));
    }
    return path;
  }
};

bool IsOpenHere(Pc& pc, std::uint16_t handle) {
  return std::find(FcbState(pc).files.begin(), FcbState(pc).files.end(),
                   std::make_pair(pc.psp, handle)) != FcbState(pc).files.end();
}

// The DosFiles handle of an open FCB, or false.
bool HandleOf(Fcb& fcb, std::uint16_t& handle) {
  // The marker alone is not enough, since these bytes are in guest memory and the program can copy
  // or change them. The handle must also be in pc.fcb_files for the running program.
  if (fcb.Byte(0x1A) != kMarker) return false;
  handle = fcb.Word(0x18);
  return IsOpenHere(fcb.pc, handle);
}

void Opened(Fcb& fcb, std::uint16_t handle) {
  Pc& pc = fcb.pc;
  FcbState(pc).files.emplace_back(pc.psp, handle);
  if (fcb.Byte(0) == 0)
    fcb.SetByte(0, static_cast<std::uint8_t>(pc.machine.files.current_drive() - 'A' + 1));
  fcb.SetWord(0x0C, 0);
  fcb.SetWord(0x0E, 128);
  std::uint32_t size = 0;
  pc.machine.files.FileSize(handle, size);
  fcb.SetDword(0x10, size);
  std::int64_t mtime = 0;
  std::uint16_t date = 0, time = 0;
  if (pc.machine.files.FileTime(handle, mtime) == 0) DosDateTime(mtime, date, time);
  fcb.SetWord(0x14, date);
  fcb.SetWord(0x16, time);
  fcb.SetWord(0x18, handle);
  fcb.SetByte(0x1A, kMarker);
}

void Open(Pc& pc, Registers& r) {  // 0Fh
  Fcb fcb(pc, r.ds, r.dx);
  const std::string path = fcb.Path();
  std::uint16_t handle = 0;
  // The calls return nonzero on failure, so the read-only attempt runs after read-write was
  // refused, and FFh is returned when both fail.
  if (pc.machine.files.Open(path, OpenMode::kReadWrite, handle) &&
      pc.machine.files.Open(path, OpenMode::kRead, handle))
    return r.set_al(kFailed);
  Opened(fcb, handle);
  r.set_al(0);
}

void Create(Pc& pc, Registers& r) {  // 16h
  Fcb fcb(pc, r.ds, r.dx);
  std::uint16_t handle = 0;
  if (pc.machine.files.Create(fcb.Path(), handle)) return r.set_al(kFailed);
  Opened(fcb, handle);
  r.set_al(0);
}

void Close(Pc& pc, Registers& r) {  // 10h
  Fcb fcb(pc, r.ds, r.dx);
  std::uint16_t handle = 0;
  if (!HandleOf(fcb, handle)) return r.set_al(kFailed);
  std::erase(FcbState(pc).files, std::make_pair(pc.psp, handle));
  fcb.SetByte(0x1A, 0);
  r.set_al(pc.machine.files.Close(handle) ? kFailed : 0);
}

// The directory entries that match an FCB's name (wildcards '?').
std::vector<std::string> Matches(Pc& pc, const Fcb& fcb, std::uint32_t name_offset = 1,
                                 bool directories = false) {
  // Both sides are brought to the 11-byte upper-case form, which makes the comparison a plain byte
  // by byte one.
  std::uint8_t pattern[11];
  fcb.Name(pattern, name_offset);
  std::vector<DosFiles::DirectoryEntry> entries;
  std::vector<std::string> names;
  // A drive that cannot be listed gives an empty list, which the callers report as FFh, the same
  // as no match.
  if (pc.machine.files.List(std::string(1, fcb.drive()) + ":", entries)) return names;
  for (const auto& entry : entries) {
    if (entry.info.directory && !directories) continue;
    std::uint8_t name[11];
    std::memset(name, ' ', 11);
    const std::size_t dot = entry.name.find('.');
    const std::string stem = entry.name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : entry.name.substr(dot + 1);
    // Names that do not fit eight plus three characters cannot be put in an FCB and are passed
    // over. "A.B.C" splits into "A" and "B.C", and the second dot rules it out.
    if (stem.empty() || stem.size() > 8 || ext.size() > 3 || ext.find('.') != std::string::npos)
      continue;
    auto up = [](char c) { return static_cast<std::uint8_t>(c >= 'a' && c <= 'z' ? c - 32 : c); };
    for (std::size_t i = 0; i < stem.size(); ++i) name[i] = up(stem[i]);
    for (std::size_t i = 0; i < ext.size(); ++i) name[8 + i] = up(ext[i]);
    bool match = true;
    for (int i = 0; i < 11 && match; ++i) match = pattern[i] == '?' || pattern[i] == name[i];
    // The result is the padded 11-byte name, not the name as listed; callers rely on exactly 11
    // bytes when they pass data() to FcbPath.
    if (match) names.push_back(std::string(reinterpret_cast<char*>(name), 11));
  }
  return names;
}

// Writes the found entry into the DTA as an unopened FCB (extended when the search was).
bool SearchStep(Pc& pc, Registers& r) {
  FcbSearch& search = FcbState(pc).search;
  if (search.index >= search.names.size()) return false;
  const std::string& name = search.names[search.index++];
  std::uint32_t dta = pc.dta_linear();
  if (search.extended) {
    pc.memory.Write(dta, 0xFF);
    for (std::uint32_t i = 1; i < 6; ++i) pc.memory.Write(dta + i, 0);
    pc.memory.Write(dta + 6, search.attribute);
    dta += 7;
  }
  pc.memory.Write(dta, static_cast<std::uint8_t>(search.drive - 'A' + 1));
  pc.memory.WriteBlock(dta + 1, reinterpret_cast<const std::uint8_t*>(name.data()), 11);
  DosFiles::FileInfo info;
  const std::string path =
      Fcb::FcbPath(search.drive, reinterpret_cast<const std::uint8_t*>(name.data()));
  if (pc.machine.files.Stat(path, info) == 0) {
    std::uint16_t date = 0, time = 0;
    DosDateTime(info.mtime, date, time);
    pc.memory.Write(dta + 0x0C, info.directory ? 0x10 : 0x20);
    pc.memory.Write(dta + 0x17, static_cast<std::uint8_t>(time));
    pc.memory.Write(dta + 0x18, static_cast<std::uint8_t>(time >> 8));
    pc.memory.Write(dta + 0x19, static_cast<std::uint8_t>(date));
    pc.memory.Write(dta + 0x1A, static_cast<std::uint8_t>(date >> 8));
    for (std::uint32_t i = 0; i < 4; ++i)
      pc.memory.Write(dta + 0x1D + i, static_cast<std::uint8_t>(info.size >> (8 * i)));
  }
  r.set_al(0);
  return true;
}

void SearchFirst(Pc& pc, Registers& r) {  // 11h
  Fcb fcb(pc, r.ds, r.dx);
  FcbSearch& search = FcbState(pc).search;
  search.names = Matches(pc, fcb, 1, fcb.extended && (fcb.attribute & 0x10));
  search.index = 0;
  search.drive = fcb.drive();
  search.extended = fcb.extended;
  search.attribute = fcb.attribute;
  if (!SearchStep(pc, r)) r.set_al(kFailed);
}

void SearchNext(Pc& pc, Registers& r) {  // 12h
  if (!SearchStep(pc, r)) r.set_al(kFailed);
}

void Delete(Pc& pc, Registers& r) {  // 13h
  Fcb fcb(pc, r.ds, r.dx);
  bool any = false;
  // The names are collected before the first deletion. A file that cannot be deleted does not stop
  // the rest, and one success is enough for AL = 0.
  for (const std::string& name : Matches(pc, fcb))
    any |= pc.machine.files.Delete(
               Fcb::FcbPath(fcb.drive(), reinterpret_cast<const std::uint8_t*>(name.data()))) == 0;
  r.set_al(any ? 0 : kFailed);
}

void Rename(Pc& pc, Registers& r) {  // 17h: the new name at 11h; '?' in it keeps the old letter
  Fcb fcb(pc, r.ds, r.dx);
  std::uint8_t target[11];
  fcb.Name(target, 0x11);
  bool any = false;
  for (const std::string& name : Matches(pc, fcb)) {
    std::uint8_t renamed[11];
    for (int i = 0; i < 11; ++i)
      renamed[i] = target[i] == '?' ? static_cast<std::uint8_t>(name[static_cast<std::size_t>(i)])
                                    : target[i];
    any |= pc.machine.files.Rename(
               Fcb::FcbPath(fcb.drive(), reinterpret_cast<const std::uint8_t*>(name.data())),
               Fcb::FcbPath(fcb.drive(), renamed)) == 0;
  }
  r.set_al(any ? 0 : kFailed);
}

// Reads count records from record number first into the DTA. The result: 0 all read, 1 end of
// file and nothing read, 2 the DTA's segment would overflow, 3 a partial last record (padded
// with zeros). records receives the records moved (a partial one counted).
// The start shared by reading and writing records: count cut to what fits in the DTA's segment
// (result 2 then, else 0) and the file positioned at record first. False when the seek fails.
bool StartRecords(Fcb& fcb, std::uint16_t handle, std::uint32_t first, std::uint32_t& count,
                  std::uint8_t& result) {
  Pc& pc = fcb.pc;
  const std::uint32_t size = fcb.record_size();
  // Bytes from the DTA's offset to the end of its segment, 10000h when the offset is zero.
  const std::uint32_t room = 0x10000u - static_cast<std::uint16_t>(pc.dta);
  result = 0;
  // With the DTA at offset FF00h, room is 256; four records of 128 bytes need 512, so count
  // becomes 2. A single record larger than room gives count 0. Both factors fit 16 bits, so the
  // product fits 32.
  if (count * size > room) {
    count = room / size;
    result = 2;
  }
  std::uint32_t position = 0;
  // The multiplication is done in 64 bits, so a high record number times a large record size does
  // not wrap to a wrong place in the file.
  return pc.machine.files.Seek(handle, static_cast<std::int64_t>(first) * size, 0, position) == 0;
}

// Reads the whole request in one go and derives the result from the number of bytes that came
// back.
std::uint8_t ReadRecords(Fcb& fcb, std::uint16_t handle, std::uint32_t first, std::uint32_t count,
                         std::uint32_t& records) {
  Pc& pc = fcb.pc;
  const std::uint32_t size = fcb.record_size();
  std::uint8_t result = 0;
  records = 0;
  if (!StartRecords(fcb, handle, first, count, result)) return 1;
  std::vector<std::uint8_t> data(count * size);
  std::uint32_t done = 0;
  pc.machine.files.Read(handle, data.data(), static_cast<std::uint32_t>(data.size()), done);
  // Rounded up, so a partial record counts. For three records of 128 bytes, 300 bytes give 3
  // records, zeros from 300 to 384 and result 3; 256 bytes give 2 records and result 1.
  records = (done + size - 1) / size;
  if (done < data.size()) {
    std::fill(data.begin() + done, data.begin() + records * size, 0);
    // Running into the end of the file replaces a result of 2 from StartRecords.
    result = done % size ? 3 : 1;
    if (records == 0) result = 1;
  }
  // Only the records counted are copied, so the DTA beyond them keeps what it held.
  pc.memory.WriteBlock(pc.dta_linear(), data.data(), records * size);
  return result;
}

std::uint8_t WriteRecords(Fcb& fcb, std::uint16_t handle, std::uint32_t first, std::uint32_t count,
                          std::uint32_t& records) {
  Pc& pc = fcb.pc;
  const std::uint32_t size = fcb.record_size();
  std::uint8_t result = 0;
  records = 0;
  if (!StartRecords(fcb, handle, first, count, result)) return 1;
  std::vector<std::uint8_t> data(count * size);
  pc.memory.ReadBlock(pc.dta_linear(), data.data(), data.size());
  std::uint32_t done = 0;
  // An error or a short write gives 1 and takes precedence over the 2 of a cut count.
  if (pc.machine.files.Write(handle, data.data(), static_cast<std::uint32_t>(data.size()), done) ||
      done < data.size())
    result = 1;
  // Rounded down, unlike reading: a record that was written in part is not counted, and the
  // position does not move past it.
  records = done / size;
  std::uint32_t length = 0;
  pc.machine.files.FileSize(handle, length);
  // The size field is refreshed even after a short write, since the file may have grown by part of
  // the request.
  fcb.SetDword(0x10, length);
  return result;
}

void SequentialRead(Pc& pc, Registers& r) {  // 14h
  Fcb fcb(pc, r.ds, r.dx);
  std::uint16_t handle = 0;
  if (!HandleOf(fcb, handle)) return r.set_al(1);
  std::uint32_t records = 0;
  const std::uint8_t result = ReadRecords(fcb, handle, fcb.current(), 1, records);
  // A partial last record moves the position too, so the next read reports end of file; when
  // nothing was read the position stays.
  if (records) fcb.set_current(fcb.current() + 1);
  r.set_al(result);
}

void SequentialWrite(Pc& pc, Registers& r) {  // 15h
  Fcb fcb(pc, r.ds, r.dx);
  std::uint16_t handle = 0;
  if (!HandleOf(fcb, handle)) return r.set_al(1);
  std::uint32_t records = 0;
  const std::uint8_t result = WriteRecords(fcb, handle, fcb.current(), 1, records);
  if (records) fcb.set_current(fcb.current() + 1);
  r.set_al(result);
}

void RandomRead(Pc& pc, Registers& r) {  // 21h
  Fcb fcb(pc, r.ds, r.dx);
  std::uint16_t handle = 0;
  if (!HandleOf(fcb, handle)) return r.set_al(1);
  // Block and record are set to the random record but not advanced, so a sequential read that
  // follows gets the same record again.
  fcb.set_current(fcb.random());
  std::uint32_t records = 0;
  r.set_al(ReadRecords(fcb, handle, fcb.random(), 1, records));
}

void RandomWrite(Pc& pc, Registers& r) {  // 22h
  Fcb fcb(pc, r.ds, r.dx);
  std::uint16_t handle = 0;
  if (!HandleOf(fcb, handle)) return r.set_al(1);
  fcb.set_current(fcb.random());
  std::uint32_t records = 0;
  r.set_al(WriteRecords(fcb, handle, fcb.random(), 1, records));
}

void FileSize(Pc& pc, Registers& r) {  // 23h
  Fcb fcb(pc, r.ds, r.dx);
  DosFiles::FileInfo info;
  // Works from the name, so the FCB need not be open; directories are refused.
  if (pc.machine.files.Stat(fcb.Path(), info) || info.directory) return r.set_al(kFailed);
  const std::uint32_t size = fcb.Word(0x0E) == 0 ? 128 : fcb.Word(0x0E);
  // A partial last record counts as one: 300 bytes at 128 per record give 427 / 128 = 3.
  fcb.set_random((info.size + size - 1) / size);
  r.set_al(0);
}

void SetRandomRecord(Pc& pc, Registers& r) {  // 24h
  Fcb fcb(pc, r.ds, r.dx);
  fcb.set_random(fcb.current());
}

void RandomBlockRead(Pc& pc, Registers& r) {  // 27h
  Fcb fcb(pc, r.ds, r.dx);
  std::uint16_t handle = 0;
  if (!HandleOf(fcb, handle)) return r.set_al(1);
  std::uint32_t records = 0;
  const std::uint8_t result = ReadRecords(fcb, handle, fcb.random(), r.cx, records);
  // The random record moves on by the records really transferred, and current is then set from it,
  // so the order of these two lines matters.
  fcb.set_random(fcb.random() + records);
  fcb.set_current(fcb.random());
  r.cx = static_cast<std::uint16_t>(records);
  r.set_al(result);
}

void RandomBlockWrite(Pc& pc, Registers& r) {  // 28h; CX = 0 sets the file's length
  Fcb fcb(pc, r.ds, r.dx);
  std::uint16_t handle = 0;
  if (!HandleOf(fcb, handle)) return r.set_al(1);
  std::uint32_t records = 0;
  std::uint8_t result = 0;
  if (r.cx == 0) {
    std::uint32_t position = 0, done = 0;
    pc.machine.files.Seek(handle, static_cast<std::int64_t>(fcb.random()) * fcb.record_size(), 0,
                          position);
    // A write of zero bytes at the position just sought is how the length is set; the null buffer
    // goes with the zero count. The random record is not moved here, and CX comes back as zero.
    pc.machine.files.Write(handle, nullptr, 0, done);
    std::uint32_t length = 0;
    pc.machine.files.FileSize(handle, length);
    fcb.SetDword(0x10, length);
  } else {
    result = WriteRecords(fcb, handle, fcb.random(), r.cx, records);
    fcb.set_random(fcb.random() + records);
    fcb.set_current(fcb.random());
  }
  r.cx = static_cast<std::uint16_t>(records);
  r.set_al(result);
}

void ParseName(Pc& pc, Registers& r) {  // 29h
  std::uint8_t text[128];
  const std::uint32_t at = GuestMemory::Linear(r.ds, r.si);
  pc.memory.ReadBlock(at, text, sizeof text);
  std::uint8_t fcb[12];
  const std::uint32_t target = GuestMemory::Linear(r.es, r.di);
  // The drive and name already in the FCB are read first, because the flags in AL can ask the
  // parser to leave parts of them as they are.
  pc.memory.ReadBlock(target, fcb, sizeof fcb);
  std::size_t used = 0;
  const std::uint8_t result = ParseFileName(text, sizeof text, r.al(), fcb, pc.machine.files, used);
  pc.memory.WriteBlock(target, fcb, sizeof fcb);
  // SI is left just past the text that was used, wrapping within 16 bits.
  r.si = static_cast<std::uint16_t>(r.si + used);
  r.set_al(result);
}

// Pairs the AH function number with its handler; FcbFunctions hands this table out, so a new
// handler needs a line here to be reached.
constexpr ServiceEntry kFunctions[] = {
    {0x0F, &Open},
    {0x10, &Close},
    {0x11, &SearchFirst},
    {0x12, &SearchNext},
    {0x13, &Delete},
    {0x14, &SequentialRead},
    {0x15, &SequentialWrite},
    {0x16, &Create},
    {0x17, &Rename},
    {0x21, &RandomRead},
    {0x22, &RandomWrite},
    {0x23, &FileSize},
    {0x24, &SetRandomRecord},
    {0x27, &RandomBlockRead},
    {0x28, &RandomBlockWrite},
    {0x29, &ParseName},
};

}  // namespace

void CloseFcbFiles(Pc& pc, std::uint16_t psp) {
  auto& files = FcbState(pc).files;
  for (auto it = files.begin(); it != files.end();) {
    if (it->first == psp) {
      pc.machine.files.Close(it->second);
      it = files.erase(it);
    } else {
      ++it;
    }
  }
}

std::span<const ServiceEntry> FcbFunctions() { return kFunctions; }

}  // namespace corvane::dos
