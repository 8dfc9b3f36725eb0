// The text of --help: the command line, every key, the files and the settings.
#include "shell/usage.h"

#include <string_view>

namespace corvane {

namespace {

// One string joined by the compiler from adjacent literals, so each row needs its own \n; a row
// without it would run into the next. The first row has a second use: UsageSynopsis cuts the text
// at the first \n, so the whole command-line form must stay on that row, with nothing put in front
// of it. The text is kept by hand and nothing checks it against the code: a change to
// kExitKeyTable, where F9 and Alt-C are two entries for compile, or to the values MakeSpeaker
// accepts, has to be repeated here.
constexpr const char kUsage[] =
    "Usage: corvane [OPTIONS] [FILE [PARAMETERS...]]\n"
    "\n"
    "A full-screen editor for BASIC programs. FILE is the file to edit (\".BAS\" is\n"
    "added to a name without extension); the further words, as they stand, are the\n"
    "compiler's parameter line. Without FILE the editor asks for the name.\n"
    "\n"
    "Options, in front of FILE (-- ends them, for a FILE that begins with '-'):\n"
    "  -h, --help     this text\n"
    "  --version      the version\n"
    "\n"
    "Leaving and the shell's keys:\n"
    "  ^K^D  save and end      ^K^Q  end (a modified text is offered for saving)\n"
    "  ^K^S  save and go on editing where you are\n"
    "  F2, Alt-X  save if modified and end\n"
    "  F1   help screen               F10   edit the parameter line\n"
    "  F5   show the screen the last compile or command shell left\n"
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
    "  ^Q^N  go to a line by its number\n"
    "\n"
    "Editing:\n"
    "  Enter, ^M  new line              ^N  insert a line break at the cursor\n"
    "  ^G, Del  delete the character    Backspace, ^H  delete the character left\n"
    "  ^T  delete word   ^Y  delete line   ^Q^Y  delete to the line end\n"
    "  ^Q^L  restore the line   ^I, Tab  tab   ^P  type the next key literally\n"
    "  ^V, Ins  insert / overwrite   ^Q^I  auto-indent   ^O^T  tab mode\n"
    "  ^U  undo   ^^ (Ctrl-6)  redo: typing undoes a run at a time (a pause of a\n"
    "      second ends a run), a command at a time; at the state last saved the text\n"
    "      counts as unmodified again\n"
    "\n"
    "Find:\n"
    "  ^Q^F  find   ^Q^A  find and replace   ^L  find again\n"
    "  options: a count, W whole words, U ignore case, N no questions, G whole text,\n"
    "  B backwards, L in the block, S sounds alike\n"
    "  Up, Down in the Find and Replace prompts: the last 16 strings given there\n"
    "\n"
    "Blocks:\n"
    "  ^K^B ^K^K  mark begin, end   ^K^T  mark a word   ^K^H  show or hide\n"
    "  ^K^C copy   ^K^V move   ^K^Y delete   ^K^R read a file   ^K^W write to a file\n"
    "  ^K^P print   ^K0 ^K1 ^K2 ^K3  set place marker 0 to 3\n"
    "\n"
    "Files: drive C: is the directory the editor was started in, drive Z: the host\n"
    "root. A FILE containing '/' is taken as a host path. A save renames the old\n"
    "file to a .BAK backup and writes the text in the file's kind, shown on the\n"
    "status row: a DOS file with CR LF line ends and one 1Ah end byte behind it, a\n"
    "Linux file (no CR, no 1Ah) with LF line ends and no end byte; a UTF-8 file of\n"
    "PC characters is edited as those and saved in UTF-8. A file that may be read\n"
    "but not written opens read-only: saves are refused.\n"
    "\n"
    "Settings (environment, all optional):\n"
    "  CORVANE_DRIVE_<L>=DIR   map drive letter L (D to Y) to the host directory DIR\n"
    "  COMSPEC=PROGRAM         the command shell of F3 (a DOS path, or a host path\n"
    "                          with '/'); without it $SHELL, else /bin/sh\n"
    "  CORVANE_GRAPHICS=KIND   sixel or symbols: a program's graphics screen is shown\n"
    "                          as sixel graphics or braille characters; without it\n"
    "                          the terminal is asked\n"
    "  CORVANE_PRINTER=FILE    printouts (Ctrl-K Ctrl-P) are appended to FILE;\n"
    "                          without it they go to the print spooler (lp) if it\n"
    "                          is installed, else nowhere\n"
    "  CORVANE_CHARSET=SET     pc: every file byte for byte as PC characters; utf-8:\n"
    "                          every file of UTF-8 PC characters (plain ASCII too) in\n"
    "                          UTF-8; default: decided by the file\n"
    "  CORVANE_COLORS=exact    the exact CGA colours (24-bit) on a terminal with\n"
    "                          direct colour (COLORTERM=truecolor); by default the\n"
    "                          terminal's own 16 colours, so its colour scheme\n"
    "                          applies\n"
    "  NO_COLOR=1              no colours (set, not empty): monochrome attributes\n"
    "  CORVANE_ESCDELAY=MS     how long a lone Esc waits before it counts as the Esc\n"
    "                          key (0 to 10000 ms, default 50)\n"
    "  CORVANE_SOUND=DEVICE    the speaker's tones play on the ALSA device DEVICE\n"
    "                          (\"default\" without it); off, or no sound device,\n"
    "                          keeps them silent\n"
    "  CORVANE_DOS_TRACE=FILE  DOS programs append a line per interrupt call and port\n"
    "                          access to FILE, marking what the machine does not\n"
    "                          serve\n";

}  // namespace

// Hands out the constant itself, not a copy: the pointer stays valid for the whole run, the caller
// must not free it, and the text ends with a newline of its own.
const char* UsageText() { return kUsage; }

// Takes its first line out of kUsage instead of repeating it, so --help and a usage error cannot
// show different command-line forms. The result is a new string of two lines, each ended by a
// newline, and belongs to the caller.
std::string UsageSynopsis() {
  // The view finds its length by looking for the terminating NUL, so a \0 inside the text would
  // cut it short there. Searching and cutting through the view copies nothing of the long text;
  // only the first line is copied, in the return.
  const std::string_view usage(kUsage);
  // The + 1 keeps the newline, so the hint starts on a line of its own: the first \n is at index
  // 47, and substr(0, 48) takes the 47 characters before it and the newline. Were there no newline
  // at all, find would give npos, npos + 1 would wrap to 0, and only the hint would be left. The
  // piece becomes a std::string first because a string_view cannot be joined to a literal with +.
  return std::string(usage.substr(0, usage.find('\n') + 1)) +
         "(corvane --help lists the options, the keys and the settings)\n";
}

}  // namespace corvane
