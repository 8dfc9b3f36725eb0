// corvane-call: the editor's services for shell scripts started from it. One verb per service;
// rows and columns count from 0 as the services count them.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "corvane/services.h"

namespace {

// Kept by hand: a change to a verb's option lists, ranges or defaults needs the same change here.
// The exit statuses it promises come from different places: 0 is a verb's normal return, 1 comes
// from Pick after Esc, 2 from Usage and from DosName when the working directory cannot be read,
// and 3 from Raise.
constexpr const char* kUsage =
    "Usage: corvane-call VERB [OPTIONS] [ARGUMENTS]\n"
    "       corvane-call --help | -h | --version\n"
    "\n"
    "Calls a service of the editor that started this program (through\n"
    "CORVANE_SERVICES). Rows and columns count from 0.\n"
    "\n"
    "  version                              print the services' version\n"
    "  input [--title T] [--prompt P] [--row R --col C] [--width W]\n"
    "        [--frame single|double|none] [--text INIT]\n"
    "                                       framed line input; prints the text\n"
    "  pick [--title T] [--row R --col C] [--height H] [--double] [--first N]\n"
    "       [--selected N] ITEM...          pick list; prints the index and the\n"
    "                                       item, exit 1 after Esc\n"
    "  message [--row R --col C] TEXT       message box, waits for a key\n"
    "  frame --top T --left L --bottom B --right Q [--double]\n"
    "  beep short|long|repeat\n"
    "  note CODE DURATION                   DURATION in units of 10 ms\n"
    "  dial KEYS                            telephone dial tones\n"
    "  status-line --row R --col C [--off]  date, time and lock keys\n"
    "  cursor [--row R --col C]             move the cursor, or print its place\n"
    "  image load|save|invert [FILE]        the 240 x 64 screen image\n"
    "  raw INT [AX=hhhh] [BX=hhhh] ...      any service: INT 0x60, 0x61 or 0x62, the\n"
    "                                       registers in hexadecimal; prints them\n"
    "                                       back\n"
    "\n"
    "Exit status: 0 done, 1 Esc in a pick list, 2 bad usage, 3 no editor reachable\n"
    "or the call refused.\n";

// Raise puts this in DS when a verb left DS at 0, and Input writes it into its record as the
// segment half of each pointer, so the offsets the verbs use all count from the start of
// Memory::bytes.
constexpr std::uint16_t kSegment = 0x1000;  // where the caller's records and texts lie
// 4096 bytes, which also bounds the verbs: Pick refuses a longer list, and Dial cuts its keys to
// this length.
constexpr std::uint32_t kBlockSize = 0x1000;

// Ends the process with status 2. Callers rely on it not returning: they go on without an else, as
// if the check had passed.
[[noreturn]] void Usage(const std::string& why) {
  std::fprintf(stderr,
               "corvane-call: %s\nUsage: corvane-call VERB [OPTIONS] [ARGUMENTS]\n"
               "(corvane-call --help lists the verbs)\n",
               why.c_str());
  std::exit(2);
}

// The words after the verb: --name value options, --flag options and plain arguments.
struct Words {
  // Keyed by name without the dashes; when an option is given twice the later value replaces the
  // earlier one.
  std::map<std::string, std::string> options;
  std::vector<std::string> flags;
  std::vector<std::string> arguments;

