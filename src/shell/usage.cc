// The text of --help: the command line, every key, the files and the settings.
#include "shell/usage.h"

namespace corvane {

namespace {

// Holds the whole help text as one constant and hands it out through a single function. The
// compiler joins the adjacent literals into one string, so each output line needs its own \n and a
// missing one runs two lines together. Nothing ties the wording to the code it describes: the
// shell's keys are set in kExitKeyTable, the default extension is passed to InitEditor, and Run
// builds the parameter line from the words after FILE, so a change there has to be repeated here
// by hand. The lines are aligned with blanks, which a changed entry has to keep.
constexpr const char kUsage[] =
    "Usage: corvane [FILE [PARAMETERS...]]\n"
    "       corvane --help | -h | --version\n"
    "\n"
    "A full-screen editor for BASIC programs. FILE is the file to edit (\".BAS\" is added\n"
    "to a name without extension); the further words are the compiler's parameter line.\n"
    "Without FILE the editor asks for the name.\n"
    "\n"
    "Leaving and the shell's keys:\n"
    "  ^K^D  save and end      ^K^Q  end (a modified text is offered for saving)\n"
    "  F2, Alt-X  save if modified and end\n"
    "  F1   help screen               F10   edit the parameter line\n"
    "  F5   show the screen the last compile left\n"
    "  F9, Alt-C  compile   F7  send   F8  receive   F3  command shell\n"
    "\n"
    "Moving (control key, or PC key):\n"
    "  ^S ^D  Left Right  character     ^A ^F  Ctrl-Left Ctrl-Right  word\n"
    "  ^E ^X  Up Down  line             ^W ^Z  scroll the window a line\n"
    "  ^R ^C  PgUp PgDn  page           ^Q^S ^Q^D  Home End  line start, line end\n"
    "  ^Q^E ^Q^X  Ctrl-Home Ctrl-End  window top, window bottom\n"
    "  ^Q^R ^Q^C  Ctrl-PgUp Ctrl-PgDn  text start, text end\n"
    "  ^Q^B ^Q^K  block begin, block end   ^Q^P  previous position\n"
    "  ^Q0 ^Q1 ^Q2 ^Q3  place marker 0 to 3   Alt-E  previous error\n"
    "\n"
    "Editing:\n"
    "  Enter, ^M  new line              ^N  insert a line break at the cursor\n"
    "  ^G, Del  delete the character    Backspace, ^H  delete the character left\n"
    "  ^T  delete word   ^Y  delete line   ^Q^Y  delete to the line end\n"
    "  ^Q^L  restore the line   ^I, Tab  tab   ^P  type the next key literally\n"
    "  ^V, Ins  insert / overwrite   ^Q^I  auto-indent   ^O^T  tab mode\n"
    "\n"
    "Find:\n"
    "  ^Q^F  find   ^Q^A  find and replace   ^L  find again\n"
    "  options: a count, W whole words, U ignore case, N no questions, G whole text,\n"
    "  B backwards, L in the block, S sounds alike\n"
    "\n"
    "Blocks:\n"
    "  ^K^B ^K^K  mark begin, end   ^K^T  mark a word   ^K^H  show or hide\n"
    "  ^K^C copy   ^K^V move   ^K^Y delete   ^K^R read a file   ^K^W write to a file\n"
    "  ^K^P print   ^K0 ^K1 ^K2 ^K3  set place marker 0 to 3\n"
    "\n"
    "Files: drive C: is the directory the editor was started in, drive Z: the host root.\n"
    "A FILE containing '/' is taken as a host path. A save renames the old file to\n"
    "a .BAK backup and writes the text with one 1Ah end byte behind it.\n"
    "\n"
    "Settings (environment, all optional):\n"
    "  CORVANE_DRIVE_<L>=DIR   map drive letter L (D to Y) to the host directory DIR\n"
    "  COMSPEC=PROGRAM         the command shell of F3 (a DOS path, or a host path with '/');\n"
    "                          without it $SHELL, else /bin/sh\n"
    "  CORVANE_GRAPHICS=KIND   sixel or symbols: a program's graphics screen is shown as\n"
    "                          sixel graphics or braille characters; default: ask the terminal\n"
    "  CORVANE_PRINTER=FILE    printouts (Ctrl-K Ctrl-P) are appended to FILE; without it they\n"
    "                          go to the print spooler (lp) if it is installed, else nowhere\n"
    "  CORVANE_COLORS=exact    the exact CGA colours (24-bit) on a terminal with direct colour\n"
    "                          (COLORTERM=truecolor); by default the terminal's own 16 colours,\n"
    "                          so its colour scheme applies\n"
    "  CORVANE_ESCDELAY=MS     how long a lone Esc waits before it counts as the Esc key\n"
    "                          (0 to 10000 ms, default 50)\n"
    "  CORVANE_SOUND=DEVICE    the speaker's tones play on the ALSA device DEVICE (\"default\"\n"
    "                          without it); off, or no sound device, keeps them silent\n";

}  // namespace

// Returns a pointer to the constant itself, not a copy. The array lives as long as the program, so
// the caller may keep the pointer but must not free it or write through it. The text ends with a
// zero byte and its last line already has a newline, so it can be printed as it stands. kUsage is
// local to this source file, which makes this function the one way to reach it from elsewhere.
const char* UsageText() { return kUsage; }

}  // namespace corvane
