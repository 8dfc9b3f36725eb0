/*
 * Allocate records each block's size in a map, which Free and the destructor rely on to release
 * memory.
 */
#include "platform/heap.h"

#include <cstdlib>

namespace corvane {

Heap::~Heap() {
  for (auto& [memory, size] : blocks_) std::free(memory);
}

void* Heap::Allocate(std::size_t size) {
  if (size > available()) return nullptr;
  // A zero-size request takes one byte, since calloc(1, 0) may return null.
  void* memory = std::calloc(1, size == 0 ? 1 : size);
  if (!memory) return nullptr;
  blocks_.emplace(memory, size);
  in_use_ += size;
  return memory;
}

void Heap::Free(void* memory, std::size_t) {
  auto block = blocks_.find(memory);
  if (block == blocks_.end()) return;
  in_use_ -= block->second;
  std::free(memory);
  blocks_.erase(block);
}

}  // namespace corvane
