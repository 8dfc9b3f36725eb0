/*
 * Walks and edits the chain of headers directly in guest memory; the object keeps no copy of it,
 * so each walk starts again at first_. Read decodes and checks a header, Write replaces its kind,
 * owner and size, and the next header lies at header + 1 + size. Allocate and Resize run Coalesce
 * first, which joins free neighbours and also proves the chain sound for the walk that follows.
 * Sizes leave out the header, so splitting a block costs one paragraph and joining two gains one.
 */
#include "dos/mcb.h"

#include <algorithm>

namespace corvane::dos {

MemoryArena::MemoryArena(DosMemory& memory, std::uint16_t first, std::uint16_t end)
    : memory_(memory), first_(first), end_(end) {
  // One free block spans the arena, less its own header: first 0FFFh and end A000h give a size of
  // 9000h.
  Write(first_, 'Z', 0, static_cast<std::uint16_t>(end_ - first_ - 1));
}

bool MemoryArena::Read(std::uint16_t header, Block& block) const {
  block.header = header;
  block.kind = static_cast<char>(memory_.Byte(header, 0));
  block.owner = memory_.Word(header, 1);
  block.size = memory_.Word(header, 3);
  if (block.kind != 'M' && block.kind != 'Z') return false;
  // Worked out in 32 bits, so that a corrupt size cannot wrap round to a plausible header. An 'M'
  // block must end below end_, as another header has to follow it.
  const std::uint32_t next = static_cast<std::uint32_t>(header) + 1 + block.size;
  return block.kind == 'Z' ? next <= end_ : next < end_;
}

void MemoryArena::Write(std::uint16_t header, char kind, std::uint16_t owner, std::uint16_t size) {
  memory_.SetByte(header, 0, static_cast<std::uint8_t>(kind));
  memory_.SetWord(header, 1, owner);
  memory_.SetWord(header, 3, size);
}

bool MemoryArena::Coalesce() {
  Block block;
  for (std::uint16_t at = first_;;) {
    if (!Read(at, block)) return false;
    if (block.kind == 'Z') return true;
    const auto next = static_cast<std::uint16_t>(at + 1 + block.size);
    Block after;
    if (!Read(next, after)) return false;
    if (block.owner == 0 && after.owner == 0) {
      Write(at, after.kind, 0, static_cast<std::uint16_t>(block.size + 1 + after.size));
      // Stays on the joined block, so that a run of several free blocks becomes one in a single
      // pass.
      continue;
    }
    at = next;
  }
}

std::uint16_t MemoryArena::Allocate(std::uint16_t paragraphs, std::uint16_t owner,
                                    std::uint16_t& segment, std::uint16_t& largest) {
  largest = 0;
  if (!Coalesce()) return kArenaTrashed;
  Block block, chosen{0, 0, 0, 0};
  bool found = false;
  for (std::uint16_t at = first_;; at = static_cast<std::uint16_t>(at + 1 + block.size)) {
    // The result can be ignored here: Coalesce has just read the whole chain successfully.
    Read(at, block);
    if (block.owner == 0) {
      largest = std::max(largest, block.size);
      if (block.size >= paragraphs) {
        // Best fit compares strictly, so the lowest of equally small blocks wins; last fit
        // replaces its choice at each block that fits.
        const bool better = !found || strategy == 2 || (strategy == 1 && block.size < chosen.size);
        if (better) chosen = block;
        found = true;
        if (strategy == 0) break;
      }
    }
    if (block.kind == 'Z') break;
  }
  if (!found) return kInsufficientMemory;
  std::uint16_t header = chosen.header;
  if (chosen.size > paragraphs) {
    // The new header takes one paragraph: 40h out of 100h leaves BFh. A single spare paragraph
    // becomes a free block of size 0.
    const auto rest = static_cast<std::uint16_t>(chosen.size - paragraphs - 1);
    if (strategy == 2) {
      // Last fit takes the top of the block.
      Write(header, 'M', 0, rest);
      header = static_cast<std::uint16_t>(header + 1 + rest);
      Write(header, chosen.kind, owner, paragraphs);
    } else {
      Write(header, 'M', owner, paragraphs);
      Write(static_cast<std::uint16_t>(header + 1 + paragraphs), chosen.kind, 0, rest);
    }
  } else {
    Write(header, chosen.kind, owner, chosen.size);
  }
  for (int i = 8; i < 16; ++i) memory_.SetByte(header, static_cast<std::uint16_t>(i), 0);
  segment = static_cast<std::uint16_t>(header + 1);
  return 0;
}

// Leaves free neighbours unjoined until the next Coalesce. The owner is not checked, and freeing a
// free block again returns 0.
std::uint16_t MemoryArena::Free(std::uint16_t segment) {
  Block block;
  for (std::uint16_t at = first_;; at = static_cast<std::uint16_t>(at + 1 + block.size)) {
    if (!Read(at, block)) return kArenaTrashed;
    if (at + 1 == segment) {
      Write(at, block.kind, 0, block.size);
      return 0;
    }
    if (block.kind == 'Z') return kInvalidBlock;
  }
}

std::uint16_t MemoryArena::Resize(std::uint16_t segment, std::uint16_t paragraphs,
                                  std::uint16_t& largest) {
  largest = 0;
  if (!Coalesce()) return kArenaTrashed;
  Block block;
  std::uint16_t at = first_;
  for (;; at = static_cast<std::uint16_t>(at + 1 + block.size)) {
    Read(at, block);
    if (at + 1 == segment) break;
    if (block.kind == 'Z') return kInvalidBlock;
  }
  // What the block can reach: itself and a free block right behind it.
  std::uint32_t available = block.size;
  char last_kind = block.kind;
  Block after{0, 0, 0, 0};
  // After Coalesce one free block at most can follow, so a single look ahead is enough. Taking it
  // in also takes over its kind, which keeps the 'Z' at the end of the chain.
  if (block.kind == 'M') {
    Read(static_cast<std::uint16_t>(at + 1 + block.size), after);
    if (after.owner == 0) {
      available += 1u + after.size;
      last_kind = after.kind;
    }
  }
  if (paragraphs > available) {
    largest = static_cast<std::uint16_t>(available);
    return kInsufficientMemory;
  }
  // With 30h available and 28h wanted, the free rest gets a header and 7 paragraphs. On an exact
  // fit no header is left over.
  if (available - paragraphs >= 1) {
    Write(at, 'M', block.owner, paragraphs);
    Write(static_cast<std::uint16_t>(at + 1 + paragraphs), last_kind, 0,
          static_cast<std::uint16_t>(available - paragraphs - 1));
  } else {
    Write(at, last_kind, block.owner, static_cast<std::uint16_t>(available));
  }
  return 0;
}

void MemoryArena::FreeOwnedBy(std::uint16_t owner) {
  Block block;
  for (std::uint16_t at = first_;; at = static_cast<std::uint16_t>(at + 1 + block.size)) {
    if (!Read(at, block)) return;
    // The size stays as it was, so the step to the next header still holds.
    if (block.owner == owner) Write(at, block.kind, 0, block.size);
    if (block.kind == 'Z') break;
  }
  Coalesce();
}

void MemoryArena::SetOwner(std::uint16_t segment, std::uint16_t owner, std::string_view name) {
  // The segment is not looked up in the chain, so it must be one that Allocate gave.
  const auto header = static_cast<std::uint16_t>(segment - 1);
  memory_.SetWord(header, 1, owner);
  for (std::size_t i = 0; i < 8; ++i)
    memory_.SetByte(header, static_cast<std::uint16_t>(8 + i),
                    i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0);
}

std::uint16_t MemoryArena::SizeOf(std::uint16_t segment) const {
  return memory_.Word(static_cast<std::uint16_t>(segment - 1), 3);
}

std::uint16_t MemoryArena::Largest() {
  std::uint16_t segment = 0, largest = 0;
  // No block can hold FFFFh paragraphs between 16-bit bounds, so this changes no owner and just
  // reports the largest; a broken chain gives 0.
  Allocate(0xFFFF, 0, segment, largest);
  return largest;
}

bool MemoryArena::OwnedBy(std::uint32_t linear, std::uint16_t owner) const {
  Block block;
  for (std::uint16_t at = first_;; at = static_cast<std::uint16_t>(at + 1 + block.size)) {
    if (!Read(at, block)) return false;
    const std::uint32_t start = (static_cast<std::uint32_t>(at) + 1) * 16;
    const std::uint32_t end = start + static_cast<std::uint32_t>(block.size) * 16;
    // The header's paragraph belongs to no block, so an address inside it gives false.
    if (linear >= start && linear < end) return block.owner == owner;
    if (block.kind == 'Z') return false;
  }
}

}  // namespace corvane::dos
