// End-to-end tests of start-up and shutdown: the file name prompt, the command-line forms, the
// new-file path through to a saved file, and the terminal as it is left behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <strings.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/pty_session.h"
#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

// Runs the editor binary in a pseudo-terminal and checks what it shows, how it exits, which files
// it leaves and what state the terminal is in afterwards. The fixture holds one directory and one
// session for tests that run the program once; tests that loop over cases make a session per case.
// Keys go out once the prompt has been seen, and files and tty modes are checked after WaitExit,
// when the program can no longer change them.
constexpr std::string_view kPrompt = "Enter file name to edit: ";
constexpr std::string_view kWildcardMessage = "Wildcards are not allowed in filename";
constexpr std::string_view kBackspace = "\x7f";
constexpr std::string_view kSaveAndExit = "\x0b\x04";  // ^K ^D

// Each test runs the program in a directory of its own.
class StartupTest : public ::testing::Test {
 protected:
  ::testing::AssertionResult Start(std::vector<std::string> args, bool under_shell = false,
                                   std::string shell_epilogue = "") {
    PtySession::Options options;
    options.args = {CORVANE_BINARY};
    // The binary must stay args[0], the program to run, so the caller's arguments go in behind it.
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.cwd = dir_.path();
    options.under_shell = under_shell;
    options.shell_epilogue = std::move(shell_epilogue);
    return session_.Start(options);
  }

  ::testing::AssertionResult WaitForPrompt() {
    // The text alone is not enough: RowText keeps trailing blanks, so the prompt's last space
    // would match a cell not yet written. The cursor settles it: the prompt is 25 characters long,
    // so the cursor must stand at column 25, counted from 0.
    return session_.WaitFor(
        [](const PtySession& session) {
          return session.RowText(0).starts_with(kPrompt) &&
                 session.CursorPos() == CursorPosition{0, static_cast<int>(kPrompt.size())};
        },
        "the file name prompt on row 0 with the cursor after it");
  }

  // Bare names of the directory's entries, in no particular order, so callers count or search them
  // and don't rely on positions.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
      names.push_back(entry.path().filename().string());
    return names;
  }

  TempDir dir_;
  // Declared after dir_ and so destroyed before it: a program still running is killed before its
  // working directory's owner goes.
  PtySession session_;
};

TEST_F(StartupTest, PromptsForFileNameOnTheFirstRow) {
  ASSERT_TRUE(Start({}));
  EXPECT_TRUE(WaitForPrompt());
}

TEST_F(StartupTest, TypedNameWithBackspaceCorrectionStartsNewFileSavedByCtrlKD) {
  ASSERT_TRUE(Start({}));
  ASSERT_TRUE(WaitForPrompt());
  session_.Send("nwe");
  // Two backspaces cut "nwe" to "n"; "ew.bas" then completes "new.bas".
  session_.Send(std::string(kBackspace) + std::string(kBackspace));
  session_.Send("ew.bas");
  // Enter is held back until the whole correction is echoed. The blank after the name is part of
  // the match, so a leftover character behind "new.bas" fails the wait.
  ASSERT_TRUE(session_.WaitFor(
      [](const PtySession& session) {
        return session.RowText(0).starts_with(std::string(kPrompt) + "new.bas ");
      },
      "the corrected name echoed after the prompt"));
  session_.Send("\r");
  ASSERT_TRUE(session_.WaitFor("New File"));
  // The notice has to be seen before its absence means anything; this wait alone would pass at
  // once on a screen where it was not drawn yet.
  ASSERT_TRUE(session_.WaitForGone("New File"));
  session_.Send(kSaveAndExit);
  EXPECT_EQ(session_.WaitExit(), ExitStatus::Code(0)) << session_.Dump();

  std::vector<std::string> saved;
  // The comparison ignores case, so NEW.BAS counts as well, while two files differing only in case
  // fail the size check below.
  for (const std::string& name : Files())
    if (strcasecmp(name.c_str(), "new.bas") == 0) saved.push_back(name);
  ASSERT_EQ(saved.size(), 1u) << "files: " << ::testing::PrintToString(Files());
  EXPECT_EQ(dir_.Read(saved[0]), "\x1a");  // the empty text and its end byte
}

