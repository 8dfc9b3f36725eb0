// Graphics in a real sixel terminal: xterm emulating a VT340 on a virtual X server (Xvfb, its
// screen kept in a file), for `corvane-image show` (the terminal is asked and answers that it
// has sixel) and for the live terminal's frames of a graphics mode. The pixels shown are
// compared with the picture, one for one. Skipped where xterm or Xvfb is not installed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/frontend.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "services/image_file.h"
#include "support/temp_dir.h"
#include "terminal/terminal.h"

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

// A frontend that is never asked.
class NoFrontend final : public Frontend {
 public:
  void Pump(Screen&, Keyboard&, int) override {}
};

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

// Where a picture of width x height lies on the screen near its top left, each pixel shown as
// one screen pixel (set white, clear black); nullopt when it is not shown so.
template <typename Pixel>
std::optional<std::pair<int, int>> FindPicture(const Framebuffer& fb, int width, int height,
                                               Pixel set) {
  for (int oy = 0; oy < 40; ++oy)
    for (int ox = 0; ox < 40; ++ox) {
      if (ox + width > fb.width || oy + height > fb.height) continue;
      bool all = true;
      for (int y = 0; y < height && all; ++y)
        for (int x = 0; x < width && all; ++x) {
          const std::uint32_t shown =
              fb.pixels[static_cast<std::size_t>((oy + y) * fb.width + ox + x)];
          all = shown == (set(x, y) ? 0xFFFFFFu : 0x000000u);
        }
      if (all) return std::pair{ox, oy};
    }
  return std::nullopt;
}

// An X server of its own (it picks a free display) with an xterm emulating a VT340.
class XtermTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xterm_ = FindProgram("xterm");
    xvfb_ = FindProgram("Xvfb");
    if (!xterm_ || !xvfb_) GTEST_SKIP() << "xterm and Xvfb are not installed";
    int display_pipe[2];
    ASSERT_EQ(pipe(display_pipe), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, display_pipe[1], 3);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    server_ = std::make_unique<Child>(
        std::vector<std::string>{*xvfb_, "-displayfd", "3", "-screen", "0", "800x500x24", "-fbdir",
                                 dir.path(), "-nolisten", "tcp"},
        std::vector<std::string>{}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(display_pipe[1]);
    ASSERT_TRUE(server_->running());
    char c;
    while (read(display_pipe[0], &c, 1) == 1 && c != '\n') display_ += c;
    close(display_pipe[0]);
    ASSERT_FALSE(display_.empty()) << "Xvfb did not start";
  }

  // Starts the terminal (120 x 30 characters) running command; it stays open after it.
  void StartXterm(const std::vector<std::string>& command) {
    std::vector<std::string> argv = {*xterm_, "-ti", "vt340", "-geometry", "120x30+0+0", "-bg",
                                     "white", "-fg", "black", "-hold",     "-e"};
    argv.insert(argv.end(), command.begin(), command.end());
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    terminal_ = std::make_unique<Child>(
        argv,
        std::vector<std::string>{"DISPLAY=:" + display_, "PATH=/usr/bin:/bin",
                                 "HOME=" + dir.path()},
        &quiet);
    posix_spawn_file_actions_destroy(&quiet);
    ASSERT_TRUE(terminal_->running());
  }

  // Waits up to 20 s until the screen shows the picture.
  template <typename Pixel>
  bool Shows(int width, int height, Pixel set) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (std::optional<Framebuffer> fb = ReadFramebuffer(dir / "Xvfb_screen0"))
        if (FindPicture(*fb, width, height, set)) return true;
    }
    return false;
  }

  TempDir dir;
  std::optional<std::string> xterm_, xvfb_;
  std::string display_;
  std::unique_ptr<Child> server_, terminal_;  // the terminal goes first
};

TEST_F(XtermTest, ShowAsksTheTerminalAndItShowsEveryPixelOfThePicture) {
  ImagePicture picture{};
  for (int y = 0; y < kImageHeight; ++y)
    for (int x = 0; x < kImageWidth; ++x) SetImagePixel(picture, x, y, (x * y + x / 7) % 5 == 0);
  const std::vector<std::uint8_t> file = EncodeImageFile(picture);
  dir.Write("pic.img", std::string(file.begin(), file.end()));
  StartXterm({CORVANE_IMAGE_BINARY, "show", dir / "pic.img"});
  EXPECT_TRUE(Shows(kImageWidth, kImageHeight, [&](int x, int y) {
    return ImagePixel(picture, x, y);
  })) << "the picture was not shown pixel for pixel";
}

// The frames the live terminal writes for a graphics mode, taken from a pseudo-terminal and
// played to xterm: first the whole plane, then the plane after a change.
TEST_F(XtermTest, TheLiveTerminalsFramesShowTheWholePlane) {
  int master = -1, slave = -1;
  winsize size{30, 120, 0, 0};
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  setenv("CORVANE_GRAPHICS", "sixel", 1);
  std::string error;
  std::unique_ptr<Terminal> live = Terminal::Open(slave, slave, error);
  ASSERT_NE(live, nullptr) << error;
  // The frames are read as they are written: a pseudo-terminal holds only a few KB.
  std::string frames;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    char bytes[65536];
    pollfd fd{master, POLLIN, 0};
    for (;;) {
      const bool finishing = done.load();
      const int ready = poll(&fd, 1, 100);
      ssize_t count = 0;
      while (ready > 0 && (count = read(master, bytes, sizeof bytes)) > 0)
        frames.append(bytes, static_cast<std::size_t>(count));
      if (finishing && ready <= 0) return;
    }
  });
  Screen screen;
  NoFrontend frontend;
  Keyboard keyboard(frontend, screen);
  screen.set_video_mode(Screen::kGraphics640Mode);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 640; ++x) screen.SetPixel(x, y, (x * 3 + y * y / 5) % 7 == 0 ? 1 : 0);
  live->Pump(screen, keyboard, 0);
  for (int x = 100; x < 400; ++x) screen.SetPixel(x, 150, 1);
  live->Pump(screen, keyboard, 0);
  unsetenv("CORVANE_GRAPHICS");
  done = true;
  reader.join();
  live.reset();
  close(master);
  close(slave);
  ASSERT_NE(frames.find("\x1bP"), std::string::npos);
  dir.Write("frames", frames);
  StartXterm({"/bin/cat", dir / "frames"});
  EXPECT_TRUE(Shows(640, 200, [&](int x, int y) { return screen.Pixel(x, y) != 0; }))
      << "the plane was not shown pixel for pixel";
}

}  // namespace
}  // namespace corvane