  bool Flag(const std::string& name) const {
    for (const std::string& f : flags)
      if (f == name) return true;
    return false;
  }
  // Tells an absent option from an empty one: --text "" gives an empty string, a missing --text
  // gives nullopt.
  std::optional<std::string> Text(const std::string& name) const {
    auto it = options.find(name);
    if (it == options.end()) return std::nullopt;
    return it->second;
  }
  // Returns fallback unchecked when the option is absent, so a caller's default has to lie in
  // low..high by itself. Base 0 lets the user write 16, 0x10 or 020 for the same value.
  long Number(const std::string& name, long fallback, long low, long high) const {
    auto text = Text(name);
    if (!text) return fallback;
    char* end = nullptr;
    const long value = std::strtol(text->c_str(), &end, 0);
    // The empty test is needed because strtol leaves end at the terminator for "" and would pass
    // it as 0. A value too large for long comes back as LONG_MAX or LONG_MIN, which the range test
    // refuses.
    if (text->empty() || *end != '\0' || value < low || value > high)
      Usage("--" + name + " wants a number from " + std::to_string(low) + " to " +
            std::to_string(high));
    return value;
  }
};

// Sorts the words from argv[first] on into options with a value, flags and plain arguments. A name
// in neither list ends the program through Usage, so each verb accepts just the options it passes
// in here. Options and arguments may be mixed in any order.
Words Parse(int argc, char** argv, int first, const std::vector<std::string>& valued,
            const std::vector<std::string>& flags) {
  Words words;
  for (int i = first; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") {
      // After a lone -- the rest is taken as it stands, so an argument may itself begin with two
      // dashes: pick -- --one --two lists two items.
      for (++i; i < argc; ++i) words.arguments.push_back(argv[i]);
      break;
    }
    if (word.rfind("--", 0) == 0 && word.size() > 2) {
      const std::string name = word.substr(2);
      bool known = false;
      for (const std::string& v : valued)
        if (v == name) {
          if (i + 1 >= argc) Usage(word + " wants a value");
          // The next word is taken whatever it looks like, even when it begins with --; the ++i
          // keeps the loop from reading it again as an option.
          words.options[name] = argv[++i];
          known = true;
        }
      for (const std::string& f : flags)
        if (f == name) {
          words.flags.push_back(name);
          known = true;
        }
      if (!known) Usage("unknown option " + word);
      continue;
    }
    // A word with a single dash also lands here, so -5 is a plain argument.
    words.arguments.push_back(word);
  }
  return words;
}

// The caller's memory: one block at kSegment:0 holding records and texts.
struct Memory {
  // Filled with zeros, which is what ends the texts stored by Put.
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kBlockSize, 0);
  // Copies the text without a terminator and cuts it at the end of the block. The offset must be
  // below kBlockSize, otherwise the subtraction wraps and no longer limits the copy.
  void Put(std::uint16_t offset, const std::string& text) {
    std::memcpy(&bytes[offset], text.data(),
                std::min<std::size_t>(text.size(), kBlockSize - offset));
  }
  // Low byte first, as the 8086 stores words: 0x1234 is written as 34h, 12h. The offset must leave
  // room for two bytes.
  void Word(std::uint16_t offset, std::uint16_t value) {
    bytes[offset] = static_cast<std::uint8_t>(value);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
  }
  // Reads up to the first zero byte or the end of the block, so a text that fills the block to its
  // last byte still ends.
  std::string TextAt(std::uint16_t offset) const {
    std::string text;
    for (std::size_t i = offset; i < bytes.size() && bytes[i] != 0; ++i)
      text.push_back(static_cast<char>(bytes[i]));
    return text;
  }
};

// Everything starts at zero, so registers a verb does not set go out as 0. The default interrupt
// is 0x60; verbs served by 0x61 or 0x62 must set it before Raise.
struct Call {
  std::uint8_t interrupt = 0x60;
  corvane_registers registers{};
  Memory memory;
  corvane_service_data data{};
};

// Makes the call with the one memory block attached; the registers, the block and data are then
// read by the verbs for the results. Returns only on CORVANE_OK, so a verb need not check for
// failure; otherwise the reason goes to stderr and the program exits with 3.
void Raise(Call& call) {
  call.registers.ds = call.registers.ds ? call.registers.ds : kSegment;
  corvane_block block{kSegment, kBlockSize, call.memory.bytes.data()};
  const int result = corvane_raise(call.interrupt, &call.registers, &block, 1, &call.data);
  if (result != CORVANE_OK) {
    const char* socket = std::getenv("CORVANE_SERVICES");
    // The hint about the variable is given only when it is unset or empty; with a value in it the
    // cause lies elsewhere and the library's own text is printed.
    if (result == CORVANE_NO_EDITOR && (!socket || !*socket))
      std::fprintf(stderr,
                   "corvane-call: no editor is reachable (CORVANE_SERVICES is not set: call it "
                   "from a program the editor started)\n");
    else
      std::fprintf(stderr, "corvane-call: %s\n", corvane_result_text(result));
    std::exit(3);
  }
}

