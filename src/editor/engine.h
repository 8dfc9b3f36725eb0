// The engine's work area: the state that lives at the front of the editor buffer, before the
// text. Every engine entry copies the host's record in and copies it back on return.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "editor/control.h"

namespace corvane {

class Machine;

// The work area occupies the buffer's first kWorkAreaSize bytes; the text starts behind it.
constexpr std::size_t kWorkAreaSize = 4131;
// Space a run may need beyond TextCapacity: the appended CR and its LF sentinel.
constexpr std::size_t kBufferSlack = 15;

struct Engine {
  Machine* machine = nullptr;
  EditorControl control{};  // the shared part while the engine runs
  EditorSetup setup{};
  VideoSetup video{};
  std::uint8_t video_mode = 3;
  Palette palette{};  // the palette chosen for the video mode
};

static_assert(sizeof(Engine) <= kWorkAreaSize, "the work area must fit before the text");

inline Engine& EngineOf(const EditorControl& control) {
  return *std::launder(reinterpret_cast<Engine*>(control.Buffer));
}

// Copies the host's record into the work area for the length of one engine entry and back at
// its end; makes this editor the one WriteAt uses.
class EngineEntry {
 public:
  explicit EngineEntry(EditorControl& host);
  ~EngineEntry();
  EngineEntry(const EngineEntry&) = delete;
  EngineEntry& operator=(const EngineEntry&) = delete;
  Engine& engine() { return engine_; }

 private:
  EditorControl& host_;
  Engine& engine_;
};

// The editor last initialised, reset or run (only one exists); used by WriteAt.
Engine* LastEnteredEngine();
void SetLastEnteredEngine(Engine* engine);

}  // namespace corvane
