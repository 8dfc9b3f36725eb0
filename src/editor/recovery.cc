// Recovery files, written with nothing but async-signal-safe calls (open, write, fsync, close,
// rename, link, unlink) so that a signal handler may call WriteRecoveryFile. Each is written
// under a temporary name and renamed to its recovery name once it is complete and on disk, so a
// recovery name never holds part of a text. The candidate places and the random characters of
// the unpredictable names are prepared in advance in fixed buffers: the one piece of module state
// the signal path needs.
#include "editor/recovery.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

#include "editor/engine.h"
#include "editor/text_buffer.h"
#include "editor/text_bytes.h"
#include "editor/text_file.h"
#include "platform/ending_signals.h"

namespace corvane {

namespace {

constexpr std::size_t kPathRoom = 4096;
// Room behind a place's path for the longest name made from it: ".part-" or ".save-" and the
// random characters, ".save.99".
constexpr std::size_t kSuffixRoom = 16;
constexpr int kMaxSuffix = 99;
// Unpredictable names: kRandomLength characters each (47 bits), kRandomNames of them prepared;
// a place is given up after kRandomTries names that are taken.
constexpr int kRandomLength = 8;
constexpr int kRandomNames = 32;
constexpr int kRandomTries = 8;

struct Places {
  char beside[kPathRoom] = {};  // host path of the file
  char home[kPathRoom] = {};    // home directory + '/' + the file's name
  char temp[kPathRoom] = {};    // directory for temporary files + '/' + the file's name
  char partial[kPathRoom + kSuffixRoom] = {};  // the file while it is written
  char written[kPathRoom + kSuffixRoom] = {};
  char random[kRandomNames * kRandomLength] = {};  // characters of unpredictable names
  int next_random = 0;
};
Places places;

bool Copy(char* to, const std::string& from) {
  if (from.empty() || from.size() >= kPathRoom) {
    to[0] = '\0';
    return false;
  }
  std::memcpy(to, from.c_str(), from.size() + 1);
  return true;
}

void PrepareRandomNames() {
  static constexpr char kCharacters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::uint32_t bits = 0;
  try {
    std::random_device source;
    for (int i = 0; i < kRandomNames * kRandomLength; ++i) {
      if (i % 4 == 0) bits = source();
      places.random[i] = kCharacters[(bits >> (8 * (i % 4)) & 0xFF) % (sizeof kCharacters - 1)];
    }
  } catch (const std::exception&) {
    // No source of random bytes: the names are still unlike each other and hard to guess.
    std::mt19937 fallback(static_cast<std::uint32_t>(
        std::chrono::steady_clock::now().time_since_epoch().count() ^ getpid()));
    for (char& c : places.random) c = kCharacters[fallback() % (sizeof kCharacters - 1)];
  }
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

// base + infix + the next unpredictable characters, into out.
void RandomName(const char* base, const char* infix, char* out) {
  std::size_t length = std::strlen(base);
  std::memcpy(out, base, length);
  const std::size_t infix_length = std::strlen(infix);
  std::memcpy(out + length, infix, infix_length);
  length += infix_length;
  std::memcpy(out + length, places.random + places.next_random * kRandomLength, kRandomLength);
  places.next_random = (places.next_random + 1) % kRandomNames;
  out[length + kRandomLength] = '\0';
}

// Gives the complete file at from the name to, never over a file that is there: 0, or the
// errno (EEXIST when the name is taken).
int MoveIntoPlace(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without that rename: a second link, then the temporary name goes.
  if (link(from, to) != 0) return errno;
  unlink(from);
  return 0;
}

// Puts the directory entry of path on disk.
void SyncDirectoryOf(const char* path) {
  char directory[kPathRoom + kSuffixRoom];
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) {
    directory[0] = '.';
    directory[1] = '\0';
  } else {
    const std::size_t length = slash == path ? 1 : static_cast<std::size_t>(slash - path);
    std::memcpy(directory, path, length);
    directory[length] = '\0';
  }
  const int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

bool WriteBytes(int fd, const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t done = write(fd, bytes, count);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    bytes += done;
    count -= static_cast<std::size_t>(done);
  }
  return true;
}

// Writes bytes of the text in the text's form: in UTF-8 from a UTF-8 text.
bool WriteAll(int fd, const Engine& e, const std::uint8_t* bytes, std::size_t count) {
  if (e.file.charset == Charset::kPc) return WriteBytes(fd, bytes, count);
  std::uint8_t chunk[1024];
  while (count > 0) {
    std::size_t consumed = 0;
    const std::size_t length = EncodeUtf8(bytes, count, chunk, sizeof chunk, consumed);
    if (!WriteBytes(fd, chunk, length)) return false;
    bytes += consumed;
    count -= consumed;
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
  const bool in_run = e.store.in_run;
  if (in_run && e.line.LineHeld &&
      !LineKeptAsIs(e.store, e.file, e.pos, e.line, LastNonBlank(e.line) + 1)) {
    // The held line replaces its loaded bytes, as storing it would: without trailing blanks
    // and fillers, with its CR (none in a Linux text for a line a LF ended).
    std::size_t length = 0;
    const int last = LastNonBlank(e.line);
    for (int i = 0; i <= last; ++i)
      if (e.line.LineBuffer[i] != kFiller) line[length++] = e.line.LineBuffer[i];
    if (StoredLineEnd(e.file, e.line) == 1) line[length++] = kCR;
    pieces[count++] = {e.store.text, e.pos.CurrentLine};
    pieces[count++] = {line, length};
    const TextPos rest = e.pos.CurrentLine + static_cast<TextPos>(e.line.LoadedLength);
    pieces[count++] = {e.store.text + rest, rest < e.store.text_end ? e.store.text_end - rest : 0};
  } else {
    pieces[count++] = {e.store.text, e.store.text_end};
  }
  // A replace-all may have parked the rest of the text at the top of the buffer; its end byte
  // stands behind it.
  if (e.store.text_parked)
    pieces[count++] = {e.store.text + e.store.parked_from,
                       e.store.parked_end - e.store.parked_from};
  if (in_run) {
    // Inside a run the text's final CR is the one the run appended: a save drops it.
    for (int i = count - 1; i >= 0; --i)
      if (pieces[i].count > 0) {
        --pieces[i].count;
        break;
      }
  }
  // A DOS text's end byte; a Linux text has none.
  static const std::uint8_t kRunEnd = kCtrlZ;
  if (e.file.line_ends == LineEnds::kDos)
    pieces[count++] = {
        in_run ? &kRunEnd
               : e.store.text + (e.store.text_parked ? e.store.parked_end : e.store.text_end),
        1};
  return count;
}

// Writes the text to a recovery file made from base: under an unpredictable temporary name
// first, then renamed to the first free name of .save, .save.1, ... .save.99. In a shared
// directory (shared) someone else may have taken all of those on purpose: then the file gets an
// unpredictable name (.save- and random characters). nullptr, and nothing left behind, when the
// directory will not take it.
const char* WriteTo(const char* base, const Engine& e, bool shared) {
  if (base[0] == '\0') return nullptr;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < kRandomTries; ++attempt) {
    RandomName(base, ".part-", places.partial);
    fd = open(places.partial, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno != EEXIST) return nullptr;  // this directory will not take it
  }
  if (fd < 0) return nullptr;
  Piece pieces[kMaxPieces];
  std::uint8_t line[kLineBufferSize + 1];
  const int count = SavedPieces(e, pieces, line);
  bool ok = e.file.charset != Charset::kUtf8 || !e.file.byte_order_mark ||
            WriteBytes(fd, kByteOrderMark, sizeof kByteOrderMark);
  for (int i = 0; ok && i < count; ++i) ok = WriteAll(fd, e, pieces[i].bytes, pieces[i].count);
  ok = ok && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (ok) {
    int error = EEXIST;
    for (int n = 0; n <= kMaxSuffix && error == EEXIST; ++n) {
      Candidate(base, n, places.written);
      error = MoveIntoPlace(places.partial, places.written);
    }
    for (int attempt = 0; shared && attempt < kRandomTries && error == EEXIST; ++attempt) {
      RandomName(base, ".save-", places.written);
      error = MoveIntoPlace(places.partial, places.written);
    }
    if (error == 0) {
      SyncDirectoryOf(places.written);
      return places.written;
    }
  }
  unlink(places.partial);  // never leave a short file, or one no name would take, behind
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
  PrepareRandomNames();
}

bool RecoveryNeeded() {
  const Engine* e = LastEnteredEngine();
  return e && (e->control.StateFlags & kModified) != 0;
}

const char* WriteRecoveryFile() {
  const Engine* e = LastEnteredEngine();
  if (!e) return nullptr;
  // An ending signal that comes meanwhile waits: its handler writes with the same buffers.
  HoldEndingSignals hold;
  if (const char* path = WriteTo(places.beside, *e, false)) return path;
  if (const char* path = WriteTo(places.home, *e, false)) return path;
  return WriteTo(places.temp, *e, true);
}

}  // namespace corvane
