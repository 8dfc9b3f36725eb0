/*
 * Loads DOS programs and overlays from files into guest memory and works out the full paths and
 * FCB names that go with them. LoadProgram reads and checks the file and builds the environment
 * before it touches the arena, then allocates the environment and the program's block, fills the
 * PSP, and copies and relocates the image. Its caller gets the start registers in a LoadedProgram,
 * which is left unwritten when an error is returned. LoadOverlay shares the file reading and
 * header parsing but writes to a segment its caller chose, with no allocation and no PSP.
 */
#include "dos/loader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "dos/psp.h"

namespace corvane::dos {

namespace {

constexpr std::size_t kMaxEnvironment = 32768;
constexpr std::uint32_t kMaxImage = 0xA0000;

// Changes ASCII letters only; bytes from 80h up pass through as they are.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// NUL counts as a terminator through the c < 0x21 test, which is what stops the field scan at the
// end of the text.
bool IsFcbTerminator(std::uint8_t c) {
  return c < 0x21 || std::strchr(".\"/\\[]:|<>+=;,", c) != nullptr;
}

// strchr also finds the string's closing NUL, so c != 0 is needed to keep the end of the text from
// passing as a separator.
bool IsSeparator(std::uint8_t c) { return std::strchr(":.;,=+ \t", c) != nullptr && c != 0; }

// Reads the whole file. error 0 on success.
std::uint16_t ReadFile(DosFiles& files, const std::string& dos_path,
                       std::vector<std::uint8_t>& bytes) {
  std::uint16_t handle = 0;
  std::uint16_t error = files.Open(dos_path, OpenMode::kRead, handle);
  if (error) return error;
  std::uint32_t size = 0;
  error = files.FileSize(handle, size);
  // The size is checked before the buffer grows, so a file over 640 KB is refused without being
  // read.
  if (!error && size > kMaxImage) error = dos::kInsufficientMemory;
  if (!error) {
    bytes.resize(size);
    std::uint32_t done = 0;
    error = files.Read(handle, bytes.data(), size, done);
    // A short read leaves just the bytes that arrived, so later bounds checks work on real data.
    bytes.resize(done);
  }
  // Reached after a failed size query or read too, so an opened handle does not leak.
  files.Close(handle);
  return error;
}

struct ExeHeader {
  std::uint32_t image_offset = 0, image_size = 0;
  std::uint16_t relocations = 0, relocation_table = 0;
  std::uint16_t min_extra = 0, max_extra = 0;
  std::uint16_t ss = 0, sp = 0, ip = 0, cs = 0;
};

// Little-endian word; a read that would pass the end gives 0 instead of touching memory outside
// the vector.
std::uint16_t Word(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return at + 1 < bytes.size() ? static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8)) : 0;
}

bool IsExe(const std::vector<std::uint8_t>& bytes) {
  return bytes.size() >= 2 &&
         ((bytes[0] == 'M' && bytes[1] == 'Z') || (bytes[0] == 'Z' && bytes[1] == 'M'));
}

// Fills h and checks that the image and the relocation table lie inside the file, so callers can
// copy and relocate without further checks on the source. A false return may leave h partly
// filled.
bool ParseExe(const std::vector<std::uint8_t>& bytes, ExeHeader& h) {
  if (bytes.size() < 0x1C) return false;
  const std::uint16_t last = Word(bytes, 2), pages = Word(bytes, 4);
  h.relocations = Word(bytes, 6);
  h.image_offset = Word(bytes, 8) * 16u;
  h.min_extra = Word(bytes, 0x0A);
  h.max_extra = Word(bytes, 0x0C);
  h.ss = Word(bytes, 0x0E);
  h.sp = Word(bytes, 0x10);
  h.ip = Word(bytes, 0x14);
  h.cs = Word(bytes, 0x16);
  h.relocation_table = Word(bytes, 0x18);
  if (pages == 0 || last > 512) return false;
  // The last page counts just its used bytes, and 0 means it is full: 3 pages with last = 100 give
  // 1536 - 412 = 1124 bytes. Data after that size, such as appended overlays, is not part of the
  // image.
  std::uint32_t file_size = pages * 512u - (last ? 512u - last : 0u);
  // A truncated file may claim more than it holds; the image then ends where the file does.
  file_size = std::min<std::uint32_t>(file_size, static_cast<std::uint32_t>(bytes.size()));
  if (h.image_offset > file_size) return false;
  h.image_size = file_size - h.image_offset;
  return h.relocation_table + h.relocations * 4u <= bytes.size();
}