// Builds a 16-bit register from its two halves: Pair(5, 20) is 0x0514. Each half is masked to 8
// bits, so an out-of-range value would lose its upper bits silently; callers check ranges first.
std::uint16_t Pair(long high, long low) {
  return static_cast<std::uint16_t>(((high & 0xFF) << 8) | (low & 0xFF));
}

// A host path as the editor's drives name it: on drive Z:, the host root. A relative name is
// taken from this program's working directory, which need not be the editor's current
// directory (a shell started from the editor may have changed it).
std::string DosName(const std::string& name) {
  if (name.empty()) return name;
  std::string host = name;
  if (host[0] != '/') {
    char* cwd = getcwd(nullptr, 0);
    if (!cwd) {
      std::fprintf(stderr, "corvane-call: the working directory cannot be read\n");
      std::exit(2);
    }
    // The working directory has no slash at its end except when it is the root, so cwd[1] decides:
    // "/" and "a" give "/a", "/home" and "a" give "/home/a".
    host = std::string(cwd) + (cwd[1] ? "/" : "") + host;
    std::free(cwd);
  }
  std::string dos = "Z:";
  // /home/a.img becomes Z:\home\a.img.
  for (char c : host) dos.push_back(c == '/' ? '\\' : c);
  return dos;
}

void NeedArguments(const Words& words, std::size_t low, std::size_t high, const char* what) {
  if (words.arguments.size() < low || words.arguments.size() > high) Usage(what);
}

int Version(int argc, char** argv) {
  Words words = Parse(argc, argv, 2, {}, {});
  NeedArguments(words, 0, 0, "version takes no arguments");
  Call call;
  call.registers.ax = 0x0000;
  Raise(call);
  std::string text;
  // DS:DX points at the text, either in the data the call handed back or in the caller's own
  // block; DS tells which. Both reads stop at a zero byte or the end of the buffer, and any other
  // segment prints an empty line.
  if (call.registers.ds == call.data.segment) {
    for (std::size_t i = call.registers.dx; i < sizeof call.data.bytes && call.data.bytes[i]; ++i)
      text.push_back(static_cast<char>(call.data.bytes[i]));
  } else if (call.registers.ds == kSegment) {
    text = call.memory.TextAt(call.registers.dx);
  }
  std::printf("%s\n", text.c_str());
  return 0;
}

int Input(int argc, char** argv) {
  Words words =
      Parse(argc, argv, 2, {"title", "prompt", "row", "col", "width", "frame", "text"}, {});
  NeedArguments(words, 0, 0, "input takes options only");
  const long width = words.Number("width", 40, 0, 255);
  const long row = words.Number("row", 10, 0, 255);
  // Centres the field on 80 columns: width 40 gives column 20. A width above 80 would give a
  // negative column, so it starts at 0.
  const long col = words.Number("col", (80 - width) / 2 < 0 ? 0 : (80 - width) / 2, 0, 255);
  const std::string frame = words.Text("frame").value_or("double");
  std::uint8_t style = 1;
  if (frame == "single")
    style = 0;
  else if (frame == "none")
    style = 2;
  else if (frame != "double")
    Usage("--frame is single, double or none");
  Call call;
  // The record at 0, the text buffer at 100h (room for 255 characters), title and prompt at 300h.
  Memory& m = call.memory;
  // The record holds its pointers as offset then segment: the text buffer at bytes 0 to 3, the
  // title and prompt at bytes 13 to 16.
  m.Word(0, 0x100);
  m.Word(2, kSegment);
  m.bytes[8] = static_cast<std::uint8_t>(col);
  m.bytes[9] = static_cast<std::uint8_t>(row);
  m.Word(13, 0x300);
  m.Word(15, kSegment);
  m.bytes[25] = static_cast<std::uint8_t>(width);
  m.bytes[26] = style;
  // Cut to 255 characters so that a zero byte always follows within the 256 bytes from 100h to
  // 1FFh.
  m.Put(0x100, words.Text("text").value_or("").substr(0, 255));
  const std::string title = words.Text("title").value_or("").substr(0, 255);
  m.Put(0x300, title);
  // The prompt starts right after the title's zero byte: a 5-character title puts it at 306h.
  // Without a title it is at 301h, behind an empty string.
  m.Put(static_cast<std::uint16_t>(0x300 + title.size() + 1),
        words.Text("prompt").value_or("").substr(0, 255));
  call.registers.ax = 0x0100;
  call.registers.si = 0;
  Raise(call);
  // The same buffer that carried the initial text is read back for the result.
  std::printf("%s\n", m.TextAt(0x100).c_str());
  return 0;
}

