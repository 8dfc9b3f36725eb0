// The options in front of a program's other words: a table of names, each setting one flag. `--`
// ends the options; any other word that begins with '-' and is not in the table is a usage error,
// so a mistyped option never becomes a file name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// One option: its long name ("--help"), its short name ("-h", or empty) and the flag it sets.
template <typename Flags>
struct OptionRow {
  std::string_view long_name;
  std::string_view short_name;
  bool Flags::*flag;
};

// The options read from the front of a command line.
struct OptionsRead {
  std::size_t first_operand = 0;  // index of the first word behind the options (and any `--`)
  std::string error;              // the usage error, or empty
};

// Sets the flags of the options at the front of words, up to the first word that does not begin
// with '-' or just behind a `--`. "-" alone is no option and no operand either: an error.
template <typename Flags, std::size_t kRows>
OptionsRead ReadOptions(const std::vector<std::string>& words,
                        const OptionRow<Flags> (&table)[kRows], Flags& flags) {
  OptionsRead read;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--") {
      read.first_operand = i + 1;
      return read;
    }
    if (word.empty() || word[0] != '-') {
      read.first_operand = i;
      return read;
    }
    bool known = false;
    for (const OptionRow<Flags>& row : table)
      if (word == row.long_name || (!row.short_name.empty() && word == row.short_name)) {
        flags.*row.flag = true;
        known = true;
      }
    if (!known) {
      read.first_operand = i;
      read.error = "unknown option " + word;
      return read;
    }
  }
  read.first_operand = words.size();
  return read;
}

}  // namespace corvane