struct WildcardCase {
  const char* label;
  std::vector<std::string> args;
  // Includes the closing "\r", since it is sent as it stands.
  std::string typed;  // at the prompt; empty when the name is on the command line
};

TEST_F(StartupTest, WildcardNameIsRefusedWithMessage) {
  const WildcardCase kCases[] = {
      {"star on the command line", {"a*.bas"}, ""},
      {"question mark on the command line", {"a?.bas"}, ""},
      {"star typed at the prompt", {}, "a*.bas\r"},
      {"question mark typed at the prompt", {}, "a?.bas\r"},
  };
  for (const WildcardCase& test : kCases) {
    SCOPED_TRACE(test.label);
    TempDir dir;
    PtySession session;
    PtySession::Options options;
    options.args = {CORVANE_BINARY};
    options.args.insert(options.args.end(), test.args.begin(), test.args.end());
    options.cwd = dir.path();
    ASSERT_TRUE(session.Start(options));
    // A name from the command line is judged without a prompt, so waiting for one would fail these
    // cases.
    if (!test.typed.empty()) {
      ASSERT_TRUE(session.WaitFor(kPrompt));
      session.Send(test.typed);
    }
    EXPECT_TRUE(session.WaitFor(kWildcardMessage));
    // A refused name still ends with exit code 0, unlike the unusable settings tested below, which
    // end with 1.
    EXPECT_EQ(session.WaitExit(), ExitStatus::Code(0));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "the name was taken as a file";
  }
}

TEST_F(StartupTest, EmptyNameAtThePromptEnds) {
  ASSERT_TRUE(Start({}));
  ASSERT_TRUE(WaitForPrompt());
  session_.Send("\r");
  EXPECT_EQ(session_.WaitExit(), ExitStatus::Code(0)) << session_.Dump();
  EXPECT_TRUE(Files().empty());
}

struct RestoreCase {
  const char* label;
  std::function<void(PtySession&)> end;
  // Under the shell a death by SIGTERM would arrive as 128 + 15 = 143, and a handled one as the
  // program's own code.
  std::optional<ExitStatus> expected;  // nullopt: any way of ending
};

// Run under a non-interactive sh, which leaves the tty as the program left it; the shell then
// writes a line of its own, which must come out at the start of a row in the default colours.
TEST_F(StartupTest, TerminalIsRestoredOnEveryWayOut) {
  const RestoreCase kCases[] = {
      {"empty name at the prompt", [](PtySession& session) { session.Send("\r"); },
       ExitStatus::Code(0)},
      {"SIGTERM at the prompt", [](PtySession& session) { EXPECT_TRUE(session.Kill(SIGTERM)); },
       std::nullopt},
  };
  constexpr std::string_view kMarker = "shell-again";
  for (const RestoreCase& test : kCases) {
    SCOPED_TRACE(test.label);
    TempDir dir;
    PtySession session;
    PtySession::Options options;
    options.args = {CORVANE_BINARY};
    options.cwd = dir.path();
    options.under_shell = true;
    // The newline tests the output modes: without the newline translation it would move down but
    // not back to column 0, and the marker would start mid-row. No newline follows the marker, so
    // the cursor stays on its row.
    options.shell_epilogue = "printf '\\n" + std::string(kMarker) + "'";
    ASSERT_TRUE(session.Start(options));
    ASSERT_TRUE(session.WaitFor(kPrompt));
    test.end(session);
    std::optional<ExitStatus> status = session.WaitExit();
    ASSERT_TRUE(status) << "the program did not end\n" << session.Dump();
    if (test.expected) {
      EXPECT_EQ(status, test.expected);
    }

    EXPECT_TRUE(SameTtyModes(session.initial_tty_modes(), session.TtyModes()));
    EXPECT_TRUE(session.cursor_visible());
    EXPECT_EQ(session.cursor_shape(), 1) << "cursor shape left changed (1 is the block)";
    EXPECT_FALSE(session.alternate_screen());
    // Must come before the cursor is read, as it takes in any shell output still unread.
    ASSERT_TRUE(session.WaitFor(kMarker));
    int row = session.CursorPos().row;
    std::string shown;
    // Stays -1 while the cells are plain; otherwise keeps the first offending column for the
    // failure message.
    int first_coloured = -1;
    for (int column = 0; column < static_cast<int>(kMarker.size()); ++column) {
      CellView cell = session.Cell(row, column);
      shown += cell.glyph;
      bool plain = cell.default_fg && cell.default_bg && !cell.bold && !cell.reverse && !cell.blink;
      if (!plain && first_coloured < 0) first_coloured = column;
    }
    EXPECT_EQ(shown, kMarker) << "the shell's line does not start a row\n" << session.Dump();
    EXPECT_EQ(first_coloured, -1) << "the shell's text is not in the default colours\n"
                                  << session.Dump();
  }
}

