// The text that --help (or -h) prints.
#pragma once

namespace corvane {

const char* UsageText();

}  // namespace corvane
