// Printing the block or the whole text through a capturing printer, and walking the error list.
#include "editor/print.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "editor/control.h"
#include "editor/host.h"
#include "editor/run.h"
#include "support/capture_printer.h"
#include "support/editor_harness.h"
#include "support/exit_keys.h"

namespace corvane {
namespace {

using testing::CapturePrinter;
using testing::EditorTest;
using testing::EditResult;
using testing::kExitKeyTable;
using testing::ParseKeys;

constexpr std::uint16_t kAltE = 0x1200, kAltX = 0x2D00;

class PrintTest : public EditorTest {
 protected:
  PrintTest() {
    auto capture = std::make_unique<CapturePrinter>();
    printer = capture.get();
    machine.SetPrinter(std::move(capture));
  }
  CapturePrinter* printer = nullptr;
};

TEST_F(PrintTest, PrintsTheBlockOrElseTheWholeText) {
  const struct {
    const char* name;
    const char* text;
    const char* keys;  // marks the block, then prints
    const char* printed;
    bool typed = false;  // the keys type into the text, which sets Modified
  } cases[] = {
      {"the block", "|ab\r\ncd", "<Right>^K^B<Down>^K^K^K^P", "b\r\nc"},
      {"no block: the text up to its final CR", "|ab\r\ncd", "^K^P", "ab\r\ncd\r"},
      {"a hidden block", "|ab\r\ncd", "<Right>^K^B<Right>^K^K^K^H^K^P", "ab\r\ncd\r"},
      {"an empty block", "|ab\r\ncd", "<Right>^K^B^K^K^K^P", "ab\r\ncd\r"},
      {"an inverted block", "|ab\r\ncd", "<Right>^K^K<Right>^K^B^K^P", "ab\r\ncd\r"},
      {"the line as edited, TABs as they are", "a|b", "\tx^K^P", "a\txb\r", true},
  };
  for (const auto& c : cases) {
    printer->jobs.clear();
    const EditResult got = Edit(c.text, c.keys);
    EXPECT_EQ(printer->jobs, std::vector<std::string>{c.printed}) << c.name;
    EXPECT_EQ(printer->writes, static_cast<int>(std::string_view(c.printed).size()))
        << c.name << ": one byte per write";
    EXPECT_EQ(got.modified, c.typed) << c.name;
    printer->writes = 0;
  }
}

TEST_F(PrintTest, AKeyStopsPrintingAndIsDiscarded) {
  // The scripted user types everything at once: the x is waiting when the first byte is out.
  frontend.burst = true;
  EditResult got = Edit("|abcdef", "^K^Px");
  EXPECT_EQ(printer->jobs, std::vector<std::string>{"a"});
  EXPECT_EQ(got.text, "abcdef") << "the x was not typed";

  // An extended key goes as both its bytes (the scan code of Down would type a P).
  printer->jobs.clear();
  got = Edit("|abc\r\ndef", "^K^P<Down>");
  EXPECT_EQ(printer->jobs, std::vector<std::string>{"a"});
  EXPECT_EQ(got.text, "abc\r\ndef");
  EXPECT_EQ(got.line, 1);
}

// ---- The error list ----

const char* ErrorText(std::uint16_t number) {
  switch (number) {
    case 1:
      return "first";
    case 2:
      return "second";
    case 3:
      return "third";
    case 7:
      return "Syntax";
    default:
      return "other";
  }
}

struct Entry {
  std::uint16_t offset, number;
};

// Runs the editor with a list of errors and an error text routine of the host's.
class ErrorListTest : public EditorTest {
 protected:
  ~ErrorListTest() override {
    if (control.Buffer && own_list_) control.ErrorList = own_list_;
  }

  // Runs the editor on text with the cursor at cursor, the entries in the error list and the
  // keys, then ^K^D; gives the exit code. exit_keys: the host's exit table, or none.
  EditorExitCode Run(std::string_view text, std::uint16_t cursor, std::vector<Entry> entries,
                     std::vector<std::uint16_t> keys, std::uint16_t mode_flags = 9,
                     const std::uint8_t* exit_keys = kNoExitKeys) {
    dir.Write("edit.bas", text);
    if (control.Buffer) {
      control.ErrorList = own_list_;
      ReleaseEditor(control);
    }
    const ColourSettings colours{
        {0x0F, 0x07, 0x70, 0x70}, {0x0F, 0x07, 0x70, 0x70}, {0x1F, 0x0E, 0x71, 0x04}};
    EXPECT_EQ(InitEditor(control, machine, 64000, 1, 1, 80, 25, true, mode_flags, ".BAS", exit_keys,
                         nullptr, colours),
              0);
    EXPECT_EQ(LoadTextFile(control, "edit"), 0);
    list.fill(0);
    std::size_t at = 0;
    for (const Entry& entry : entries) {
      SetErrorEntry(&list[at], entry.offset, entry.number);
      at += kErrorEntrySize;
    }
    own_list_ = control.ErrorList;
    if (!entries.empty()) control.ErrorList = list.data();
    control.ErrorTextHook = hook;
    control.CursorOffset = cursor;
    ResetEditorView(control);
    frontend.on_wait = [this](const Screen& screen, int wait_ms) {
      if (wait_ms < 0) status_rows.push_back(testing::RowText(screen, 0));
    };
    for (std::uint16_t key : keys) frontend.Keys({key});
    frontend.Keys({0x0B, 0x04});
    return RunEditor(control, "");
  }

