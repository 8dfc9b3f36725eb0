// The command lines of the four programs: -h, --help and --version, usage errors on stderr with
// exit code 2, `--` in front of a name that begins with '-', and help that fits 80 columns.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/pty_session.h"
#include "support/temp_dir.h"

// Runs the built programs as child processes and checks their exit code, what they print and which
// files they leave behind. Cases that need no terminal go through RunPiped, which hands back a
// Ran; cases where the program takes over a screen start a PtySession instead. Both run the child
// in the fixture's temporary directory, so a directory listing afterwards shows what the run
// created.
extern char** environ;

namespace corvane::testing {
namespace {

struct Ran {
  // Also stays -1 when the spawn itself fails, so neither case can match an expected exit code.
  int code = -1;  // the exit code; -1 when it did not end by exit
  std::string out, err;
};

// Runs the program without a terminal (stdin /dev/null, stdout and stderr to files) in cwd.
Ran RunPiped(const std::vector<std::string>& args, const std::string& cwd) {
  // Kept apart from cwd, so the captured output never shows up in a test's listing of its own
  // directory.
  TempDir capture;
  const std::string out = capture / "out", err = capture / "err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Files rather than pipes: the child can write any amount without blocking, so the parent may
  // simply wait for it and read afterwards.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The actions run in the child in the order added and before the exec, so a relative program
  // path would be looked up in cwd.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<char*> argv;
  // The pointers borrow from args, which outlives the spawn; the cast is there because posix_spawn
  // takes char* elements.
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  Ran ran;
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number, and pid means something only when that is 0.
  if (spawned != 0) return ran;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) ran.code = WEXITSTATUS(status);
  const auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  };
  ran.out = read(out);
  ran.err = read(err);
  return ran;
}

class CommandLineTest : public ::testing::Test {
 protected:
  // Lists the top level only, in no fixed order, so an exact comparison is dependable only while
  // at most one name is expected.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
      names.push_back(entry.path().filename().string());
    return names;
  }

  TempDir dir_;
};

constexpr const char* kPrograms[] = {CORVANE_BINARY, CORVANE_DOS_BINARY, CORVANE_CALL_BINARY,
                                     CORVANE_IMAGE_BINARY};

// Without a slash, npos + 1 wraps to 0 and the whole path is returned.
std::string NameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

