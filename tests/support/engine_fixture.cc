// The engine fixture: an editor set up as the host does and entered as RunEditor does.
#include "support/engine_fixture.h"

#include <algorithm>
#include <cstring>

#include "editor/dispatch.h"
#include "editor/status_line.h"
#include "editor/text_buffer.h"
#include "editor/window.h"
#include "support/exit_keys.h"

namespace corvane::testing {

ColourSettings HostColours() {
  return ColourSettings{
      {0x0F, 0x07, 0x70, 0x70}, {0x0F, 0x07, 0x70, 0x70}, {0x1F, 0x0E, 0x71, 0x04}};
}

EngineTest::~EngineTest() { Stop(); }

void EngineTest::Stop() {
  // The entry goes first because its engine works on control, which ReleaseEditor takes apart.
  // With nothing set up neither step has work to do, so Stop may be repeated.
  entry_.reset();
  if (control.Buffer) ReleaseEditor(control);
}

void EngineTest::Start(std::string_view text, const StartOptions& options) {
  Stop();
  const WindowSpec& w = options.window;
  // A failed ASSERT only returns from Start and leaves entry_ empty, so e() must not be used after
  // it.
  ASSERT_EQ(InitEditor(control, machine, 64000, w.left, w.top, w.right, w.bottom, true,
                       options.mode_flags, ".BAS", kExitKeyTable, nullptr, HostColours()),
            0);
  ASSERT_LE(text.size(), control.TextCapacity);
  std::copy(text.begin(), text.end(), control.Text);
  control.TextLength = static_cast<std::uint16_t>(text.size());
  control.Text[control.TextLength] = 0;
  std::strncpy(control.FileName, options.file_name.c_str(), kFileNameSize - 1);
  control.CursorOffset = options.cursor_offset;
  ResetEditorView(control);

  entry_.emplace(control);
  Engine& engine = e();
  // With text_end at 2, the CR goes to 2, the LF to 3, and text_end becomes 3: the CR counts as
  // text, the LF lies just past it.
  engine.store.text[engine.store.text_end] = 0x0D;
  engine.store.text[engine.store.text_end + 1] = 0x0A;
  engine.store.text_end += 1;
  engine.keys.delimiters = DelimiterSet();
  BeginRunDisplay(engine);
  RedrawWindow(engine);
  engine.window.StatusDrawn = false;
  GotoTextPosition(engine, engine.control.CursorOffset);
  if (options.settle) {
    Settle();
    // Damage seen after this comes from the test's own actions, not from the first drawing.
    machine.screen.ClearDamage();
  }
}

void EngineTest::Settle() {
  Engine& engine = e();
  EnsureLineLoaded(engine);
  FinishRefresh(engine);
  UpdateStatus(engine);
}

void EngineTest::MoveToLine(int n) {
  Engine& engine = e();
  // The store must come before LineStart, which walks the stored text: an edit still held in the
  // line buffer could shift the later line starts.
  StoreLine(engine);
  engine.pos.CurrentLine = LineStart(n);
  KeepLineVisible(engine);
  EnsureLineLoaded(engine);
}

void EngineTest::TypeText(std::string_view text) {
  for (const char ch : text) TypeChar(e(), static_cast<std::uint8_t>(ch));
}

void EngineTest::ReloadLine() {
  e().line.LineHeld = false;
  EnsureLineLoaded(e());
}

std::string EngineTest::Lines(std::size_t size) {
  std::string text;
  while (text.size() < size) text += std::string(78, 'a') + "\r\n";
  // The cut may fall inside a line: 100 bytes are one full line of 80 with its CR LF, then 20
  // letters without an end.
  text.resize(size);
  return text;
}

std::string EngineTest::Text() const {
  const Engine& engine = EngineOf(control);
  return std::string(reinterpret_cast<const char*>(engine.store.text), engine.store.text_end);
}

std::string EngineTest::Line() const {
  const Engine& engine = EngineOf(control);
  std::string line;
  for (int i = 0; i <= LastNonBlank(engine.line); ++i)
    line.push_back(
        engine.line.LineBuffer[i] == kFiller ? '~' : static_cast<char>(engine.line.LineBuffer[i]));
  return line;
}

TextPos EngineTest::LineStart(int n) const {
  const Engine& engine = EngineOf(control);
  TextPos line = 0;
  // Each step starts from the line found before; a text with too few lines fails the test here but
  // does not stop it.
  for (int i = 0; i < n; ++i) EXPECT_TRUE(NextLineStart(engine.store, line, line)) << "line " << n;
  return line;
}

std::string EngineTest::Trimmed(int row) const {
  std::string text = Row(row);
  // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole row is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace corvane::testing