  bool StatusRowShowed(std::string_view start) const {
    for (const std::string& row : status_rows)
      if (row.starts_with(start)) return true;
    return false;
  }
  std::string StatusRows() const {
    std::string all;
    for (const std::string& row : status_rows) all += row + "\n";
    return all;
  }
  std::uint16_t ListOffset(int entry) const {
    return ErrorEntryOffset(&list[static_cast<std::size_t>(entry * kErrorEntrySize)]);
  }

  static constexpr std::uint8_t kNoExitKeys[1] = {0};
  std::array<std::uint8_t, 64> list{};
  ErrorTextHookFn hook = ErrorText;
  std::vector<std::string> status_rows;

 private:
  std::uint8_t* own_list_ = nullptr;  // the list InitEditor allocated, put back before release
};

// Ten lines of ten bytes: offsets 10, 50 and 90 are line starts.
std::string TenLines() {
  std::string text;
  for (int i = 0; i < 10; ++i) text += "line " + std::to_string(i) + "..\r\n";
  return text;
}

std::vector<std::uint16_t> Keys(std::initializer_list<std::uint16_t> words) { return words; }

TEST_F(ErrorListTest, StepsToTheEntryOnTheWantedSide) {
  const std::vector<Entry> three = {{10, 1}, {50, 2}, {90, 3}};
  const struct {
    const char* name;
    std::vector<Entry> entries;
    std::uint16_t cursor;
    std::uint16_t key;
    int offset;  // -1: no entry there
    const char* message;
  } cases[] = {
      {"NextError from an entry", three, 50, kAltX, 90, "Error 3: third"},
      {"PreviousError from an entry", three, 50, kAltE, 10, "Error 1: first"},
      {"NextError between entries", three, 11, kAltX, 50, "Error 2: second"},
      {"PreviousError behind the last", three, 95, kAltE, 90, "Error 3: third"},
      {"NextError at the start takes an entry at 0",
       {{0, 7}, {50, 2}},
       0,
       kAltX,
       0,
       "Error 7: Syntax"},
      {"NextError behind the last", three, 90, kAltX, -1, "*** No Errors Found. Press <ESC>"},
      {"PreviousError on the first", three, 10, kAltE, -1, "*** No Errors Found. Press <ESC>"},
      {"PreviousError at 0 with an entry at 0",
       {{0, 7}},
       0,
       kAltE,
       -1,
       "*** No Errors Found. Press <ESC>"},
  };
  for (const auto& c : cases) {
    status_rows.clear();
    EXPECT_EQ(Run(TenLines(), c.cursor, c.entries, Keys({c.key, 0x011B})), -1) << c.name;
    EXPECT_EQ(control.CursorOffset, c.offset < 0 ? c.cursor : c.offset) << c.name;
    EXPECT_TRUE(StatusRowShowed(c.message)) << c.name << "\n" << StatusRows();
  }
}

TEST_F(ErrorListTest, TheHookGivesTheText) {
  Run(TenLines(), 0, {{50, 7}}, Keys({kAltX, 'x'}));
  EXPECT_TRUE(StatusRowShowed("Error 7: Syntax  ")) << StatusRows();
  EXPECT_EQ(control.CursorOffset, 51) << "the x typed at the entry's position";
  hook = nullptr;
  status_rows.clear();
  Run(TenLines(), 0, {{50, 7}}, Keys({kAltX, 'x'}));
  EXPECT_TRUE(StatusRowShowed("Error 7:    ")) << "no text without a hook\n" << StatusRows();
}

TEST_F(ErrorListTest, TheSystemsEmptyList) {
  // The host's own list is empty: PreviousError finds nothing and the cursor stays.
  EXPECT_EQ(Run(TenLines(), 25, {}, Keys({kAltE, 'x', 0x011B})), -1);
  EXPECT_TRUE(StatusRowShowed("*** No Errors Found. Press <ESC>")) << StatusRows();
  EXPECT_EQ(control.CursorOffset, 25) << "the x was dropped while waiting for Esc";
  // With the host's exit keys, Alt-X leaves the editor instead.
  EXPECT_EQ(Run(TenLines(), 25, {{50, 2}}, Keys({kAltX}), 9, kExitKeyTable), 4);
  EXPECT_EQ(control.CursorOffset, 25);
}

TEST_F(ErrorListTest, FirstErrorOnEntry) {
  constexpr std::uint16_t kFirstError = 9 | mode::kFirstErrorOnEntry;
  Run(TenLines(), 20, {{10, 1}, {50, 2}}, Keys({'x'}), kFirstError);
  EXPECT_EQ(control.CursorOffset, 51);
  EXPECT_TRUE(StatusRowShowed("Error 2: second")) << StatusRows();
  // Nothing found: the message, and the run goes on.
  status_rows.clear();
  EXPECT_EQ(Run(TenLines(), 20, {}, Keys({0x011B, 'x'}), kFirstError), -1);
  EXPECT_TRUE(StatusRowShowed("*** No Errors Found. Press <ESC>")) << StatusRows();
  EXPECT_EQ(control.CursorOffset, 21);
}

TEST_F(ErrorListTest, EntriesMoveWithTheText) {
  // Two characters typed in front of the errors, then NextError from the start of the text.
  const std::vector<std::uint16_t> keys = {'x', 'x', 0x5000, 0x8400, kAltX};
  Run(TenLines(), 0, {{10, 1}, {50, 2}}, keys);
  EXPECT_EQ(control.CursorOffset, 12);
  EXPECT_EQ(ListOffset(0), 12);
  EXPECT_EQ(ListOffset(1), 52);
}

}  // namespace
}  // namespace corvane
