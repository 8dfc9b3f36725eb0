#include "tools/image_tool.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/command_line.h"
#include "platform/screen.h"
#include "services/image_file.h"
#include "tools/png_image.h"

namespace corvane {

namespace {

constexpr char kUsage[] =
    "Usage: corvane-image to-png IMAGE PNG\n"
    "       corvane-image from-png PNG IMAGE\n"
    "       corvane-image show IMAGE\n"
    "       corvane-image --help | -h | --version\n"
    "Converts a 240 x 64 screen image file to a PNG (a set pixel black on white)\n"
    "and back (a PNG must be 240 x 64; it is thresholded to one bit), or shows one\n"
    "in the terminal: as sixel graphics where the terminal has them, else as braille\n"
    "characters (exact from 120 columns, a dot for each 2 x 2 pixels below that).\n"
    "CORVANE_GRAPHICS=sixel or =symbols chooses instead of asking the terminal.\n"
    "Exit status: 0 done, 1 a file that cannot be read, converted or written,\n"
    "2 wrong usage.\n";

// What the options in front of the command ask for.
struct ImageToolOptions {
  bool help = false;
  bool version = false;
};

// long name, short name, the flag it sets
constexpr OptionRow<ImageToolOptions> kOptions[] = {
    {"--help", "-h", &ImageToolOptions::help},
    {"--version", "", &ImageToolOptions::version},
};

constexpr int kAnswerMs = 300;

// Carries a finished message, beginning with the path, up to the catch in RunImageTool. It does
// not derive from std::exception, so a handler for that type would miss it.
struct Failure {
  std::string message;
};

// The bytes of a file, a FIFO or a device. A directory is refused with the reason (reading one
// fails only in the middle of the read).
std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Failure{path + ": cannot be read (" + std::strerror(errno) + ")"};
  struct stat info;
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    close(fd);
    throw Failure{path + ": cannot be read (it is a directory)"};
  }
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[65536];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n > 0) {
      bytes.insert(bytes.end(), chunk, chunk + n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      const std::string reason = std::strerror(errno);
      close(fd);
      throw Failure{path + ": cannot be read (" + reason + ")"};
    }
  }
  close(fd);
  return bytes;
}

// The picture of a screen image file, which must begin with the format's header and hold at
// least the 1,920 picture bytes.
ImagePicture ReadImageFile(const std::string& path) {
  const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
  // The size is tested first because std::equal reads as many bytes as the header has, which a
  // shorter file does not hold.
  if (bytes.size() < kImageHeader.size() ||
      !std::equal(kImageHeader.begin(), kImageHeader.end(), bytes.begin()))
    throw Failure{path + ": not a screen image file (it does not begin with 50h 43h 01h)"};
  const std::vector<std::uint8_t> held = DecodeImageFile(bytes);
  if (held.size() < kImageBytes)
    throw Failure{path + ": damaged: it ends after " + std::to_string(held.size()) +
                  " of the 1920 picture bytes"};
  ImagePicture picture{};
  std::copy(held.begin(), held.end(), picture.begin());
  return picture;
}

// Writes bytes into what path names, as it stands (a device or a FIFO).
void WriteInto(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // Without O_CREAT, a path that has vanished since the caller's check is an error and no regular
  // file appears in its place.
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) throw Failure{path + ": cannot be written (" + std::strerror(errno) + ")"};
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (!(n < 0 && errno == EINTR)) {
      // Taken before close, which may change errno. A write that returns 0 sets no errno, so EIO
      // is reported for it.
      const std::string reason = std::strerror(n < 0 ? errno : EIO);
      close(fd);
      throw Failure{path + ": cannot be written (" + reason + ")"};
    }
  }
  // Some devices and file systems report a failed write only at close.
  if (close(fd) != 0) throw Failure{path + ": cannot be written (" + std::strerror(errno) + ")"};
}

// Writes bytes as path, whole or not at all: into a new file beside it, which then takes the
// name. A link is written through to the file it names; an existing file keeps its permissions.
void WriteWholeFile(std::string path, const std::vector<std::uint8_t>& bytes) {
  std::error_code ignored;
  // Resolved first because rename would replace the link itself and leave the file it names
  // unchanged.
  if (std::filesystem::is_symlink(path, ignored))
    path = std::filesystem::weakly_canonical(path, ignored).string();
  const std::string shown = path;
  struct stat target;
  if (stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) {
    // A device, FIFO or socket is written into as it stands: a new file renamed over it would
    // put a regular file in the place of /dev/stdout or a printer.
    WriteInto(path, bytes);
    return;
  }
  // Kept in the same directory because rename cannot move a file from one file system to another.
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) throw Failure{shown + ": cannot be written (" + std::strerror(errno) + ")"};
  struct stat info;
  // mkstemp creates the file readable by its owner alone, so the mode is set explicitly: that of
  // the file being replaced, or what a newly created file would get.
  mode_t mode = 0666;
  if (stat(path.c_str(), &info) == 0) {
    mode = info.st_mode & 07777;
  } else {
    // The mask can only be read by setting it, so it is set to 0 and put back at once. With a mask
    // of 022, 0666 becomes 0644.
    const mode_t mask = umask(0);
    umask(mask);
    mode &= ~mask;
  }
  bool ok = fchmod(fd, mode) == 0;
  std::size_t done = 0;
  while (ok && done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      ok = false;
    }
  }
  const int saved = errno;
  // The data must be on disk before the rename; otherwise a crash could leave the name on an
  // incomplete file.
  ok = ok && fsync(fd) == 0;
  // close stands first so that the descriptor is closed even when an earlier step failed.
  ok = close(fd) == 0 && ok;
  if (ok && rename(temporary.c_str(), path.c_str()) == 0) return;
  const std::string reason = std::strerror(errno != 0 ? errno : saved);
  // The old file still has its name and contents here; only the temporary one is removed.
  unlink(temporary.c_str());
  throw Failure{shown + ": cannot be written (" + reason + ")"};
}

