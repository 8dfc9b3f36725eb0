// corvane-image: see tools/image_tool.h.
#include <iostream>
#include <string>
#include <vector>

#include "tools/image_tool.h"

// Passes the terminal probe as a function, and the tool's result becomes the exit status.
int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return corvane::RunImageTool(args, std::cout, std::cerr, corvane::ShowTargetOfStandardOutput);
}