int Pick(int argc, char** argv) {
  Words words =
      Parse(argc, argv, 2, {"title", "row", "col", "height", "first", "selected"}, {"double"});
  if (words.arguments.empty()) Usage("pick wants at least one ITEM");
  if (words.arguments.size() > 101) Usage("a pick list holds at most 101 items");
  const long n = static_cast<long>(words.arguments.size());
  Call call;
  // The list is the title, then the items, each ended by a zero byte, with one more zero byte
  // closing it: title T with items a and bc takes 8 bytes. An empty title still gets its zero
  // byte, so the first string is never an item.
  std::string list = words.Text("title").value_or("").substr(0, 255);
  list.push_back('\0');
  for (const std::string& item : words.arguments) {
    // An empty item would put two zero bytes together, which is how the list ends.
    if (item.empty()) Usage("an ITEM may not be empty");
    list += item.substr(0, 255);
    list.push_back('\0');
  }
  list.push_back('\0');
  if (list.size() > kBlockSize) Usage("the items are too long together");
  call.memory.Put(0, list);
  const long height = words.Number("height", 8, 0, 31);
  const long row = words.Number("row", 5, 0, 255);
  const long col = words.Number("col", 20, 0, 255);
  const long first = words.Number("first", 0, 0, n - 1);
  // Falls back to the first shown item, so --first 10 alone also selects item 10. Both are indexes
  // from 0 and must be below the number of items.
  const long selected = words.Number("selected", first, 0, n - 1);
  // AL holds the height in its upper five bits, hence the limit of 31, and the double frame in bit
  // 0: height 8 with --double gives AX = 0x0F41.
  call.registers.ax = Pair(0x0F, (height << 3) | (words.Flag("double") ? 1 : 0));
  call.registers.dx = Pair(row, col);
  call.registers.cx = Pair(first, selected);
  Raise(call);
  // Tested on the whole register before AL is taken out, since masking would turn the Esc answer
  // into index 255.
  if (call.registers.ax == 0xFFFF) return 1;
  const unsigned chosen = call.registers.ax & 0xFF;
  std::printf("%u %s\n", chosen,
              chosen < words.arguments.size() ? words.arguments[chosen].c_str() : "");
  return 0;
}

int Message(int argc, char** argv) {
  Words words = Parse(argc, argv, 2, {"row", "col"}, {});
  NeedArguments(words, 1, 1, "message wants one TEXT");
  const std::string text = words.arguments[0].substr(0, 255);
  // The text plus 4 columns, used only to centre the box: 16 characters make 20, so it starts at
  // column 30. From 80 columns up it starts at 0.
  const long wide = static_cast<long>(text.size()) + 4;
  Call call;
  call.memory.Put(0, text);
  call.registers.ax = 0x1400;
  call.registers.dx = Pair(words.Number("row", 11, 0, 255),
                           words.Number("col", wide < 80 ? (80 - wide) / 2 : 0, 0, 255));
  Raise(call);
  return 0;
}

int Frame(int argc, char** argv) {
  Words words = Parse(argc, argv, 2, {"top", "left", "bottom", "right"}, {"double"});
  NeedArguments(words, 0, 0, "frame takes options only");
  // All four edges are checked for presence here, so the fallback of 0 in the Number calls below
  // is not reached.
  for (const char* name : {"top", "left", "bottom", "right"})
    if (!words.Text(name)) Usage(std::string("frame wants --") + name);
  Call call;
  call.registers.ax = Pair(0x09, words.Flag("double") ? 1 : 0);
  call.registers.dx = Pair(words.Number("top", 0, 0, 255), words.Number("left", 0, 0, 255));
  call.registers.cx = Pair(words.Number("bottom", 0, 0, 255), words.Number("right", 0, 0, 255));
  Raise(call);
  return 0;
}