// Copies the picture to the top left corner of a graphics screen, because both renderers take a
// Screen.
std::string Show(const ImagePicture& picture, const ShowTarget& target) {
  Screen screen;
  screen.set_video_mode(Screen::kGraphics640Mode);
  for (int y = 0; y < kImageHeight; ++y)
    for (int x = 0; x < kImageWidth; ++x) screen.SetPixel(x, y, ImagePixel(picture, x, y) ? 1 : 0);
  if (target.kind == GraphicsKind::kSixel)
    return SixelImage(screen, kImageWidth, kImageHeight) + "\n";
  std::string out;
  // A braille character is two dots wide, so 240 pixels need 120 columns. At 120 the drawing is
  // exact; at 119 the flag is true and the reduced form is used.
  for (const std::u32string& row : BrailleRows(screen, target.columns < kImageWidth / 2)) {
    std::u32string line = row;
    while (!line.empty() && line.back() == U' ') line.pop_back();
    for (char32_t c : line) AppendUtf8(out, c);
    out += '\n';
  }
  return out;
}

}  // namespace

int RunImageTool(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                 const std::function<ShowTarget()>& show_target) {
  ImageToolOptions options;
  const OptionsRead read = ReadOptions(arguments, kOptions, options);
  if (!read.error.empty()) {
    err << "corvane-image: " << read.error << "\n" << kUsage;
    return 2;
  }
  if (options.help) {
    out << kUsage;
    return 0;
  }
  if (options.version) {
    out << "corvane-image " << CORVANE_VERSION << "\n";
    return 0;
  }
  // The command and its files, which pass as they stand.
  const std::vector<std::string> args(arguments.begin() + static_cast<long>(read.first_operand),
                                      arguments.end());
  const bool convert = args.size() == 3 && (args[0] == "to-png" || args[0] == "from-png");
  const bool show = args.size() == 2 && args[0] == "show";
  if (!convert && !show) {
    if (args.empty()) {
      err << "corvane-image: a command is missing\n";
    } else if (args[0] != "to-png" && args[0] != "from-png" && args[0] != "show") {
      err << "corvane-image: unknown command \"" << args[0] << "\"\n";
    } else {
      err << "corvane-image: wrong number of arguments for " << args[0] << "\n";
    }
    err << kUsage;
    return 2;
  }
  try {
    if (args[0] == "to-png") {
      const std::vector<std::uint8_t> png = EncodePng(ReadImageFile(args[1]));
      if (png.empty()) throw Failure{args[2] + ": the PNG cannot be made"};
      WriteWholeFile(args[2], png);
    } else if (args[0] == "from-png") {
      ImagePicture picture{};
      std::string error;
      if (!DecodePng(ReadWholeFile(args[1]), picture, error)) throw Failure{args[1] + ": " + error};
      WriteWholeFile(args[2], EncodeImageFile(picture));
    } else {
      const ImagePicture picture = ReadImageFile(args[1]);
      out << Show(picture, show_target()) << std::flush;
    }
  } catch (const Failure& failure) {
    err << "corvane-image: " << failure.message << "\n";
    return 1;
  }
  return 0;
}

// The width needs only output to be a terminal, but the query also needs input to be one, since
// the answer arrives there. With input redirected, the real width is still used and the terminal
// is not asked.
ShowTarget ShowTargetOfStandardOutput() {
  ShowTarget target;
  const bool terminal = isatty(STDIN_FILENO) != 0 && isatty(STDOUT_FILENO) != 0;
  winsize size{};
  if (isatty(STDOUT_FILENO) != 0 && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
    target.columns = size.ws_col;
  target.kind = ChooseGraphicsKind(std::getenv("CORVANE_GRAPHICS"), [&] {
    if (!terminal) return false;
    termios saved{};
    if (tcgetattr(STDIN_FILENO, &saved) != 0) return false;
    // The answer is read without echo; a signal that would end the program waits until the
    // terminal's settings are back.
    sigset_t ending, previous;
    sigemptyset(&ending);
    for (int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP}) sigaddset(&ending, signal);
    sigprocmask(SIG_BLOCK, &ending, &previous);
    termios raw = saved;
    // Without ICANON the answer can be read at once; the terminal would otherwise hold it back
    // until a line end.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    // With VMIN and VTIME both 0, a read returns immediately even when nothing has arrived, so it
    // cannot hang on a silent terminal.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    std::string other;
    const bool sixel = QueryDeviceAttributes(STDIN_FILENO, STDOUT_FILENO, other, kAnswerMs);
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return sixel;
  });
  return target;
}

}  // namespace corvane