// A terminal that cannot position the cursor, and settings that make no sense, end at once
// with a message, the terminal untouched.
TEST_F(StartupTest, UnusableTerminalOrSettingEndsWithAMessage) {
  struct Case {
    const char* name;
    const char* value;
    const char* message;
  };
  // variable, value, message
  constexpr Case kCases[] = {
      {"TERM", "dumb", "corvane: this terminal cannot position the cursor (TERM=dumb)"},
      {"CORVANE_ESCDELAY", "fast", "corvane: CORVANE_ESCDELAY must be a number of milliseconds"},
      {"CORVANE_COLORS", "all", "corvane: CORVANE_COLORS must be \"exact\" or unset"},
      {"CORVANE_PRINTER", "/", "corvane: CORVANE_PRINTER=/: Is a directory"},
      {"CORVANE_DOS_TRACE", "/nonexistent/trace",
       "corvane: CORVANE_DOS_TRACE=/nonexistent/trace: No such file or directory"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PtySession session;
    PtySession::Options options;
    options.args = {CORVANE_BINARY, "prog.bas"};
    options.cwd = dir_.path();
    // Replaces the harness's own value where the name is already set, as with TERM.
    options.env = {{c.name, c.value}};
    ASSERT_TRUE(session.Start(options));
    // Text is matched within one row, so a message must fit in 80 columns; the longest here, for
    // CORVANE_DOS_TRACE, takes 72.
    EXPECT_TRUE(session.WaitFor(c.message));
    EXPECT_EQ(session.WaitExit(), ExitStatus::Code(1));
    // Searches the raw bytes, because a control sequence leaves no text on the rendered screen.
    EXPECT_EQ(session.output().find("\x1b["), std::string::npos);
    EXPECT_TRUE(SameTtyModes(session.initial_tty_modes(), session.TtyModes()));
  }
  // The cases share dir_, so one check after the loop covers them all.
  EXPECT_TRUE(Files().empty());
}

// -h alone is --help: the same text, and nothing else happens.
TEST_F(StartupTest, DashHIsHelp) {
  std::string help;
  for (const char* option : {"--help", "-h"}) {
    PtySession session;
    PtySession::Options options;
    options.args = {CORVANE_BINARY, option};
    options.cwd = dir_.path();
    ASSERT_TRUE(session.Start(options));
    ASSERT_EQ(session.WaitExit(), ExitStatus::Code(0)) << option;
    // The first pass stores the text and the second compares with it. Raw output is used because
    // the screen keeps only its last 25 rows.
    if (help.empty())
      help = session.output();
    else
      EXPECT_EQ(session.output(), help) << "-h and --help differ";
  }
  // Also fails if both options printed nothing, which the comparison alone would accept.
  EXPECT_NE(help.find("^K^D"), std::string::npos) << help;
  EXPECT_TRUE(Files().empty());
}

TEST_F(StartupTest, VersionIsPrintedAndEnds) {
  ASSERT_TRUE(Start({"--version"}));
  // The macro is a string literal, joined to the one before it at compile time.
  EXPECT_TRUE(session_.WaitFor("corvane " CORVANE_VERSION));
  EXPECT_EQ(session_.WaitExit(), ExitStatus::Code(0));
  EXPECT_TRUE(SameTtyModes(session_.initial_tty_modes(), session_.TtyModes()));
  EXPECT_TRUE(Files().empty());
}

}  // namespace
}  // namespace corvane::testing
