// `corvane-image show` in a real sixel terminal: xterm emulating a VT340 on a virtual X server
// (Xvfb, its screen kept in a file). The terminal is asked, answers that it has sixel, and the
// pixels it then shows are compared with the picture, one for one. Skipped where xterm or Xvfb
// is not installed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "services/image_file.h"
#include "support/temp_dir.h"

extern char** environ;

namespace corvane {
namespace {

using testing::TempDir;

std::optional<std::string> FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

// A child process that is ended (SIGTERM, then waited for) when this goes.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
        posix_spawn_file_actions_t* actions = nullptr) {
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
  }
  ~Child() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  bool running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// The screen of an Xvfb in its framebuffer file (XWD: a header of big-endian words, a colour
// table, then rows of 32-bit pixels).
struct Framebuffer {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // 0xRRGGBB
};

std::optional<Framebuffer> ReadFramebuffer(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto word = [&](std::size_t i) {
    const auto* p = reinterpret_cast<const unsigned char*>(d.data()) + 4 * i;
    return static_cast<std::uint32_t>(p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]);
  };
  if (d.size() < 100) return std::nullopt;
  const std::uint32_t header = word(0), bits = word(11), line = word(12), colours = word(19);
  Framebuffer fb;
  fb.width = static_cast<int>(word(4));
  fb.height = static_cast<int>(word(5));
  const std::size_t start = header + colours * 12;
  if (bits != 32 || word(7) != 0 || d.size() < start + line * static_cast<std::size_t>(fb.height))
    return std::nullopt;
  for (int y = 0; y < fb.height; ++y)
    for (int x = 0; x < fb.width; ++x) {
      const auto* p = reinterpret_cast<const unsigned char*>(d.data()) + start + y * line + x * 4;
      fb.pixels.push_back(static_cast<std::uint32_t>(p[2] << 16 | p[1] << 8 | p[0]));
    }
  return fb;
}

// Where the picture lies on the screen, each pixel shown as one screen pixel (set white, clear
// black); nullopt when it is nowhere near the top left.
std::optional<std::pair<int, int>> FindPicture(const Framebuffer& fb, const ImagePicture& picture) {
  for (int oy = 0; oy < 40; ++oy)
    for (int ox = 0; ox < 40; ++ox) {
      if (ox + kImageWidth > fb.width || oy + kImageHeight > fb.height) continue;
      bool all = true;
      for (int y = 0; y < kImageHeight && all; ++y)
        for (int x = 0; x < kImageWidth && all; ++x) {
          const std::uint32_t shown =
              fb.pixels[static_cast<std::size_t>((oy + y) * fb.width + ox + x)];
          all = shown == (ImagePixel(picture, x, y) ? 0xFFFFFFu : 0x000000u);
        }
      if (all) return std::pair{ox, oy};
    }
  return std::nullopt;
}

TEST(XtermShowTest, AVt340ShowsEveryPixelOfThePicture) {
  const std::optional<std::string> xterm = FindProgram("xterm"), xvfb = FindProgram("Xvfb");
  if (!xterm || !xvfb) GTEST_SKIP() << "xterm and Xvfb are not installed";
  TempDir dir;
  ImagePicture picture{};
  for (int y = 0; y < kImageHeight; ++y)
    for (int x = 0; x < kImageWidth; ++x) SetImagePixel(picture, x, y, (x * y + x / 7) % 5 == 0);
  const std::vector<std::uint8_t> file = EncodeImageFile(picture);
  dir.Write("pic.img", std::string(file.begin(), file.end()));

  // Xvfb picks a free display and writes its number to the pipe.
  int display_pipe[2];
  ASSERT_EQ(pipe(display_pipe), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, display_pipe[1], 3);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  Child server({*xvfb, "-displayfd", "3", "-screen", "0", "640x400x24", "-fbdir", dir.path(),
                "-nolisten", "tcp"},
               {}, &actions);
  posix_spawn_file_actions_destroy(&actions);
  close(display_pipe[1]);
  ASSERT_TRUE(server.running());
  std::string display;
  char c;
  while (read(display_pipe[0], &c, 1) == 1 && c != '\n') display += c;
  close(display_pipe[0]);
  ASSERT_FALSE(display.empty()) << "Xvfb did not start";

  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  Child terminal({*xterm, "-ti", "vt340", "-geometry", "80x25+0+0", "-bg", "white", "-fg", "black",
                  "-hold", "-e", CORVANE_IMAGE_BINARY, "show", dir / "pic.img"},
                 {"DISPLAY=:" + display, "PATH=/usr/bin:/bin", "HOME=" + dir.path()}, &quiet);
  posix_spawn_file_actions_destroy(&quiet);
  ASSERT_TRUE(terminal.running());

  std::optional<std::pair<int, int>> where;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!where && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (std::optional<Framebuffer> fb = ReadFramebuffer(dir / "Xvfb_screen0"))
      where = FindPicture(*fb, picture);
  }
  EXPECT_TRUE(where.has_value()) << "the picture was not shown pixel for pixel";
}

}  // namespace
}  // namespace corvane
