// The host operations: InitEditor, LoadTextFile, SaveTextFile with its backup, ReleaseEditor,
// the full file name and WriteAt.
#include "editor/host.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "editor/engine.h"
#include "editor/key_input.h"
#include "editor/prompts.h"
#include "editor/text_buffer.h"
#include "editor/text_bytes.h"
#include "editor/text_display.h"
#include "editor/text_file.h"
#include "editor/undo.h"
#include "editor/video.h"
#include "editor/window.h"
#include "platform/cp437.h"
#include "platform/ending_signals.h"
#include "platform/machine.h"

namespace corvane {

namespace {

constexpr std::size_t kLongestFullName = kFileNameSize - 1;
// Characters that end a file name besides blanks and control characters: " + , / ; < = > [ ] |
constexpr std::string_view kNameSeparators = "\"+,/;<=>[]|";
constexpr std::size_t kCtrlZSearch = 512;

template <typename T>
T* AllocateObject(Heap& heap) {
  void* memory = heap.Allocate(sizeof(T));
  return memory ? new (memory) T() : nullptr;
}

template <typename T>
void FreeObject(Heap& heap, T*& object) {
  if (!object) return;
  object->~T();
  heap.Free(object, sizeof(T));
  object = nullptr;
}

template <typename T>
void FreeArray(Heap& heap, T*& memory, std::size_t size) {
  heap.Free(memory, size);
  memory = nullptr;
}

std::uint8_t* TextStart(const EditorControl& control) { return control.Buffer + kWorkAreaSize; }

}  // namespace

// ---- The engine entry and the editor last entered ----

namespace {
Engine* last_entered = nullptr;
}

Engine* LastEnteredEngine() { return last_entered; }
void SetLastEnteredEngine(Engine* engine) { last_entered = engine; }

EngineEntry::EngineEntry(EditorControl& host) : host_(host), engine_(EngineOf(host)) {
  void* allocation = engine_.control.Allocation;
  engine_.control = host;
  engine_.control.Allocation = allocation;
  engine_.store.text = host.Text;
  engine_.store.text_end = host.TextLength;
  engine_.store.largest_text_end = host.TextCapacity;
  engine_.pos.BlockBegin = host.BlockBegin;
  engine_.pos.BlockEnd = host.BlockEnd;
  SetLastEnteredEngine(&engine_);
}

EngineEntry::~EngineEntry() {
  engine_.control.TextLength = static_cast<std::uint16_t>(engine_.store.text_end);
  engine_.control.BlockBegin = static_cast<std::uint16_t>(engine_.pos.BlockBegin);
  engine_.control.BlockEnd = static_cast<std::uint16_t>(engine_.pos.BlockEnd);
  void* allocation = host_.Allocation;
  host_ = engine_.control;
  host_.Allocation = allocation;
}

// ---- Set-up and release ----

std::uint16_t InitEditor(EditorControl& control, Machine& machine, std::uint16_t buffer_size,
                         int left, int top, int right, int bottom, bool snow_check,
                         std::uint16_t mode_flags, std::string_view default_extension,
                         const std::uint8_t* exit_keys, IdleHookFn idle_hook,
                         const ColourSettings& colours) {
  Heap& heap = machine.heap;
  // A buffer that cannot hold the work area and one byte of text is as good as no memory.
  if (buffer_size < kWorkAreaSize + 1) return 1;

  EditorControl fresh{};
  fresh.BufferSize = buffer_size;
  fresh.Allocation = heap.Allocate(std::size_t{buffer_size} + kBufferSlack);
  fresh.FileName = static_cast<char*>(heap.Allocate(kFileNameSize));
  fresh.KeyQueue = static_cast<char*>(heap.Allocate(kKeyQueueSize));
  fresh.ErrorList = static_cast<std::uint8_t*>(heap.Allocate(kErrorListSize));
  VideoSetup* video = AllocateObject<VideoSetup>(heap);
  char* extension = static_cast<char*>(heap.Allocate(kDefaultExtensionSize));
  EditorSetup* setup = AllocateObject<EditorSetup>(heap);
  fresh.Setup = setup;
  if (setup) setup->Video = video;
  if (setup) setup->DefaultExtension = extension;
  // The undo history's memory, outside the heap and the buffer: without it there is no editor.
  UndoHistory* undo = CreateUndoHistory(std::size_t{buffer_size} + kBufferSlack);
  if (!fresh.Allocation || !fresh.FileName || !fresh.KeyQueue || !fresh.ErrorList || !video ||
      !extension || !setup || !undo) {
    DestroyUndoHistory(undo);
    heap.Free(fresh.Allocation, std::size_t{buffer_size} + kBufferSlack);
    FreeArray(heap, fresh.FileName, kFileNameSize);
    FreeArray(heap, fresh.KeyQueue, kKeyQueueSize);
    FreeArray(heap, fresh.ErrorList, kErrorListSize);
    FreeObject(heap, video);
    FreeArray(heap, extension, kDefaultExtensionSize);
    FreeObject(heap, setup);
    return 1;
  }

  const auto address = reinterpret_cast<std::uintptr_t>(fresh.Allocation);
  fresh.Buffer = reinterpret_cast<std::uint8_t*>((address + 15) & ~std::uintptr_t{15});
  fresh.WindowLeft = static_cast<std::uint8_t>(left - 1);
  fresh.WindowTop = static_cast<std::uint8_t>(top - 1);
  fresh.WindowRight = static_cast<std::uint8_t>(right - 1);
  fresh.WindowBottom = static_cast<std::uint8_t>(bottom - 1);
  fresh.ModeFlags = mode_flags;
  fresh.IdleHook = idle_hook;

  video->SnowCheck = snow_check ? 0xFF : 0x00;
  std::copy(std::begin(colours.MonoPalette), std::end(colours.MonoPalette), video->MonoPalette);
  std::copy(std::begin(colours.GreyPalette), std::end(colours.GreyPalette), video->GreyPalette);
  std::copy(std::begin(colours.ColourPalette), std::end(colours.ColourPalette),
            video->ColourPalette);
  const std::size_t extension_length =
      std::min(default_extension.size(), std::size_t{kDefaultExtensionSize - 1});
  std::memcpy(extension, default_extension.data(), extension_length);
  extension[extension_length] = '\0';
  fresh.ExitKeys = exit_keys;
  control = fresh;

  // Enter the engine for initialisation.
  Engine* engine = new (control.Buffer) Engine();
  engine->machine = &machine;
  engine->undo = undo;
  engine->view = &TextDisplay();
  engine->resize_hook = &RedrawAtNewSize;
  engine->display.fitted_columns = machine.screen.columns();
  engine->display.fitted_rows = machine.screen.rows();
  engine->control.Allocation = control.Allocation;
  {
    EngineEntry entry(control);
    EditorControl& shared = engine->control;
    engine->setup = *setup;
    engine->video = *video;
    shared.Text = engine->store.text = TextStart(shared);
    shared.TextCapacity = static_cast<std::uint16_t>(buffer_size - kWorkAreaSize - 1);
    engine->store.largest_text_end = shared.TextCapacity;
    SetUpVideo(*engine);
    // Each part of the engine starts as its module sets it.
    ResetTextState(*engine);
    ResetWindowState(*engine);
    ResetKeySequence(*engine);
    ResetPromptState(*engine);
  }
  ResetEditorView(control);
  return 0;
}

void ReleaseEditor(EditorControl& control) {
  if (!control.Buffer) return;
  Engine& engine = EngineOf(control);
  Heap& heap = engine.machine->heap;
  if (LastEnteredEngine() == &engine) SetLastEnteredEngine(nullptr);
  DestroyUndoHistory(engine.undo);
  engine.~Engine();
  heap.Free(control.Allocation, std::size_t{control.BufferSize} + kBufferSlack);
  FreeArray(heap, control.FileName, kFileNameSize);
  FreeArray(heap, control.KeyQueue, kKeyQueueSize);
  FreeArray(heap, control.ErrorList, kErrorListSize);
  EditorSetup* setup = control.Setup;
  VideoSetup* video = setup->Video;
  char* extension = setup->DefaultExtension;
  FreeObject(heap, video);
  FreeArray(heap, extension, kDefaultExtensionSize);
  FreeObject(heap, setup);
  control = EditorControl{};
}

void ResetEditorView(EditorControl& control) {
  EngineEntry entry(control);
  Engine& engine = entry.engine();
  engine.pos.BlockBegin = engine.pos.BlockEnd = 0;
  for (TextPos& marker : engine.pos.PlaceMarkers) marker = 0;
  engine.pos.WindowTopLine = engine.pos.CurrentLine = 0;
  engine.pos.history.previous.line = engine.pos.history.earlier.line = 0;
  engine.line.LineHeld = false;
  engine.line.MessageShown = false;
}

bool TextModified(const EditorControl& control) { return (control.StateFlags & kModified) != 0; }

std::string EditorFileName(const EditorControl& control) {
  if (!control.FileName) return {};
  return std::string(control.FileName, strnlen(control.FileName, kFileNameSize));
}

// ---- File names ----

std::string FullFileName(Machine& machine, std::string_view name,
                         std::string_view default_extension, bool one_word) {
  bool cut_by_separator = false;
  std::string full = FormFullName(machine, name, default_extension, cut_by_separator, one_word);
  for (char& ch : full) ch = AsciiUpper(ch);
  return full;
}

std::string FormFullName(Machine& machine, std::string_view name,
                         std::string_view default_extension, bool& cut_by_separator,
                         bool one_word) {
  std::string full;
  std::size_t at = 0;
  char drive = machine.files.current_drive();
  if (name.size() >= 2 && static_cast<unsigned char>(name[0]) >= 0x20 && name[1] == ':') {
    drive = name[0];
    drive = AsciiUpper(drive);
    at = 2;
  }
  full.push_back(drive);
  full.push_back(':');
  if (at >= name.size() || name[at] != '\\') {
    full.push_back('\\');
    if (auto directory = machine.files.CurrentDirectory(drive)) {
      full += *directory;
      if (!directory->empty()) full.push_back('\\');
    }
  }
  cut_by_separator = false;
  for (; at < name.size(); ++at) {
    const unsigned char ch = static_cast<unsigned char>(name[at]);
    if (ch < 0x20) break;
    if (!one_word &&
        (ch == 0x20 || kNameSeparators.find(static_cast<char>(ch)) != std::string_view::npos)) {
      cut_by_separator = true;
      break;
    }
    full.push_back(static_cast<char>(ch));
  }
  if (!cut_by_separator) {
    const std::size_t last_component = full.find_last_of('\\');
    if (full.find('.', last_component) == std::string::npos) full += default_extension;
  }
  return full;
}

std::string BackupName(std::string_view full_name) {
  const std::size_t mark = full_name.find_last_of(".\\:");
  if (mark != std::string_view::npos && full_name[mark] == '.')
    return std::string(full_name.substr(0, mark + 1)) + "BAK";
  return std::string(full_name) + ".BAK";
}

// ---- Loading and saving ----

namespace {

constexpr std::size_t kReadChunk = 4096;
// A UTF-8 form takes at most three bytes for a PC character.
constexpr std::uint32_t kLongestPcForm = 3;
constexpr char kSaveRefused[] = "File is read-only - not saved";

// The text of a file that did not load: empty, the kind of a new file.
std::uint16_t NotLoaded(Engine& engine) {
  engine.store.text_end = 0;
  engine.store.text[0] = 0;
  engine.file.line_ends = LineEnds::kDos;
  engine.file.charset =
      engine.file.charset_choice == CharsetChoice::kUtf8 ? Charset::kUtf8 : Charset::kPc;
  engine.file.byte_order_mark = false;
  engine.file.read_only = false;
  engine.file.pending_message = nullptr;
  return 1;
}

// Reads the open file from its start into the text, as the kind says: its text's bytes, or
// their PC characters. Read errors are not reported: the text is what could be read.
TextPos ReadText(Engine& engine, DosFiles& files, std::uint16_t handle, const TextScan& scan,
                 const DetectedKind& kind) {
  std::uint32_t position = 0;
  if (files.Seek(handle, 0, 0, position) != dos::kOk) return 0;
  std::uint32_t done = 0;
  if (kind.charset == Charset::kPc) {
    files.Read(handle, engine.store.text, scan.text_length(), done);
    return done;
  }
  const std::uint32_t mark = kind.byte_order_mark ? sizeof kByteOrderMark : 0;
  if (mark && files.Seek(handle, mark, 0, position) != dos::kOk) return 0;
  Utf8Decoder decoder(engine.store.text, engine.store.largest_text_end);
  std::uint8_t chunk[kReadChunk];
  for (std::uint32_t left = scan.text_length() - mark; left > 0; left -= done) {
    if (files.Read(handle, chunk, std::min<std::uint32_t>(left, sizeof chunk), done) != dos::kOk ||
        done == 0)
      break;
    decoder.Add(chunk, done);
  }
  return static_cast<TextPos>(decoder.Finish());
}

}  // namespace

std::uint16_t LoadTextFile(EditorControl& control, std::string_view name, bool one_word) {
  EngineEntry entry(control);
  Engine& engine = entry.engine();
  EditorControl& shared = engine.control;
  DosFiles& files = engine.machine->files;
  const std::string full =
      FullFileName(*engine.machine, name, engine.setup.DefaultExtension, one_word);
  ForgetUndoHistory(engine);  // a text loaded afresh has no earlier states

  std::uint16_t handle = 0;
  // A full name that does not fit is refused rather than cut: a cut name would be another
  // file. The name stays empty, so nothing can be saved under it.
  const bool fits = full.size() <= kLongestFullName;
  std::memset(shared.FileName, 0, kFileNameSize);
  if (fits) std::memcpy(shared.FileName, full.data(), full.size());
  if (!fits) return NotLoaded(engine);
  // A file the user may read but not write opens for viewing.
  bool read_only = false;
  if (files.Open(full, OpenMode::kReadWrite, handle) != dos::kOk) {
    if (files.Open(full, OpenMode::kRead, handle) != dos::kOk) return NotLoaded(engine);
    read_only = true;
  }
  // Only a regular file is edited: a device, FIFO or socket is refused as if it did not open.
  if (files.IsDevice(handle)) {
    files.Close(handle);
    return NotLoaded(engine);
  }
  // The superuser may write any file; anyone else only what the access check allows.
  if (!read_only && !files.Writable(full)) read_only = true;
  std::uint32_t size = 0;
  const std::uint32_t capacity = engine.store.largest_text_end;
  if (files.FileSize(handle, size) != dos::kOk ||
      size > std::uint64_t{capacity} * kLongestPcForm + kCtrlZSearch) {
    files.Close(handle);
    return 2;
  }
  // What the file is, in a first pass; then its text in a second.
  TextScan scan(size);
  {
    std::uint8_t chunk[kReadChunk];
    std::uint32_t done = 0;
    do {
      if (files.Read(handle, chunk, sizeof chunk, done) != dos::kOk) break;
    } while (done > 0 && scan.Add(chunk, done));
  }
  const DetectedKind kind = DetectKind(scan, engine.file.charset_choice);
  const std::uint32_t length =
      kind.charset == Charset::kUtf8 ? scan.pc_length() : scan.text_length();
  if (length > capacity) {
    files.Close(handle);
    return 2;
  }
  engine.store.text_end = ReadText(engine, files, handle, scan, kind);
  files.Close(handle);
  engine.store.text[engine.store.text_end] = 0;
  engine.file.line_ends = kind.line_ends;
  engine.file.charset = kind.charset;
  engine.file.byte_order_mark = kind.byte_order_mark;
  engine.file.read_only = read_only;
  engine.file.pending_message = kind.notice;
  return 0;
}

void SetCharsetChoice(EditorControl& control, CharsetChoice choice) {
  EngineOf(control).file.charset_choice = choice;
}

TextFileKind TextFileKindOf(const EditorControl& control) {
  const Engine& engine = EngineOf(control);
  return TextFileKind{engine.file.line_ends, engine.file.charset, engine.file.read_only};
}

namespace {

constexpr int kAsideNames = 10;

// An older backup is not deleted before a save: it is renamed aside (to the backup name and
// "~", "~1", ...), so that a failed save can put it back; the save deletes it once the new
// file is written. aside receives its present name, or "" when there is none. False when it is
// there and could not be renamed.
bool PutAside(DosFiles& files, const std::string& backup, std::string& aside) {
  aside.clear();
  std::uint16_t handle = 0;
  if (files.Open(backup, OpenMode::kRead, handle) != dos::kOk) return true;
  files.Close(handle);
  for (int n = 0; n < kAsideNames && aside.empty(); ++n) {
    const std::string candidate = backup + "~" + (n > 0 ? std::to_string(n) : "");
    if (files.Rename(backup, candidate) == dos::kOk) aside = candidate;
  }
  return !aside.empty();
}

// Renames the file to its backup name, an older backup put aside. Returns false when a step
// failed (the directory is then as it was). made is set when the file now carries the backup
// name; aside receives the older backup's present name, or "".
bool MakeBackup(DosFiles& files, const std::string& name, const std::string& backup, bool& made,
                std::string& aside) {
  made = false;
  aside.clear();
  std::uint16_t handle = 0;
  if (files.Open(name, OpenMode::kRead, handle) != dos::kOk) return true;
  files.Close(handle);
  if (backup == name) return true;
  if (!PutAside(files, backup, aside)) return false;
  if (files.Rename(name, backup) != dos::kOk) {
    if (!aside.empty()) files.Rename(aside, backup);
    aside.clear();
    return false;
  }
  made = true;
  return true;
}

// Copies the bytes of the file from into the open file of handle from its file pointer on.
bool CopyContents(DosFiles& files, const std::string& from, std::uint16_t handle) {
  std::uint16_t source = 0;
  if (files.Open(from, OpenMode::kRead, source) != dos::kOk) return false;
  std::uint8_t chunk[4096];
  bool whole = true;
  for (;;) {
    std::uint32_t got = 0, put = 0;
    if (files.Read(source, chunk, sizeof chunk, got) != dos::kOk) whole = false;
    if (!whole || got == 0) break;
    if (files.Write(handle, chunk, got, put) != dos::kOk || put != got) {
      whole = false;
      break;
    }
  }
  files.Close(source);
  return whole;
}

// Writes count bytes into the open file of handle from its start, in the file's form, and ends
// the file behind them.
bool WriteWhole(DosFiles& files, std::uint16_t handle, const std::uint8_t* bytes,
                std::uint32_t count, const FileKind& kind) {
  std::uint32_t position = 0, done = 0;
  return files.Seek(handle, 0, 0, position) == dos::kOk &&
         WriteInCharset(files, handle, bytes, count, kind.charset, kind.byte_order_mark) &&
         files.Write(handle, bytes, 0, done) == dos::kOk;
}

// Saves by writing the file itself, so that every name of it (a hard link) and its owner stay.
// The backup is then a copy, made first, under the backup name, exclusively: an older backup is
// put aside as MakeBackup does, and comes back when the save fails before the file is touched.
// When the writing itself fails, the old bytes are put back from the copy; when that fails too,
// the copy keeps the old text (and the recovery file, written by the host, the new one).
std::uint16_t SaveInPlace(DosFiles& files, const std::string& target, const std::string& backup,
                          bool make_backup, const std::uint8_t* text, std::uint32_t count,
                          const FileKind& kind) {
  std::string aside;
  bool copied = false;
  std::uint16_t handle = 0;
  const auto put_back = [&] {
    if (copied) files.Delete(backup);
    if (!aside.empty()) files.Rename(aside, backup);
  };
  if (make_backup && backup != target && files.Open(target, OpenMode::kRead, handle) == dos::kOk) {
    files.Close(handle);
    if (!PutAside(files, backup, aside)) return 1;
    if (files.CreateNew(backup, handle, files.HostMode(target).value_or(0600)) != dos::kOk) {
      put_back();
      return 1;
    }
    copied = true;
    const bool whole = CopyContents(files, target, handle);
    files.CopyFileAttributes(target, handle);  // the backup keeps what it can
    if (files.Close(handle) != dos::kOk || !whole) {
      put_back();
      return 1;
    }
  }
  if (files.Open(target, OpenMode::kWrite, handle) != dos::kOk) {
    put_back();
    return 1;
  }
  if (!WriteWhole(files, handle, text, count, kind)) {
    std::uint32_t position = 0;
    const bool restored = copied && files.Seek(handle, 0, 0, position) == dos::kOk &&
                          CopyContents(files, backup, handle) &&
                          files.Write(handle, text, 0, position) == dos::kOk;
    if (files.Close(handle) == dos::kOk && restored) put_back();
    return 2;
  }
  const bool closed = files.Close(handle) == dos::kOk;
  if (!aside.empty()) files.Delete(aside);
  return closed ? 0 : 3;
}

}  // namespace

std::uint16_t SaveTextFile(EditorControl& control, bool make_backup) {
  // A hang-up waits until the file and its backup are whole again, saved or put back.
  HoldEndingSignals hold;
  Engine& engine = EngineOf(control);
  DosFiles& files = engine.machine->files;
  const std::string name = EditorFileName(control);
  if (name.empty()) return 1;
  if (engine.file.read_only) {
    engine.file.pending_message = kSaveRefused;
    return 4;
  }
  // A file reached through a link is saved through to the file it names.
  const std::string target = files.ResolveLinks(name);
  const std::string backup = BackupName(target);
  const std::optional<std::uint32_t> old_mode = files.HostMode(target);
  // A DOS text is followed by its end byte; a Linux text ends where it ends.
  const std::uint32_t count =
      std::uint32_t{control.TextLength} + (engine.file.line_ends == LineEnds::kDos ? 1 : 0);
  const auto saved = [&](std::uint16_t result) {
    if (result == 0) {
      control.StateFlags = 0;
      engine.control.StateFlags = 0;  // the engine's copy too, which recovery consults
      NoteTextSaved(engine);
    }
    return result;
  };

  // A file with more than one name is written in place: a new file would part it from the
  // other names, which would keep the old text.
  if (old_mode && files.HostLinkCount(target).value_or(1) > 1)
    return saved(SaveInPlace(files, target, backup, make_backup, control.Text, count, engine.file));

  bool backed_up = false;
  std::string aside;
  if (make_backup && !MakeBackup(files, target, backup, backed_up, aside)) {
    // A file that cannot take its backup name but may be written (another user's, in a
    // directory with the sticky bit, where only its owner may rename it) is written in place.
    if (old_mode && files.Writable(target))
      return saved(
          SaveInPlace(files, target, backup, make_backup, control.Text, count, engine.file));
    return 1;
  }
  // On a failure after the backup rename, the short file goes, the backup takes its name back
  // and an older backup its own, so the directory is as it was; a file that did not exist
  // before goes again.
  auto undo = [&](bool created) {
    if (created && (backed_up || !old_mode)) files.Delete(target);
    if (backed_up) files.Rename(backup, target);
    if (!aside.empty()) files.Rename(aside, backup);
  };

  std::uint16_t handle = 0;
  // Once the file has its backup name, its own name is free; whatever takes it meanwhile (a
  // link to another file) is not written through: the new file is made only where nothing is.
  const std::uint16_t created = backed_up ? files.CreateNew(target, handle, old_mode.value_or(0666))
                                          : files.Create(target, handle, old_mode.value_or(0666));
  if (created != dos::kOk) {
    undo(false);
    return 1;
  }
  // The new file takes the old one's owner, group and attributes. Where it cannot (the owner
  // is another user), the old file is written in place instead, keeping them all.
  if (backed_up && files.CopyFileAttributes(backup, handle) != dos::kOk) {
    files.Close(handle);
    undo(true);
    return saved(SaveInPlace(files, target, backup, make_backup, control.Text, count, engine.file));
  }
  if (!WriteInCharset(files, handle, control.Text, count, engine.file.charset,
                      engine.file.byte_order_mark)) {
    files.Close(handle);
    undo(true);
    return 2;
  }
  if (files.Close(handle) != dos::kOk) {
    undo(true);
    return 3;
  }
  if (!aside.empty()) files.Delete(aside);
  return saved(0);
}

std::optional<std::uint16_t> CtrlZEndingTheText(const EditorControl& control) {
  // The file's last 512 bytes, counted in the file's form: its end byte, if a DOS text, and the
  // text's characters backwards, in UTF-8 from a UTF-8 text.
  const Engine& engine = EngineOf(control);
  std::size_t tail = engine.file.line_ends == LineEnds::kDos ? 1 : 0;
  std::optional<std::uint16_t> found;
  for (std::size_t i = control.TextLength; i-- > 0;) {
    const std::uint8_t byte = control.Text[i];
    tail += engine.file.charset == Charset::kPc || byte < 0x80 ? 1
            : Cp437ToUnicode(byte) < 0x800                     ? 2
                                                               : 3;
    if (tail > kCtrlZSearch) break;
    if (byte == kCtrlZ) found = static_cast<std::uint16_t>(i);
  }
  return found;
}

// ---- Writing to the screen ----

void WriteAt(ConsoleColumn column, ConsoleRow row, std::string_view text) {
  Engine* engine = LastEnteredEngine();
  if (!engine) return;
  Screen& screen = engine->machine->screen;
  std::uint8_t attr = engine->display.palette[0];
  int index = (row.value - 1) * screen.columns() + (column.value - 1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto ch = static_cast<std::uint8_t>(text[i]);
    if (ch == 0) break;
    if (ch == 0xFF && i + 1 < text.size()) {
      const auto entry = static_cast<std::uint8_t>(text[i + 1]);
      if (entry >= 1 && entry <= 4) {
        attr = engine->display.palette[entry - 1];
        ++i;
        continue;
      }
    }
    if (index >= 0 && index < screen.columns() * screen.rows())
      screen.SetCell(index / screen.columns(), index % screen.columns(), Cell{ch, attr});
    ++index;
  }
}

}  // namespace corvane