// The environment block for a program: the variables copied from source, then 0001h and the
// full path. Empty when the variables are not ended within the limit.
std::vector<std::uint8_t> BuildEnvironment(const DosMemory& memory, std::uint16_t source,
                                           const std::string& full_path) {
  std::vector<std::uint8_t> block;
  const std::uint32_t base = source * 16u;
  if (source != 0) {
    for (std::size_t i = 0;; ++i) {
      if (i >= kMaxEnvironment) return {};
      const std::uint8_t c = memory.Read(base + static_cast<std::uint32_t>(i));
      block.push_back(c);
      // Two NULs in a row end the variables; a NUL as the very first byte means there are none.
      if (c == 0 && (i == 0 || block[i - 1] == 0)) break;
    }
    if (block.size() == 1) block.push_back(0);  // no variables: two NULs all the same
  } else {
    block = {0, 0};
  }
  block.push_back(1);
  block.push_back(0);
  block.insert(block.end(), full_path.begin(), full_path.end());
  block.push_back(0);
  return block;
}

void FillFcb(DosMemory& memory, std::uint16_t psp, std::uint16_t offset, const std::uint8_t* fcb) {
  for (std::uint16_t i = 0; i < 16; ++i)
    memory.SetByte(psp, static_cast<std::uint16_t>(offset + i), fcb[i]);
}

}  // namespace

// Adds the drive and current directory where they are missing, then uppercases and turns slashes
// round: game.exe on C: with current directory GAMES becomes C:\GAMES\GAME.EXE. The result has a
// backslash after the drive in every case, which LoadProgram relies on to cut out the program
// name.
std::string FullDosPath(DosFiles& files, const std::string& dos_path) {
  std::string path = dos_path;
  char drive = files.current_drive();
  if (path.size() >= 2 && path[1] == ':') {
    drive = Upper(path[0]);
    path = path.substr(2);
  }
  if (path.empty() || (path[0] != '\\' && path[0] != '/')) {
    const std::string current = files.CurrentDirectory(drive).value_or("");
    // In the root the current directory is empty, and a second backslash must not appear.
    path = "\\" + current + (current.empty() ? "" : "\\") + path;
  }
  std::string full = std::string(1, drive) + ":" + path;
  std::transform(full.begin(), full.end(), full.begin(),
                 [](char c) { return c == '/' ? '\\' : Upper(c); });
  return full;
}