TEST_F(CommandLineTest, EveryProgramTakesHelpAndVersion) {
  for (const std::string program : kPrograms) {
    SCOPED_TRACE(program);
    const Ran help = RunPiped({program, "--help"}, dir_.path());
    EXPECT_EQ(help.code, 0);
    // rfind from position 0 can match only at the start, which makes it a prefix test.
    EXPECT_EQ(help.out.rfind("Usage: " + NameOf(program) + " ", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    // getline drops the newline, so a line of exactly 80 bytes still passes.
    std::istringstream lines(help.out);
    int number = 0;
    for (std::string line; std::getline(lines, line);)
      EXPECT_LE(line.size(), 80u) << "line " << ++number << " of --help: " << line;
    const Ran short_help = RunPiped({program, "-h"}, dir_.path());
    EXPECT_EQ(short_help.code, 0);
    EXPECT_EQ(short_help.out, help.out) << "-h and --help differ";
    const Ran version = RunPiped({program, "--version"}, dir_.path());
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, NameOf(program) + " " CORVANE_VERSION "\n");
    EXPECT_EQ(version.err, "");
  }
  EXPECT_TRUE(Files().empty());
}

TEST_F(CommandLineTest, AnUnknownOptionIsAUsageErrorOnStderr) {
  for (const std::string program : kPrograms)
    for (const std::string option : {"--bogus", "-x.bas", "-"}) {
      SCOPED_TRACE(program + " " + option);
      // The extra word checks that a later argument does not turn the bad option into a normal
      // run.
      const Ran ran = RunPiped({program, option, "more"}, dir_.path());
      EXPECT_EQ(ran.code, 2);
      EXPECT_EQ(ran.out, "");
      EXPECT_EQ(ran.err.rfind(NameOf(program) + ": unknown option " + option, 0), 0u) << ran.err;
      EXPECT_NE(ran.err.find("Usage: " + NameOf(program) + " "), std::string::npos) << ran.err;
    }
  EXPECT_TRUE(Files().empty());
}

// In a terminal, where it would otherwise start editing: nothing is made, the tty is as it was.
TEST_F(CommandLineTest, TheEditorGivenABadOptionStartsNothing) {
  PtySession session;
  PtySession::Options options;
  options.args = {CORVANE_BINARY, "--bogus"};
  options.cwd = dir_.path();
  ASSERT_TRUE(session.Start(options));
  EXPECT_EQ(session.WaitExit(), ExitStatus::Code(2)) << session.Dump();
  EXPECT_TRUE(session.ScreenContains("corvane: unknown option --bogus"));
  // No escape sequence at all was sent, so the editor never began to set up a screen.
  EXPECT_EQ(session.output().find("\x1b["), std::string::npos);
  EXPECT_TRUE(SameTtyModes(session.initial_tty_modes(), session.TtyModes()));
  EXPECT_TRUE(Files().empty());
}

// A name that ends in '/' is no file: refused with the reason, nothing made.
TEST_F(CommandLineTest, ANameEndingInASlashIsRefused) {
  std::filesystem::create_directory(dir_.path() + "/sub");
  const struct {
    const char* name;
    const char* reason;
  } cases[] = {{"sub/", "Is a directory"}, {"nosuch/", "Not a directory"}};
  for (const auto& c : cases) {
    const Ran ran = RunPiped({CORVANE_BINARY, c.name}, dir_.path());
    EXPECT_EQ(ran.code, 1) << c.name;
    EXPECT_EQ(ran.err, std::string("corvane: ") + c.name + ": " + c.reason + "\n");
  }
  // Only the directory made above is left; "nosuch" was not created on the way to the error.
  EXPECT_EQ(Files(), std::vector<std::string>{"sub"});
}

// Behind --, a name that begins with '-' is a file; behind the file, words are parameters.
TEST_F(CommandLineTest, TwoDashesLetTheEditorEditADashName) {
  PtySession session;
  PtySession::Options options;
  // Were --help still read as an option here, the usage text would appear and the wait for "New
  // File" would fail.
  options.args = {CORVANE_BINARY, "--", "-x.bas", "--help", "-b"};
  options.cwd = dir_.path();
  ASSERT_TRUE(session.Start(options));
  ASSERT_TRUE(session.WaitFor("New File"));
  // No Enter is typed, so the saved file is these six characters and the 1Ah end mark, with no
  // line end.
  session.Send("10 END");
  session.Send("\x0b\x04");  // ^K^D
  EXPECT_EQ(session.WaitExit(), ExitStatus::Code(0)) << session.Dump();
  EXPECT_EQ(Files(), std::vector<std::string>{"-x.bas"});
  EXPECT_EQ(dir_.Read("-x.bas"), std::string("10 END\x1a"));
}

// What follows the program's name is its command tail, options or not; -- ends the options.
TEST_F(CommandLineTest, DosProgramsGetTheirWordsAsTheyStand) {
  const std::string helloc = std::string(DOS_PROGRAMS_DIR) + "/HELLOC.COM";
  std::filesystem::copy_file(helloc, dir_.path() + "/HELLOC.COM");
  // The same program under a name that can be reached only behind --.
  std::filesystem::copy_file(helloc, dir_.path() + "/-x.com");
  struct Case {
    std::vector<std::string> args;
    const char* shown;
  };
  // argc counts the program itself: two words give 3. In the second case -- is used up by
  // corvane-dos; passed on, it would make argc 3 instead of 2.
  const Case kCases[] = {
      {{"HELLOC.COM", "--help", "-x"}, "argc=3 [--help] [-x]"},
      {{"--", "-x.com", "--version"}, "argc=2 [--version]"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.shown);
    PtySession session;
    PtySession::Options options;
    options.args = {CORVANE_DOS_BINARY};
    options.args.insert(options.args.end(), c.args.begin(), c.args.end());
    options.cwd = dir_.path();
    ASSERT_TRUE(session.Start(options));
    EXPECT_TRUE(session.WaitFor(c.shown));
    // hello.c returns 4 at its end, after its file was written and read back and malloc succeeded;
    // 1 to 3 name the step that failed.
    EXPECT_EQ(session.WaitExit(), ExitStatus::Code(4)) << session.Dump();
  }
}

}  // namespace
}  // namespace corvane::testing
