// The text that --help (or -h) prints, and the lines a usage error shows.
#pragma once

#include <string>

namespace corvane {

const char* UsageText();
// The command line's form and where to learn more: for a usage error, on stderr.
std::string UsageSynopsis();

}  // namespace corvane
