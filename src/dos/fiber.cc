#include "dos/fiber.h"

#include <ucontext.h>

#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define CORVANE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVANE_ASAN 1
#endif
#endif
#ifdef CORVANE_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

namespace corvane::dos {

namespace {

constexpr std::size_t kStackSize = 1 << 20;  // the services and the console under them

// swapcontext, made of getcontext and setcontext: the address sanitizer warns at the first
// swapcontext of a process (on stderr, which tools' callers read), and it is told of each
// switch below anyway.
void Switch(ucontext_t* from, const ucontext_t* to) {
  volatile bool back = false;
  getcontext(from);
  if (!back) {
    back = true;
    setcontext(to);
  }
}

}  // namespace

struct Fiber::Context {
  ucontext_t caller{};
  ucontext_t own{};
  std::unique_ptr<char[]> stack{new char[kStackSize]};
  // What the address sanitizer is told at each switch.
  void* fake_stack = nullptr;
  const void* caller_bottom = nullptr;
  std::size_t caller_size = 0;
};

Fiber::Fiber(std::function<void()> body)
    : context_(std::make_unique<Context>()), body_(std::move(body)) {}

Fiber::~Fiber() = default;

void Fiber::Enter(unsigned low, unsigned high) {
  auto* fiber = reinterpret_cast<Fiber*>((static_cast<std::uintptr_t>(high) << 32) | low);
#ifdef CORVANE_ASAN
  __sanitizer_finish_switch_fiber(nullptr, &fiber->context_->caller_bottom,
                                  &fiber->context_->caller_size);
#endif
  try {
    fiber->body_();
  } catch (...) {
    fiber->failure_ = std::current_exception();
  }
  fiber->finished_ = true;
  fiber->SwitchOut(true);
}

void Fiber::SwitchIn() {
#ifdef CORVANE_ASAN
  __sanitizer_start_switch_fiber(&context_->fake_stack, context_->stack.get(), kStackSize);
#endif
  Switch(&context_->caller, &context_->own);
#ifdef CORVANE_ASAN
  __sanitizer_finish_switch_fiber(context_->fake_stack, nullptr, nullptr);
#endif
}

void Fiber::SwitchOut(bool last) {
#ifdef CORVANE_ASAN
  void* fake_stack = nullptr;
  __sanitizer_start_switch_fiber(last ? nullptr : &fake_stack, context_->caller_bottom,
                                 context_->caller_size);
  Switch(&context_->own, &context_->caller);
  __sanitizer_finish_switch_fiber(fake_stack, &context_->caller_bottom, &context_->caller_size);
#else
  (void)last;
  Switch(&context_->own, &context_->caller);
#endif
}

void Fiber::Resume() {
  if (finished_) return;
  if (!started_) {
    started_ = true;
    getcontext(&context_->own);
    context_->own.uc_stack.ss_sp = context_->stack.get();
    context_->own.uc_stack.ss_size = kStackSize;
    context_->own.uc_link = nullptr;
    const auto self = reinterpret_cast<std::uintptr_t>(this);
    // makecontext takes the entry as a function without parameters and passes it ints.
    void (*entry)() = nullptr;
    void (*enter)(unsigned, unsigned) = &Fiber::Enter;
    std::memcpy(&entry, &enter, sizeof entry);
    makecontext(&context_->own, entry, 2, static_cast<unsigned>(self),
                static_cast<unsigned>(self >> 32));
  }
  SwitchIn();
  if (finished_ && failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void Fiber::Yield() { SwitchOut(false); }

}  // namespace corvane::dos
