// A second stack on the machine's one thread. A service that waits (for a key, for time) runs
// on it, so that while it waits the machine goes back to running the program's interrupt
// handlers, and comes back to the service after each of them.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>

namespace corvane::dos {

class Fiber {
 public:
  explicit Fiber(std::function<void()> body);
  ~Fiber();
  Fiber(const Fiber&) = delete;
  Fiber& operator=(const Fiber&) = delete;

  // Runs the body until it yields or ends; what it threw is thrown here.
  void Resume();
  // From the body: back to where Resume was called.
  void Yield();
  bool finished() const { return finished_; }

  struct Context;

 private:
  static void Enter(unsigned low, unsigned high);
  void SwitchIn();
  void SwitchOut(bool last);

  std::unique_ptr<Context> context_;
  std::function<void()> body_;
  std::exception_ptr failure_;
  bool finished_ = false;
  bool started_ = false;
};

}  // namespace corvane::dos