// Writes the first 12 bytes of fcb: drive, name and extension. Flag bit 0 skips one leading
// separator; bits 1, 2 and 3 keep the old drive, name and extension when the text gives none.
// Returns 0, 1 when the name holds wildcards, or FFh for a drive that does not exist, which takes
// precedence. consumed tells where the next name may start.
std::uint8_t ParseFileName(const std::uint8_t* text, std::size_t length, std::uint8_t flags,
                           std::uint8_t* fcb, DosFiles& files, std::size_t& consumed) {
  std::size_t at = 0;
  // Past the end this yields NUL, so the loops below need no length checks.
  auto peek = [&](std::size_t i) -> std::uint8_t { return i < length ? text[i] : 0; };
  while (peek(at) == ' ' || peek(at) == '\t') ++at;
  if ((flags & 1) && IsSeparator(peek(at)) && peek(at) != 0) {
    ++at;
    while (peek(at) == ' ' || peek(at) == '\t') ++at;
  }
  std::uint8_t result = 0;
  const std::uint8_t letter = static_cast<std::uint8_t>(Upper(static_cast<char>(peek(at))));
  if (letter >= 'A' && letter <= 'Z' && peek(at + 1) == ':') {
    fcb[0] = static_cast<std::uint8_t>(letter - 'A' + 1);
    if (!files.DriveExists(static_cast<char>(letter))) result = 0xFF;
    at += 2;
  } else if (!(flags & 2)) {
    fcb[0] = 0;
  }
  auto field = [&](std::uint8_t* out, int size, bool keep) {
    bool any = false;
    int i = 0;
    while (!IsFcbTerminator(peek(at))) {
      std::uint8_t c = static_cast<std::uint8_t>(Upper(static_cast<char>(peek(at))));
      ++at;
      any = true;
      if (c == '*') {
        for (; i < size; ++i) out[i] = '?';
        continue;
      }
      if (i < size) out[i++] = c;
    }
    if (any) {
      for (; i < size; ++i) out[i] = ' ';
    } else if (!keep) {
      std::memset(out, ' ', static_cast<std::size_t>(size));
    }
  };
  field(fcb + 1, 8, flags & 4);
  if (peek(at) == '.') {
    ++at;
    field(fcb + 9, 3, false);
  } else if (!(flags & 8)) {
    std::memset(fcb + 9, ' ', 3);
  }
  if (result == 0 && std::memchr(fcb + 1, '?', 11) != nullptr) result = 1;
  consumed = at;
  return result;
}

