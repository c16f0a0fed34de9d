#pragma once

// Loading and saving the FILE of a command line, with the file's name and the reason in every
// failure.

#include <chrono>
#include <halvet/halvet.hpp>
#include <string>

#include "options.hpp"
#include "outcome.hpp"

namespace halvet::cli {

enum class IfMissing { Fail, StartEmpty };

// Binds doc to file and loads it, in the grammar and with the switches of options. A regular file
// of 0 bytes is an empty document, and so is a file that does not exist when ifMissing is
// StartEmpty. Anything else that cannot be read (a folder, no right to read, not a regular file)
// fails with ExitStatus::FileError and leaves doc empty.
Outcome LoadDocument(Halvet& doc, const std::string& file, IfMissing ifMissing,
                     const Options& options);

// Locks file with lock as kind says (Create: set, which makes a missing file), waiting up to
// options.wait for other processes, then loads it as LoadDocument does, in the grammar and with
// the switches of options (a missing file is an empty document for Create only). Fails with
// ExitStatus::FileError when the lock is not granted: held by another process for the whole wait, a
// link planted by another user, a file of the kernel's.
Outcome LoadLockedDocument(Halvet& doc, HalvetLock& lock, const std::string& file,
                           HalvetLock::Kind kind, const Options& options);

// Whether file begins with a UTF-16 byte-order mark, which Read takes for a UTF-16 file.
bool StartsWithUtf16Mark(const std::string& file);

// Saves doc to its file; ExitStatus::FileError with the system's reason when that fails.
Outcome SaveDocument(Halvet& doc);

}  // namespace halvet::cli