int Beep(int argc, char** argv) {
  Words words = Parse(argc, argv, 2, {}, {});
  NeedArguments(words, 1, 1, "beep wants short, long or repeat");
  const std::string& kind = words.arguments[0];
  const int al = kind == "short" ? 0 : kind == "long" ? 1 : kind == "repeat" ? 2 : -1;
  if (al < 0) Usage("beep wants short, long or repeat");
  Call call;
  call.interrupt = 0x61;
  call.registers.ax = Pair(0x15, al);
  Raise(call);
  return 0;
}

// The same checks as Words::Number, for plain arguments; the message is the caller's, since there
// is no option name to quote.
long Argument(const std::string& text, long low, long high, const char* what) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 0);
  if (text.empty() || *end != '\0' || value < low || value > high) Usage(what);
  return value;
}

int Note(int argc, char** argv) {
  Words words = Parse(argc, argv, 2, {}, {});
  NeedArguments(words, 2, 2, "note wants CODE and DURATION");
  Call call;
  call.interrupt = 0x61;
  call.registers.ax = 0x1600;
  call.registers.dx = static_cast<std::uint16_t>(
      Argument(words.arguments[0], 0, 255, "CODE is a number from 0 to 255 (0x30 and so on)"));
  call.registers.cx = static_cast<std::uint16_t>(
      Argument(words.arguments[1], 0, 65535, "DURATION is a number from 0 to 65535"));
  Raise(call);
  return 0;
}

int Dial(int argc, char** argv) {
  Words words = Parse(argc, argv, 2, {}, {});
  NeedArguments(words, 1, 1, "dial wants KEYS");
  // Needs no closing zero byte, because CX carries the length; keys may therefore fill the whole
  // block.
  const std::string keys = words.arguments[0].substr(0, kBlockSize);
  Call call;
  call.interrupt = 0x61;
  call.memory.Put(0, keys);
  call.registers.ax = 0x1700;
  call.registers.cx = static_cast<std::uint16_t>(keys.size());
  Raise(call);
  return 0;
}

int StatusLine(int argc, char** argv) {
  Words words = Parse(argc, argv, 2, {"row", "col"}, {"off"});
  NeedArguments(words, 0, 0, "status-line takes options only");
  if (!words.Text("row") || !words.Text("col")) Usage("status-line wants --row and --col");
  Call call;
  call.interrupt = 0x61;
  call.registers.ax = Pair(0x2E, words.Flag("off") ? 0 : 1);
  call.registers.dx = Pair(words.Number("row", 0, 0, 255), words.Number("col", 0, 0, 255));
  Raise(call);
  return 0;
}

int Cursor(int argc, char** argv) {
  Words words = Parse(argc, argv, 2, {"row", "col"}, {});
  NeedArguments(words, 0, 0, "cursor takes options only");
  // One of the two options alone is refused rather than completed with a default; with neither,
  // the call asks for the position instead of setting it.
  const bool move = words.Text("row") || words.Text("col");
  if (move && !(words.Text("row") && words.Text("col"))) Usage("cursor wants both --row and --col");
  Call call;
  call.interrupt = 0x61;
  call.registers.ax = Pair(0x10, move ? 1 : 0);
  if (move)
    call.registers.dx = Pair(words.Number("row", 0, 0, 255), words.Number("col", 0, 0, 255));
  Raise(call);
  // DX comes back packed as Pair builds it: 0x0514 prints "5 20".
  if (!move) std::printf("%u %u\n", call.registers.dx >> 8, call.registers.dx & 0xFF);
  return 0;
}