std::uint16_t LoadProgram(DosMemory& memory, MemoryArena& arena, HandleTable& handles,
                          DosFiles& files, const LoadRequest& request, LoadedProgram& out) {
  std::vector<std::uint8_t> bytes;
  std::uint16_t error = ReadFile(files, request.dos_path, bytes);
  if (error) return error;
  const bool exe = IsExe(bytes);
  ExeHeader header;
  if (exe && !ParseExe(bytes, header)) return kBadFormat;
  // A .COM shares one 64 KB segment with the 256-byte PSP and at least the two-byte stack word,
  // which leaves FEFEh bytes.
  if (!exe && bytes.size() > 0xFF00 - 2) return dos::kInsufficientMemory;

  const std::string full_path = FullDosPath(files, request.dos_path);
  const std::vector<std::uint8_t> environment =
      BuildEnvironment(memory, request.environment, full_path);
  if (environment.empty()) return kBadEnvironment;

  // Memory: the environment, then the program's block (all there is for a .COM, the image and
  // as much of its maximum as there is for an .EXE).
  std::uint16_t env_segment = 0, largest = 0;
  const auto env_paragraphs = static_cast<std::uint16_t>((environment.size() + 15) / 16);
  if (arena.Allocate(env_paragraphs, request.parent_psp, env_segment, largest))
    return dos::kInsufficientMemory;
  // Asked after the environment is allocated, so that its paragraphs are not counted as free.
  const std::uint16_t available = arena.Largest();
  std::uint32_t need = 0, want = 0;
  if (exe) {
    const std::uint32_t image = (header.image_size + 15) / 16;
    // All in paragraphs, 10h of them for the PSP: a 1000-byte image takes 63, so with min_extra 16
    // the need is 16 + 63 + 16 = 95.
    need = 0x10 + image + header.min_extra;
    want = std::min<std::uint32_t>(0xFFFF, 0x10 + image + header.max_extra);
    // A header may ask for a smaller maximum than its minimum; the minimum wins.
    want = std::max(want, need);
  } else {
    // The extra 100h bytes leave a .COM some stack above its code.
    need = 0x10 + (static_cast<std::uint32_t>(bytes.size()) + 0x100 + 15) / 16;
    want = 0xFFFF;
  }
  if (available < need) {
    // The environment is already allocated and has to be given back on this path.
    arena.Free(env_segment);
    return dos::kInsufficientMemory;
  }
  std::uint16_t psp = 0;
  arena.Allocate(static_cast<std::uint16_t>(std::min<std::uint32_t>(want, available)), 0, psp,
                 largest);
  const std::uint16_t block_size = arena.SizeOf(psp);
  std::string name = full_path.substr(full_path.find_last_of('\\') + 1);
  name = name.substr(0, name.find('.'));
  // A program owns its block and its environment under its own PSP segment, which is not known
  // until the block has been allocated.
  arena.SetOwner(psp, psp, name);
  arena.SetOwner(env_segment, psp, name);
  memory.WriteBlock(env_segment * 16u, environment.data(), environment.size());

  // The PSP.
  std::memset(memory.At(psp * 16u), 0, 256);
  memory.SetByte(psp, 0, 0xCD);
  memory.SetByte(psp, 1, 0x20);
  memory.SetWord(psp, 2, static_cast<std::uint16_t>(psp + block_size));
  // A far call to the dispatcher of CP/M-style calls; its offset word doubles as the size of
  // the program's segment.
  memory.SetByte(psp, psp::kCpmCall, 0x9A);
  // F01D:FEF0 is linear 1000C0h, which wraps at 1 MB to 000C0h, the slot of interrupt vector 30h.
  memory.SetWord(psp, psp::kCpmCall + 1, 0xFEF0);
  memory.SetWord(psp, psp::kCpmCall + 3, 0xF01D);
  auto set_far = [&](std::uint16_t offset, std::uint32_t pointer) {
    memory.SetWord(psp, offset, static_cast<std::uint16_t>(pointer));
    memory.SetWord(psp, static_cast<std::uint16_t>(offset + 2),
                   static_cast<std::uint16_t>(pointer >> 16));
  };
  set_far(psp::kTerminateVector, request.vector22);
  set_far(psp::kBreakVector, request.vector23);
  set_far(psp::kErrorVector, request.vector24);
  memory.SetWord(psp, psp::kParent, request.parent_psp);
  if (request.parent_psp)
    handles.Inherit(request.parent_psp, psp);
  else
    handles.InitStandard(psp);
  memory.SetWord(psp, psp::kEnvironment, env_segment);
  memory.SetWord(psp, psp::kDosVersion, 0x1E03);  // the DOS version, 3.30
  // INT 21h followed by a far return, so a program can reach DOS by a far call into its PSP.
  memory.SetByte(psp, psp::kDispatcher, 0xCD);
  memory.SetByte(psp, psp::kDispatcher + 1, 0x21);
  memory.SetByte(psp, psp::kDispatcher + 2, 0xCB);
  // The length byte, 126 characters and the closing 0Dh fill the 128 bytes of the PSP's second
  // half; the 0Dh is not counted in the length.
  const std::string_view tail =
      request.tail.substr(0, std::min<std::size_t>(request.tail.size(), 126));
  memory.SetByte(psp, psp::kTail, static_cast<std::uint8_t>(tail.size()));
  memory.WriteBlock(psp * 16u + psp::kTail + 1, reinterpret_cast<const std::uint8_t*>(tail.data()),
                    tail.size());
  memory.SetByte(psp, static_cast<std::uint16_t>(psp::kTail + 1 + tail.size()), 0x0D);
  std::uint8_t fcbs[2][16] = {};
  std::uint16_t ax = 0;
  if (request.fcb1 && request.fcb2) {
    std::memcpy(fcbs[0], request.fcb1, 16);
    std::memcpy(fcbs[1], request.fcb2, 16);
  } else {
    // Without both FCBs from the caller, the first two names of the tail fill them, the second
    // scan starting where the first stopped. A bad drive sets AL to FFh for the first name and AH
    // for the second.
    std::size_t at = 0;
    const auto* text = reinterpret_cast<const std::uint8_t*>(tail.data());
    for (int i = 0; i < 2; ++i) {
      std::size_t used = 0;
      const std::uint8_t result =
          ParseFileName(text + at, tail.size() - at, 1, fcbs[i], files, used);
      at += used;
      if (result == 0xFF) ax = static_cast<std::uint16_t>(ax | (i == 0 ? 0x00FF : 0xFF00));
    }
  }
  FillFcb(memory, psp, psp::kFcb1, fcbs[0]);
  FillFcb(memory, psp, psp::kFcb2, fcbs[1]);

  // The image.
  const auto image_segment = static_cast<std::uint16_t>(psp + 0x10);
  out = LoadedProgram{};
  out.psp = psp;
  out.ax = ax;
  if (exe) {
    std::uint16_t load = image_segment;
    if (header.min_extra == 0 && header.max_extra == 0)
      load = static_cast<std::uint16_t>(psp + block_size - (header.image_size + 15) / 16);
    memory.WriteBlock(load * 16u, bytes.data() + header.image_offset, header.image_size);
    // Entries are offset and segment relative to the image, and the word there gets the load
    // segment added: loaded at 2000h, a stored 0123h becomes 2123h. The image must already be in
    // place.
    for (std::uint16_t i = 0; i < header.relocations; ++i) {
      const std::size_t entry = header.relocation_table + i * 4u;
      const std::uint16_t offset = Word(bytes, entry), segment = Word(bytes, entry + 2);
      const auto at = static_cast<std::uint16_t>(load + segment);
      memory.SetWord(at, offset, static_cast<std::uint16_t>(memory.Word(at, offset) + load));
    }
    // The sum wraps at 16 bits on purpose: a header CS of FFF0h with the image at psp + 10h gives
    // the PSP segment itself.
    out.cs = static_cast<std::uint16_t>(load + header.cs);
    out.ip = header.ip;
    out.ss = static_cast<std::uint16_t>(load + header.ss);
    out.sp = header.sp;
  } else {
    memory.WriteBlock(psp * 16u + 0x100, bytes.data(), bytes.size());
    out.cs = out.ss = psp;
    out.ip = 0x100;
    // SP starts at the top of the block or of the segment, whichever is lower: FFFEh with 64 KB or
    // more, 7FFEh with 32 KB.
    const std::uint32_t top = std::min<std::uint32_t>(0x10000, block_size * 16u);
    out.sp = static_cast<std::uint16_t>(top - 2);
    // A near return from the program pops this 0 and runs the INT 20h at the start of the PSP.
    memory.SetWord(psp, out.sp, 0);
  }
  return 0;
}

// The caller must own enough memory at segment. relocation is the value added to the relocated
// words and may differ from the segment the image is written to; a file without an EXE header is
// copied as it is.
std::uint16_t LoadOverlay(DosMemory& memory, DosFiles& files, const std::string& dos_path,
                          std::uint16_t segment, std::uint16_t relocation) {
  std::vector<std::uint8_t> bytes;
  const std::uint16_t error = ReadFile(files, dos_path, bytes);
  if (error) return error;
  if (!IsExe(bytes)) {
    memory.WriteBlock(segment * 16u, bytes.data(), bytes.size());
    return 0;
  }
  ExeHeader header;
  if (!ParseExe(bytes, header)) return kBadFormat;
  memory.WriteBlock(segment * 16u, bytes.data() + header.image_offset, header.image_size);
  for (std::uint16_t i = 0; i < header.relocations; ++i) {
    const std::size_t entry = header.relocation_table + i * 4u;
    const auto at = static_cast<std::uint16_t>(segment + Word(bytes, entry + 2));
    const std::uint16_t offset = Word(bytes, entry);
    memory.SetWord(at, offset, static_cast<std::uint16_t>(memory.Word(at, offset) + relocation));
  }
  return 0;
}

}  // namespace corvane::dos
