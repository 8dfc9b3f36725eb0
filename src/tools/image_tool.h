// The corvane-image command: screen image files to PNG and back, and shown in the terminal.
//   corvane-image to-png IMAGE PNG
//   corvane-image from-png PNG IMAGE
//   corvane-image show IMAGE
// Exit codes: 0 done, 1 a file that cannot be read, converted or written (with the reason on
// the error stream), 2 wrong usage.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "terminal/graphics_view.h"

namespace corvane {

// How `show` draws: the kind of graphics and the terminal's width in columns.
struct ShowTarget {
  GraphicsKind kind = GraphicsKind::kSymbols;
  int columns = 120;
};

// Runs the command with args (the words after the program name). show_target is asked only by
// `show`.
int RunImageTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                 const std::function<ShowTarget()>& show_target);

// The target for standard output: CORVANE_GRAPHICS, else (on a terminal) the terminal's answer
// to the device-attribute query; the terminal's width, or 120 columns when output is not a
// terminal.
ShowTarget ShowTargetOfStandardOutput();

}  // namespace corvane
