// The program's accounted heap: every allocation of the shell and the engine goes through it,
// and together they may hold at most the limit (128,000 bytes), so that a request that does
// not fit really fails as it would beside the programs the editor starts.
#pragma once

#include <cstddef>
#include <unordered_map>

namespace corvane {

class Heap {
 public:
  static constexpr std::size_t kDefaultLimit = 128000;

  explicit Heap(std::size_t limit = kDefaultLimit) : limit_(limit) {}
  ~Heap();
  Heap(const Heap&) = delete;
  Heap& operator=(const Heap&) = delete;

  // Zero-filled memory of size bytes, or nullptr when it would pass the limit.
  void* Allocate(std::size_t size);
  // Returns memory from Allocate (size is the size it was allocated with).
  void Free(void* memory, std::size_t size);

  std::size_t limit() const { return limit_; }
  std::size_t in_use() const { return in_use_; }
  std::size_t available() const { return limit_ - in_use_; }

 private:
  std::size_t limit_;
  std::size_t in_use_ = 0;
  std::unordered_map<void*, std::size_t> blocks_;  // what is held, freed at the end
};

}  // namespace corvane
