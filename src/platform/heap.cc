#include "platform/heap.h"

#include <cstdlib>

namespace corvane {

void* Heap::Allocate(std::size_t size) {
  if (size > available()) return nullptr;
  void* memory = std::calloc(1, size == 0 ? 1 : size);
  if (!memory) return nullptr;
  in_use_ += size;
  return memory;
}

void Heap::Free(void* memory, std::size_t size) {
  if (!memory) return;
  std::free(memory);
  in_use_ -= size <= in_use_ ? size : in_use_;
}

}  // namespace corvane
