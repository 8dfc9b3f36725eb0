/*
 * Keeps DOS file handles in two levels: a byte table in guest memory, found through the count and
 * far pointer in a program's PSP, maps each handle to a slot of open_, which all programs share. A
 * slot counts the table entries that name it, so duplicated and inherited handles work on one
 * OpenFile, and a file is closed when its last entry goes. InitStandard or Inherit has to fill a
 * PSP's table before the other calls use it.
 */
#include "dos/handles.h"

namespace corvane::dos {

namespace {
// Entries of the machine's table of open files (a handle's entry is a byte, FFh is unused).
constexpr std::size_t kOpenFileLimit = 255;
// The devices open for the machine's life: AUX, the console, PRN, and the console as
// the error output of a program run as a tool.
constexpr int kDeviceSlots = 4;
}  // namespace

HandleTable::HandleTable(DosMemory& memory, DosFiles& files)
    : memory_(memory), files_(files), open_(kOpenFileLimit) {
  // The order matters: InitStandard writes these slot numbers into handle tables, and Add starts
  // searching behind them.
  open_[0] = {DeviceKind::kSerial, 0, 2, 1, "AUX"};
  open_[1] = {DeviceKind::kConsole, 0, 2, 1, "CON"};
  open_[2] = {DeviceKind::kParallel, 0, 1, 1, "PRN"};
  open_[3] = {DeviceKind::kConsole, 0, 2, 1, "CON", 0, true};
}

// Reads the far pointer afresh on each call, so a table the program has moved or enlarged through
// its PSP is followed.
std::uint32_t HandleTable::TableOf(std::uint16_t psp, std::uint16_t& size) const {
  size = memory_.Word(psp, psp::kHandleCount);
  const std::uint16_t offset = memory_.Word(psp, psp::kHandleTable);
  const std::uint16_t segment = memory_.Word(psp, psp::kHandleTable + 2);
  return GuestMemory::Linear(segment, offset);
}

void HandleTable::InitStandard(std::uint16_t psp, bool separate_error_output) {
  memory_.SetWord(psp, psp::kHandleCount, kJftSize);
  memory_.SetWord(psp, psp::kHandleTable, kJftOffset);
  memory_.SetWord(psp, psp::kHandleTable + 2, psp);
  // As DOS has them: CON for 0, 1 and 2, AUX for 3, PRN for 4; a tool's handle 2 is the
  // console of the error output.
  std::uint8_t standard[5] = {1, 1, 1, 0, 2};
  if (separate_error_output) standard[2] = 3;
  for (std::uint16_t i = 0; i < kJftSize; ++i)
    memory_.SetByte(psp, static_cast<std::uint16_t>(kJftOffset + i), i < 5 ? standard[i] : kUnused);
  // Counts once per entry: slot 1 gains three references, or two when handle 2 goes to slot 3.
  for (const std::uint8_t slot : standard) ++open_[slot].references;
}

void HandleTable::Inherit(std::uint16_t parent, std::uint16_t child) {
  memory_.SetWord(child, psp::kHandleCount, kJftSize);
  memory_.SetWord(child, psp::kHandleTable, kJftOffset);
  memory_.SetWord(child, psp::kHandleTable + 2, child);
  for (std::uint16_t i = 0; i < kJftSize; ++i) {
    int slot = SlotOf(parent, i);
    // Bit 7 of a DOS open mode marks a file as private to its opener, so the child gets an unused
    // entry at that number; other handles keep their numbers.
    if (slot >= 0 && (open_[static_cast<std::size_t>(slot)].mode & 0x80)) slot = -1;
    if (slot >= 0) ++open_[static_cast<std::size_t>(slot)].references;
    memory_.SetByte(child, static_cast<std::uint16_t>(kJftOffset + i),
                    slot >= 0 ? static_cast<std::uint8_t>(slot) : kUnused);
  }
}

void HandleTable::CloseAll(std::uint16_t psp) {
  std::uint16_t size = 0;
  TableOf(psp, size);
  // Unused entries just make Close return kInvalidHandle, which is ignored here.
  for (std::uint16_t i = 0; i < size; ++i) Close(psp, i);
}

int HandleTable::SlotOf(std::uint16_t psp, std::uint16_t handle) const {
  std::uint16_t size = 0;
  const std::uint32_t table = TableOf(psp, size);
  if (handle >= size) return -1;
  const std::uint8_t slot = memory_.Read(table + handle);
  // The table is guest memory and may hold any byte. Slots run from 0 to 254, so the unused mark
  // FFh fails the size test too.
  if (slot >= open_.size() || open_[slot].kind == DeviceKind::kFree) return -1;
  return slot;
}

OpenFile* HandleTable::Get(std::uint16_t psp, std::uint16_t handle) {
  const int slot = SlotOf(psp, handle);
  return slot < 0 ? nullptr : &open_[static_cast<std::size_t>(slot)];
}

// Looks only at the program's own table; Add can still fail when open_ is full.
bool HandleTable::HasFreeHandle(std::uint16_t psp) const {
  std::uint16_t size = 0;
  const std::uint32_t table = TableOf(psp, size);
  for (std::uint16_t i = 0; i < size; ++i)
    if (memory_.Read(table + i) == kUnused) return true;
  return false;
}

std::uint16_t HandleTable::Add(std::uint16_t psp, OpenFile file, std::uint16_t& handle) {
  std::uint16_t size = 0;
  const std::uint32_t table = TableOf(psp, size);
  std::uint16_t free_handle = size;
  // The lowest free number wins, as DOS programs expect; free_handle staying at size means none
  // was found.
  for (std::uint16_t i = 0; i < size && free_handle == size; ++i)
    if (memory_.Read(table + i) == kUnused) free_handle = i;
  std::size_t slot = kDeviceSlots;
  while (slot < open_.size() && open_[slot].kind != DeviceKind::kFree) ++slot;
  // Both searches end before anything is written, so a failure changes neither table and does not
  // close the file's host handle.
  if (free_handle == size || slot == open_.size()) return dos::kTooManyOpenFiles;
  file.references = 1;
  open_[slot] = std::move(file);
  memory_.Write(table + free_handle, static_cast<std::uint8_t>(slot));
  handle = free_handle;
  return 0;
}

void HandleTable::Release(int slot) {
  OpenFile& file = open_[static_cast<std::size_t>(slot)];
  // Device slots stay in place even when no handle names them.
  if (--file.references > 0 || slot < kDeviceSlots) return;
  if (file.kind == DeviceKind::kFile) files_.Close(file.host_handle);
  file = OpenFile{};
}

std::uint16_t HandleTable::Close(std::uint16_t psp, std::uint16_t handle) {
  const int slot = SlotOf(psp, handle);
  if (slot < 0) return dos::kInvalidHandle;
  std::uint16_t size = 0;
  memory_.Write(TableOf(psp, size) + handle, kUnused);
  OpenFile& file = open_[static_cast<std::size_t>(slot)];
  std::uint16_t error = 0;
  // The last reference to a file is closed here rather than in Release, so that the error reaches
  // the caller; the slot is freed even then.
  if (file.kind == DeviceKind::kFile && file.references == 1) {
    error = files_.Close(file.host_handle);
    file = OpenFile{};
    return error;
  }
  Release(slot);
  return error;
}

std::uint16_t HandleTable::Duplicate(std::uint16_t psp, std::uint16_t handle, std::uint16_t& copy) {
  const int slot = SlotOf(psp, handle);
  if (slot < 0) return dos::kInvalidHandle;
  std::uint16_t size = 0;
  const std::uint32_t table = TableOf(psp, size);
  for (std::uint16_t i = 0; i < size; ++i) {
    if (memory_.Read(table + i) != kUnused) continue;
    // Both handles now name one slot: after InitStandard, duplicating handle 1 puts slot 1 into
    // handle 5.
    memory_.Write(table + i, static_cast<std::uint8_t>(slot));
    ++open_[static_cast<std::size_t>(slot)].references;
    copy = i;
    return 0;
  }
  return dos::kTooManyOpenFiles;
}

std::uint16_t HandleTable::ForceDuplicate(std::uint16_t psp, std::uint16_t handle,
                                          std::uint16_t target) {
  const int slot = SlotOf(psp, handle);
  std::uint16_t size = 0;
  const std::uint32_t table = TableOf(psp, size);
  if (slot < 0 || target >= size) return dos::kInvalidHandle;
  // Must come before the Close below, which would otherwise drop the very entry being copied.
  if (target == handle) return 0;
  // Closing comes before the write because Close marks the entry unused. If target already names
  // the same slot, its count goes from 2 to 1 and back to 2, so the file stays open.
  if (SlotOf(psp, target) >= 0) Close(psp, target);
  memory_.Write(table + target, static_cast<std::uint8_t>(slot));
  ++open_[static_cast<std::size_t>(slot)].references;
  return 0;
}

}  // namespace corvane::dos