int Image(int argc, char** argv) {
  Words words = Parse(argc, argv, 2, {}, {});
  if (words.arguments.empty()) Usage("image wants load, save or invert");
  const std::string& action = words.arguments[0];
  const int ah = action == "load" ? 1 : action == "save" ? 2 : action == "invert" ? 3 : 0;
  if (ah == 0) Usage("image wants load, save or invert");
  if (ah != 3) NeedArguments(words, 2, 2, "image load and save want a FILE");
  if (ah == 3) NeedArguments(words, 1, 2, "image invert takes no more than a FILE");
  Call call;
  call.interrupt = 0x62;
  if (ah != 3) {
    const std::string name = DosName(words.arguments[1]);
    // Measured on the converted name, with the drive and, for a relative FILE, the working
    // directory in it, so a short FILE can still be refused in a deep directory.
    if (name.size() > 79) Usage("the FILE name is longer than 79 characters");
    call.memory.Put(0, name);
  }
  call.registers.ax = static_cast<std::uint16_t>(ah << 8);
  Raise(call);
  return 0;
}

int Raw(int argc, char** argv) {
  Words words = Parse(argc, argv, 2, {}, {});
  if (words.arguments.empty()) Usage("raw wants INT and registers");
  Call call;
  // Parsed with base 0, so the prefix matters: 0x60 and 96 are accepted, while a bare 60 is
  // decimal and out of range. The register values below are hexadecimal with or without a prefix.
  call.interrupt = static_cast<std::uint8_t>(
      Argument(words.arguments[0], 0x60, 0x62, "INT is 0x60, 0x61 or 0x62"));
  // Runs parallel to names below: the same index must mean the same register in both, and the two
  // loops count on nine entries.
  std::uint16_t* registers[] = {&call.registers.ax, &call.registers.bx, &call.registers.cx,
                                &call.registers.dx, &call.registers.si, &call.registers.di,
                                &call.registers.ds, &call.registers.es, &call.registers.bp};
  const char* names[] = {"AX", "BX", "CX", "DX", "SI", "DI", "DS", "ES", "BP"};
  // Set before the arguments are read, so that a DS= setting can replace it. Raise puts kSegment
  // back if the setting is 0.
  call.registers.ds = kSegment;
  for (std::size_t i = 1; i < words.arguments.size(); ++i) {
    const std::string& word = words.arguments[i];
    const std::size_t equals = word.find('=');
    bool known = false;
    // A word without = skips the loop altogether and is reported as unknown. Names match in either
    // case, so ax=0F41 and AX=0F41 do the same, and a repeated register keeps its last value.
    for (std::size_t r = 0; r < 9 && equals != std::string::npos; ++r) {
      std::string name = word.substr(0, equals);
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (name != names[r]) continue;
      const std::string value = word.substr(equals + 1);
      char* end = nullptr;
      const unsigned long v = std::strtoul(value.c_str(), &end, 16);
      if (value.empty() || *end != '\0' || v > 0xFFFF)
        Usage("a register value is 0 to FFFF in hexadecimal");
      *registers[r] = static_cast<std::uint16_t>(v);
      known = true;
    }
    if (!known) Usage("not a register setting: " + word);
  }
  Raise(call);
  // Prints the registers as the call left them, in the NAME=hhhh form that raw accepts as
  // arguments.
  for (std::size_t r = 0; r < 9; ++r)
    std::printf("%s%s=%04X", r ? " " : "", names[r], *registers[r]);
  std::printf("\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) Usage("a VERB is wanted");
  const std::string verb = argv[1];
  if (verb == "--help" || verb == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (verb == "--version") {
    std::printf("corvane-call %s\n", CORVANE_VERSION);
    return 0;
  }
  // Any other leading dash is an option mistake, since options belong after the verb; caught here,
  // it is not reported as an unknown verb.
  if (verb.starts_with('-')) Usage("unknown option " + verb);
  // Each function receives the whole argv and parses from index 2, after the program name and the
  // verb. Its return value becomes the exit status.
  struct {
    const char* name;
    int (*run)(int, char**);
  } constexpr kVerbs[] = {{"version", Version}, {"input", Input}, {"pick", Pick},
                          {"message", Message}, {"frame", Frame}, {"beep", Beep},
                          {"note", Note},       {"dial", Dial},   {"status-line", StatusLine},
                          {"cursor", Cursor},   {"image", Image}, {"raw", Raw}};
  for (const auto& v : kVerbs)
    if (verb == v.name) return v.run(argc, argv);
  Usage("unknown verb " + verb);
}
