// DOS memory: the chain of memory control blocks in guest memory from the first MCB up to the
// end of conventional memory. Each block is a paragraph header ('M', or 'Z' for the last; the
// owner's PSP, 0 when free; the size in paragraphs; the owner's name) before its memory.
// Programs may walk the chain themselves, so it is kept exactly in that form.
#pragma once

#include <cstdint>
#include <string_view>

#include "dos/memory.h"
#include "platform/dos_errors.h"

namespace corvane::dos {

class MemoryArena {
 public:
  // The results are 0 or the DOS errors kArenaTrashed, kInsufficientMemory and kInvalidBlock.
  MemoryArena(DosMemory& memory, std::uint16_t first, std::uint16_t end);

  // 48h: a block of paragraphs for owner; segment is its memory (one past the header). On
  // kInsufficientMemory, largest is the biggest free block.
  std::uint16_t Allocate(std::uint16_t paragraphs, std::uint16_t owner, std::uint16_t& segment,
                         std::uint16_t& largest);
  // 49h.
  std::uint16_t Free(std::uint16_t segment);
  // 4Ah: grows or shrinks the block in place. On kInsufficientMemory, largest is the most it can
  // have.
  std::uint16_t Resize(std::uint16_t segment, std::uint16_t paragraphs, std::uint16_t& largest);
  // Frees every block owned by owner (at the end of a program).
  void FreeOwnedBy(std::uint16_t owner);
  // Sets the owner and the name shown in the header (the program's file name).
  void SetOwner(std::uint16_t segment, std::uint16_t owner, std::string_view name = {});
  std::uint16_t SizeOf(std::uint16_t segment) const;
  // The largest free block.
  std::uint16_t Largest();
  // True when linear lies in a block owned by owner.
  bool OwnedBy(std::uint32_t linear, std::uint16_t owner) const;

  // 58h: the allocation strategy (0 first fit, 1 best fit, 2 last fit).
  std::uint16_t strategy = 0;

 private:
  struct Block {
    std::uint16_t header;
    char kind;
    std::uint16_t owner, size;
  };
  bool Read(std::uint16_t header, Block& block) const;
  void Write(std::uint16_t header, char kind, std::uint16_t owner, std::uint16_t size);
  // Joins each free block with the free blocks behind it. False when the chain is broken.
  bool Coalesce();

  DosMemory& memory_;
  std::uint16_t first_, end_;
};

}  // namespace corvane::dos
