// End to end: a DOS program run as the editor's command shell calls each interrupt 60h service
// in the real terminal. The screen is read while it runs; the program writes what the services
// gave back to a file (tests/dos/programs/svc60.asm).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "e2e/pty_session.h"
#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

constexpr std::string_view kF3 = "\x1bOR", kDown = "\x1b[B";

// The glyphs of count cells of a row from column on.
std::string Glyphs(const PtySession& session, int row, int column, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += session.Cell(row, column + i).glyph;
  return text;
}

std::string Repeat(std::string_view glyph, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += glyph;
  return text;
}

TEST(ServicesEndToEnd, ADosProgramCallsEachInterrupt60Service) {
  TempDir dir;
  std::filesystem::copy_file(std::string(DOS_PROGRAMS_DIR) + "/SVC60.COM", dir / "SVC60.COM");
  dir.Write("prog.bas", "10 END\r\n");
  PtySession session;
  PtySession::Options options;
  options.args = {CORVANE_BINARY, "prog"};
  options.cwd = dir.path();
  options.env = {{"COMSPEC", "C:\\SVC60.COM"}, {"CORVANE_SOUND", "off"}};
  ASSERT_TRUE(session.Start(options));
  ASSERT_TRUE(session.WaitFor("10 END"));
  session.Send(kF3);

  // The frame of function 09h, then the line input in its double frame with the prompt and the
  // initial text.
  ASSERT_TRUE(session.WaitFor("Type:abc"));
  EXPECT_EQ(Glyphs(session, 1, 50, 21), "╔" + Repeat("═", 19) + "╗");
  EXPECT_EQ(Glyphs(session, 3, 50, 21), "╚" + Repeat("═", 19) + "╝");
  EXPECT_EQ(Glyphs(session, 5, 2, 40), "╔" + Repeat("═", 15) + " Name " + Repeat("═", 17) + "╗");
  EXPECT_EQ(session.CursorPos(), (CursorPosition{6, 11}));
  session.Send("def\r");

  // The pick list in a double frame while the user chooses, the line input left in a single
  // one; the cursor on the selected item.
  ASSERT_TRUE(session.WaitFor(" Pick "));
  EXPECT_EQ(Glyphs(session, 5, 2, 3), "┌──");
  EXPECT_EQ(Glyphs(session, 6, 2, 12), "│Type:abcdef");
  EXPECT_EQ(Glyphs(session, 10, 5, 9), "╔ Pick ═╗");
  EXPECT_EQ(Glyphs(session, 12, 5, 9), "║ Two   ║");
  EXPECT_EQ(session.CursorPos(), (CursorPosition{11, 7}));
  session.Send(std::string(kDown) + "\r");

  // The message box over the screen, which comes back when a key is pressed.
  ASSERT_TRUE(session.WaitFor("Done"));
  EXPECT_EQ(Glyphs(session, 15, 10, 8), "╔" + Repeat("═", 6) + "╗");
  EXPECT_EQ(Glyphs(session, 16, 10, 8), "║ Done ║");
  EXPECT_EQ(Glyphs(session, 10, 5, 9), "┌ Pick ─┐");
  session.Send("x");
  ASSERT_TRUE(session.WaitForGone("Done"));
  EXPECT_EQ(Glyphs(session, 15, 10, 8), "        ");
  EXPECT_EQ(Glyphs(session, 10, 5, 9), "┌ Pick ─┐");

  ASSERT_TRUE(session.WaitFor("Press any key to return to editor"));
  const std::string expected = "V=" CORVANE_VERSION "\r\nF=\r\nL=abcdef\r\nA=1  ";
  EXPECT_EQ(dir.Read("SVC60.TXT").substr(0, expected.size()), expected);
  EXPECT_NE(dir.Read("SVC60.TXT").find("\r\nP=0001\r\nM=0004\r\n"), std::string::npos);
  session.Send("x");
  ASSERT_TRUE(session.WaitFor("10 END"));
  session.Send("\x0b\x11");  // ^K^Q
  EXPECT_EQ(session.WaitExit(), ExitStatus::Code(0));
}

}  // namespace
}  // namespace corvane::testing
