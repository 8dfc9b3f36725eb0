// Recovery files, written with nothing but open, write, fsync and close so that a signal
// handler may call WriteRecoveryFile. The candidate places are prepared in advance in fixed
// buffers: the one piece of module state the signal path needs.
#include "editor/recovery.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "editor/engine.h"
#include "editor/text_buffer.h"
#include "editor/text_bytes.h"

namespace corvane {

namespace {

constexpr std::size_t kPathRoom = 4096;
constexpr int kMaxSuffix = 99;

struct Places {
  char beside[kPathRoom] = {};  // host path of the file
  char home[kPathRoom] = {};    // home directory + '/' + the file's name
  char temp[kPathRoom] = {};    // directory for temporary files + '/' + the file's name
  char written[kPathRoom + 8] = {};
};
Places places;

bool Copy(char* to, const std::string& from) {
  if (from.empty() || from.size() + 8 >= kPathRoom) {
    to[0] = '\0';
    return false;
  }
  std::memcpy(to, from.c_str(), from.size() + 1);
  return true;
}

// base + ".save" or base + ".save." + n, into out.
void Candidate(const char* base, int n, char* out) {
  std::size_t length = std::strlen(base);
  std::memcpy(out, base, length);
  std::memcpy(out + length, ".save", 5);
  length += 5;
  if (n > 0) {
    out[length++] = '.';
    if (n >= 10) out[length++] = static_cast<char>('0' + n / 10);
    out[length++] = static_cast<char>('0' + n % 10);
  }
  out[length] = '\0';
}

bool WriteAll(int fd, const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t done = write(fd, bytes, count);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    bytes += done;
    count -= static_cast<std::size_t>(done);
  }
  return true;
}

// The text as a save would write it now, as up to five pieces.
struct Piece {
  const std::uint8_t* bytes;
  std::size_t count;
};
constexpr int kMaxPieces = 5;

int SavedPieces(const Engine& e, Piece (&pieces)[kMaxPieces],
                std::uint8_t (&line)[kLineBufferSize + 1]) {
  int count = 0;
  const bool in_run = e.in_run;
  if (in_run && e.LineHeld) {
    // The held line replaces its loaded bytes, without trailing blanks and fillers.
    std::size_t length = 0;
    const int last = LastNonBlank(e);
    for (int i = 0; i <= last; ++i)
      if (e.LineBuffer[i] != kFiller) line[length++] = e.LineBuffer[i];
    line[length++] = 0x0D;
    pieces[count++] = {e.text, e.CurrentLine};
    pieces[count++] = {line, length};
    const TextPos rest = e.CurrentLine + static_cast<TextPos>(e.LoadedLength);
    pieces[count++] = {e.text + rest, rest < e.text_end ? e.text_end - rest : 0};
  } else {
    pieces[count++] = {e.text, e.text_end};
  }
  // A replace-all may have parked the rest of the text at the top of the buffer; its end byte
  // stands behind it.
  if (e.text_parked) pieces[count++] = {e.text + e.parked_from, e.parked_end - e.parked_from};
  if (in_run) {
    // Inside a run the text's final CR is the one the run appended: a save drops it.
    for (int i = count - 1; i >= 0; --i)
      if (pieces[i].count > 0) {
        --pieces[i].count;
        break;
      }
  }
  static const std::uint8_t kRunEnd = kCtrlZ;
  pieces[count++] = {in_run ? &kRunEnd : e.text + (e.text_parked ? e.parked_end : e.text_end), 1};
  return count;
}

const char* WriteTo(const char* base, const Engine& e) {
  if (base[0] == '\0') return nullptr;
  for (int n = 0; n <= kMaxSuffix; ++n) {
    Candidate(base, n, places.written);
    const int fd = open(places.written, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return nullptr;  // this directory will not take it
    Piece pieces[kMaxPieces];
    std::uint8_t line[kLineBufferSize + 1];
    const int count = SavedPieces(e, pieces, line);
    bool ok = true;
    for (int i = 0; ok && i < count; ++i) ok = WriteAll(fd, pieces[i].bytes, pieces[i].count);
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok) return places.written;
    unlink(places.written);  // never leave a short or empty file behind
    return nullptr;
  }
  return nullptr;
}

}  // namespace

void PrepareRecovery(const std::string& host_path, const std::string& home_dir,
                     const std::string& temp_dir) {
  Copy(places.beside, host_path);
  const std::size_t slash = host_path.find_last_of('/');
  const std::string name = slash == std::string::npos ? host_path : host_path.substr(slash + 1);
  const auto in = [&name](char* place, const std::string& directory) {
    if (directory.empty() || name.empty())
      place[0] = '\0';
    else
      Copy(place, directory + (directory.back() == '/' ? "" : "/") + name);
  };
  in(places.home, home_dir);
  in(places.temp, temp_dir);
}

bool RecoveryNeeded() {
  const Engine* e = LastEnteredEngine();
  return e && (e->control.StateFlags & kModified) != 0;
}

const char* WriteRecoveryFile() {
  const Engine* e = LastEnteredEngine();
  if (!e) return nullptr;
  if (const char* path = WriteTo(places.beside, *e)) return path;
  if (const char* path = WriteTo(places.home, *e)) return path;
  return WriteTo(places.temp, *e);
}

}  // namespace corvane
