// Recovery files: when the text cannot be saved, or the program is ended by a signal while the
// text is modified, the text is written as a save would write it to FILE.save (then .save.1,
// .save.2, ... .save.99; never over an existing file; mode 0600) beside the file, or in the home
// directory when that fails, or in the directory for temporary files when that fails too; there,
// when someone else holds every one of those names, to FILE.save- and unpredictable characters.
// Each is written under a temporary name (FILE.part- and unpredictable characters) and renamed
// once complete, so no recovery file is ever partial. Writing one is async-signal-safe, so signal
// handlers can call it.
#pragma once

#include <string>

namespace corvane {

struct Engine;

// Records where recovery files for the editor's file go: beside host_path, else in home_dir,
// else in temp_dir, and prepares the random characters of the unpredictable names. Called
// whenever the edited file changes (never from a signal handler).
void PrepareRecovery(const std::string& host_path, const std::string& home_dir,
                     const std::string& temp_dir);

// True when the text of the editor last entered differs from what was last saved.
bool RecoveryNeeded();

// Writes the text of the editor last entered (the held line included) to the first free
// recovery name. Returns the path written, or nullptr when no place would take it (then no
// file is left behind). The returned text lives until the next call.
const char* WriteRecoveryFile();

}  // namespace corvane
