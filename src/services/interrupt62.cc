#include "services/interrupt62.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "services/image_file.h"
#include "services/services.h"

namespace corvane {

namespace {

constexpr std::size_t kNameCollected = 255;  // characters of a name taken from the caller
constexpr std::size_t kLongestFileName = 79;
constexpr std::size_t kReadChunk = 4096;
constexpr int kTemporaryNames = 1000;  // ~img0.tmp to ~img999.tmp are tried for a save

struct CallerName {
  std::string text;          // at most kNameCollected characters
  std::uint16_t nul_offset;  // where the NUL ending the name lies in DS
};

// The NUL-terminated name at DS:DX. The offset wraps within the segment as DX does; without a
// NUL in the whole segment the NUL offset is DX itself.
CallerName ReadCallerName(const ServiceRegisters& registers, const GuestMemory& memory) {
  CallerName name{{}, registers.dx};
  for (std::uint32_t i = 0; i < 0x10000; ++i, ++name.nul_offset) {
    const std::uint8_t byte = memory.Read(GuestMemory::Linear(registers.ds, name.nul_offset));
    if (byte == 0) break;
    if (name.text.size() < kNameCollected) name.text.push_back(static_cast<char>(byte));
  }
  return name;
}

bool UsableName(const std::string& name) {
  return !name.empty() && name.size() <= kLongestFileName;
}

// Draws picture byte number index: its bits from bit 7 down as eight pixels of its row.
void DrawImageByte(Screen& screen, std::size_t index, std::uint8_t byte) {
  const int y = static_cast<int>(index / kImageRowBytes);
  const int x = static_cast<int>(index % kImageRowBytes) * 8;
  for (int bit = 0; bit < 8; ++bit) screen.SetPixel(x + bit, y, (byte >> (7 - bit)) & 1);
}

// AH = 1: the runs of the file drawn from the top left on. Picture bytes past the area go on in
// the rows below it; reading stops once they would fall below the screen's last row. Only a
// regular file is read: a device or a pipe could hold the caller here for ever.
void LoadImage(Machine& machine, ServiceRegisters& registers, GuestMemory& memory) {
  const CallerName name = ReadCallerName(registers, memory);
  registers.dx = name.nul_offset;
  if (!UsableName(name.text)) return;
  if (machine.files.KindOf(name.text) != DosFiles::Kind::kRegular) return;
  std::uint16_t handle = 0;
  if (machine.files.Open(name.text, OpenMode::kRead, handle) != dos::kOk) return;
  Screen& screen = machine.screen;
  ImageFileDecoder decoder(static_cast<std::size_t>(screen.pixel_height()) * kImageRowBytes);
  std::array<std::uint8_t, kReadChunk> chunk{};
  std::vector<std::uint8_t> bytes;
  std::size_t drawn = 0;
  while (!decoder.full()) {
    std::uint32_t done = 0;
    if (machine.files.Read(handle, chunk.data(), chunk.size(), done) != dos::kOk || done == 0)
      break;
    bytes.clear();
    decoder.Feed(std::span(chunk.data(), done), bytes);
    for (std::uint8_t byte : bytes) DrawImageByte(screen, drawn++, byte);
  }
  machine.files.Close(handle);
}

// The directory part of a DOS path, with its separator ("C:\DIR\" of "C:\DIR\NAME").
std::string DirectoryOf(const std::string& dos_path) {
  const std::size_t end = dos_path.find_last_of("\\/:");
  return end == std::string::npos ? std::string() : dos_path.substr(0, end + 1);
}

// Writes bytes to the file open on handle and closes it; true when all of them went.
bool WriteAndClose(DosFiles& files, std::uint16_t handle, const std::vector<std::uint8_t>& bytes) {
  std::uint32_t done = 0;
  const bool written = files.Write(handle, bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                                   done) == dos::kOk &&
                       done == bytes.size();
  return files.Close(handle) == dos::kOk && written;
}

// Writes bytes as the file dos_path, whole or not at all: they go to a new file beside it,
// which then takes the name in one step. A file reached through links is written where the
// links lead, keeping its permissions. A device takes the bytes as they come.
void WriteWholeFile(DosFiles& files, const std::string& dos_path,
                    const std::vector<std::uint8_t>& bytes) {
  const std::string target = files.ResolveLinks(dos_path);
  std::uint16_t handle = 0;
  switch (files.KindOf(target)) {
    case DosFiles::Kind::kDirectory:
      return;
    case DosFiles::Kind::kDevice:
      if (files.Create(target, handle) == dos::kOk) WriteAndClose(files, handle, bytes);
      return;
    case DosFiles::Kind::kNone:
    case DosFiles::Kind::kRegular:
      break;
  }
  const std::uint32_t mode = files.HostMode(target).value_or(0666);
  const std::string directory = DirectoryOf(target);
  for (int n = 0; n < kTemporaryNames; ++n) {
    const std::string temporary = directory + "~img" + std::to_string(n) + ".tmp";
    const std::uint16_t error = files.CreateNew(temporary, handle, mode);
    if (error == dos::kFileExists) continue;
    if (error != dos::kOk) return;
    if (!WriteAndClose(files, handle, bytes) || files.Replace(temporary, target) != dos::kOk)
      files.Delete(temporary);
    return;
  }
}

// AH = 2: the 240 x 64 area, the low bit of each pixel, saved as an image file.
void SaveImage(Machine& machine, ServiceRegisters& registers, GuestMemory& memory) {
  const CallerName name = ReadCallerName(registers, memory);
  registers.dx = name.nul_offset;
  if (!UsableName(name.text)) return;
  ImagePicture picture{};
  for (int y = 0; y < kImageHeight; ++y)
    for (int x = 0; x < kImageWidth; ++x)
      SetImagePixel(picture, x, y, (machine.screen.Pixel(x, y) & 1) != 0);
  WriteWholeFile(machine.files, name.text, EncodeImageFile(picture));
}

// AH = 3: every pixel of the area written back with its low bit flipped, column by column.
void InvertImage(Machine& machine, ServiceRegisters&, GuestMemory&) {
  Screen& screen = machine.screen;
  for (int x = 0; x < kImageWidth; ++x)
    for (int y = 0; y < kImageHeight; ++y) screen.SetPixel(x, y, (screen.Pixel(x, y) & 1) ^ 1);
}

using Function = void (*)(Machine&, ServiceRegisters&, GuestMemory&);
// The functions by AH; an empty entry, or an AH past the table, does nothing.
constexpr std::array<Function, 4> kFunctions = {nullptr, &LoadImage, &SaveImage, &InvertImage};

}  // namespace

void Interrupt62(void* context, ServiceRegisters& registers, GuestMemory& memory) {
  const std::uint8_t function = registers.ah();
  if (function >= kFunctions.size() || kFunctions[function] == nullptr) return;
  try {
    kFunctions[function](static_cast<Services*>(context)->machine, registers, memory);
  } catch (const std::exception&) {
    // Out of memory inside a service: the caller goes on as if nothing happened.
  }
}

}  // namespace corvane
