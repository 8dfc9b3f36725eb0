/*
 * Runs a service function by its AH number and gives services access to the caller's memory
 * through far pointers. All the readers and writers go through ReadByte and WriteByte, and step
 * with FarPointer's addition, so they wrap within the segment.
 */
#include "services/convention.h"

#include <algorithm>
#include <array>

namespace corvane {

namespace {

// The registers of the image in the order of the Returns bits.
constexpr std::array<std::uint16_t ServiceRegisters::*, 9> kRegisters = {
    &ServiceRegisters::ax, &ServiceRegisters::bx, &ServiceRegisters::cx,
    &ServiceRegisters::dx, &ServiceRegisters::si, &ServiceRegisters::di,
    &ServiceRegisters::ds, &ServiceRegisters::es, &ServiceRegisters::bp,
};

}  // namespace

void Dispatch(std::span<const ServiceRow> table, void* context, ServiceRegisters& registers,
              GuestMemory& memory) {
  const std::uint8_t ah = registers.ah();
  const auto row =
      std::find_if(table.begin(), table.end(), [ah](const ServiceRow& r) { return r.ah == ah; });
  if (row == table.end()) return;
  // The function works on a copy, so registers it changes without declaring them do not reach the
  // caller.
  ServiceRegisters working = registers;
  row->function(*static_cast<Services*>(context), working, memory);
  // Bit i stands for kRegisters[i]: returns of 9 sets bits 0 and 3 and copies back AX and DX.
  for (std::size_t i = 0; i < kRegisters.size(); ++i)
    if (row->returns & (1u << i)) registers.*kRegisters[i] = working.*kRegisters[i];
}

std::uint8_t ReadByte(const GuestMemory& memory, FarPointer at) { return memory.Read(at.linear()); }

std::uint16_t ReadWord(const GuestMemory& memory, FarPointer at) {
  // For a word at offset FFFFh the high byte comes from offset 0 of the same segment.
  return static_cast<std::uint16_t>(ReadByte(memory, at) | (ReadByte(memory, at + 1) << 8));
}

FarPointer ReadFarPointer(const GuestMemory& memory, FarPointer at) {
  return {ReadWord(memory, at + 2), ReadWord(memory, at)};
}

void WriteByte(GuestMemory& memory, FarPointer at, std::uint8_t value) {
  memory.Write(at.linear(), value);
}

CallerText ReadText(const GuestMemory& memory, FarPointer at) {
  CallerText result;
  for (std::uint32_t i = 0; i < 0xFFFF; ++i) {
    const std::uint8_t ch = ReadByte(memory, at + i);
    if (ch == 0) break;
    // Counting goes on after the text is full: 300 characters give a text of 255 and a length of
    // 300.
    if (result.text.size() < kMaxCallerText) result.text.push_back(static_cast<char>(ch));
    ++result.length;
  }
  return result;
}

// Writes size + 1 bytes without a limit, so the caller must know that the room suffices.
void WriteText(GuestMemory& memory, FarPointer at, const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i)
    WriteByte(memory, at + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(text[i]));
  WriteByte(memory, at + static_cast<std::uint32_t>(text.size()), 0);
}

}  // namespace corvane
