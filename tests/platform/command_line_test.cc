// The options in front of a command line's other words.
#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

// The destination that ReadOptions fills through the member pointers in kRows. Both members start
// false, so a true after the call means the matching option was read.
struct Flags {
  bool help = false;
  bool version = false;
};

constexpr OptionRow<Flags> kRows[] = {
    {"--help", "-h", &Flags::help},
    {"--version", "", &Flags::version},
};

TEST(CommandLineTest, OptionsEndAtTheFirstOperandOrBehindTwoDashes) {
  struct Case {
    std::vector<std::string> words;
    std::size_t first_operand;
    const char* error;  // empty when none
    bool help, version;
  };
  // first_operand counts the words used up, so a "--" that ends the options is included: of
  // "--version", "--", "--" the first two are taken and the last is an operand. On an error it is
  // the index of the refused word, and options before it stay set: "-h", "-x.bas" stops at 1 with
  // help true.
  const Case kCases[] = {
      {{}, 0, "", false, false},
      {{"prog.bas", "-a", "--help"}, 0, "", false, false},  // behind the operand: its words
      {{"-h"}, 1, "", true, false},
      {{"--help", "--version", "x"}, 2, "", true, true},
      {{"--", "-x.bas", "--help"}, 1, "", false, false},
      {{"--version", "--", "--"}, 2, "", false, true},
      {{"--bogus"}, 0, "unknown option --bogus", false, false},
      {{"-h", "-x.bas"}, 1, "unknown option -x.bas", true, false},
      {{"-"}, 0, "unknown option -", false, false},
      {{"--help=yes"}, 0, "unknown option --help=yes", false, false},
      {{"-hv"}, 0, "unknown option -hv", false, false},
      {{"--version", ""}, 1, "", false, true},  // an empty word is an operand
  };
  for (const Case& c : kCases) {
    std::string shown;
    // The brackets keep an empty word visible in a failure's trace.
    for (const std::string& word : c.words) shown += "[" + word + "]";
    SCOPED_TRACE(shown);
    Flags flags;
    const OptionsRead read = ReadOptions(c.words, kRows, flags);
    EXPECT_EQ(read.first_operand, c.first_operand);
    EXPECT_EQ(read.error, c.error);
    EXPECT_EQ(flags.help, c.help);
    EXPECT_EQ(flags.version, c.version);
  }
}

}  // namespace
}  // namespace corvane
