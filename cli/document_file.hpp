#pragma once

// Loading and saving the FILE of a command line, with the file's name and the class's reason in
// every failure.

#include <halvet/halvet.hpp>
#include <string>

#include "options.hpp"
#include "outcome.hpp"

namespace halvet::cli {

enum class IfMissing { Fail, StartEmpty };

// What a load found of FILE.
struct Loaded {
    bool existed = false;  // it was there before the load (a Create lock makes a missing one)
    bool read = false;     // bytes of it were read: it existed and was not 0 bytes long
};

// Locks file with lock as kind says (Create makes a missing file), waiting up to options.wait for
// other processes, and loads it under that lock, in the grammar and with the switches of options.
// A regular file of 0 bytes is an empty document, and so is a missing file when ifMissing is
// StartEmpty (then nothing is locked unless kind is Create). Anything else fails with
// ExitStatus::FileError and the reason the class gives, and leaves doc empty.
Outcome LoadLockedDocument(Halvet& doc, HalvetLock& lock, const std::string& file,
                           HalvetLock::Kind kind, IfMissing ifMissing, const Options& options,
                           Loaded& loaded);

// Saves doc to its file; ExitStatus::FileError with the class's reason when that fails.
Outcome SaveDocument(Halvet& doc);

// What SaveDocument would meet before it writes (Halvet::CheckSave): its failure, with its words,
// where it would fail there; Done otherwise. Writes nothing.
Outcome CheckSaveOf(Halvet& doc);

// The message of a failure that the class reports with error, after "FILE: "; writing: whether it
// came of writing the file, rather than of reading or locking it. wait is what the tool waited for
// a lock.
std::string FailureText(const Halvet::Error& error, bool writing, std::chrono::milliseconds wait);

}  // namespace halvet::cli
