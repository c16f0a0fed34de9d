#include "document_file.hpp"

#include <array>
#include <fstream>
#include <string_view>

#include "system.hpp"

namespace halvet::cli {

namespace {

// The class reports only true or false; the system's error code still holds what the failing
// system call said, when one failed.
std::string Reason(int error, std::string_view fallback) {
    return error != 0 ? SystemErrorText(error) : std::string(fallback);
}

constexpr std::string_view kUnsafeLink =
    "not followed: a symbolic link in a sticky, world-writable folder that belongs to another "
    "user (it may have been planted)";

// 10, 0.5, 2.25: as few digits as the milliseconds need.
std::string Seconds(std::chrono::milliseconds wait) {
    std::string text = std::to_string(wait.count() / 1000);
    if (const auto rest = wait.count() % 1000; rest != 0) {
        std::string fraction = std::to_string(1000 + rest).substr(1);
        fraction.erase(fraction.find_last_not_of('0') + 1);
        text.append(".").append(fraction);
    }
    return text;
}

// Read and Save say EACCES, as the kernel does, for a link they do not follow, and refuse a pipe or
// a device; one planted or swapped in since the file was locked shows only then.
std::string ReasonOrLink(const std::string& file, int error, std::string_view fallback) {
    HalvetLock probe;
    const HalvetLock::Status found =
        probe.Lock(file, HalvetLock::Kind::Shared, std::chrono::milliseconds{0});
    if (IsAccessDenied(error) && found == HalvetLock::Status::UnsafeLink) {
        return std::string(kUnsafeLink);
    }
    if (found == HalvetLock::Status::NotAFile) {
        return "not a regular file";
    }
    return Reason(error, fallback);
}

Outcome CannotRead(const std::string& file, const std::string& reason) {
    return Failure(ExitStatus::FileError, file + ": cannot read: " + reason);
}

}  // namespace

bool StartsWithUtf16Mark(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::array<char, 2> mark{};
    if (!in.read(mark.data(), mark.size())) {
        return false;
    }
    const std::string_view start(mark.data(), mark.size());
    return start == "\xFF\xFE" || start == "\xFE\xFF";
}

Outcome LoadDocument(Halvet& doc, const std::string& file, IfMissing ifMissing,
                     const Options& options) {
    doc.Path(file);
    doc.LineGrammar(GrammarOf(options));
    doc.IgnoreCase(options.ignoreCase);
    doc.FirstNamesake(options.firstNamesake);
    // A script's edit changes the lines it edits and no other; a file it makes is a text file of
    // this system.
    doc.KeepLayout(true);
    doc.CrLfWhenNoneRead(kTextFilesEndInCrLf);
    const PathStatus status = StatusOf(file);
    switch (status.kind) {
        case PathKind::Missing:
            if (ifMissing == IfMissing::StartEmpty) {
                return Done();
            }
            return CannotRead(file, Reason(status.error, "cannot be found"));
        case PathKind::Unknown:
            return CannotRead(file, Reason(status.error, "cannot be found"));
        case PathKind::Folder:
            return CannotRead(file, "Is a directory");
        case PathKind::Other:
            // A device or a pipe could be read without end, or be written to as if it were a file.
            return CannotRead(file, "not a regular file");
        case PathKind::RegularFile:
            break;
    }
    // Read refuses a 0-byte file; for the tool it is a document without lines, once it is known
    // that the user may read it: a file that cannot be read is never written.
    if (status.size == 0) {
        if (const int error = ErrorOpeningToRead(file); error != 0) {
            return CannotRead(file, Reason(error, "cannot be opened"));
        }
        return Done();
    }
    ClearSystemError();
    if (!doc.Read()) {
        const int error = LastSystemError();
        if (error == 0 && StartsWithUtf16Mark(file)) {
            return CannotRead(file, "not valid UTF-16 (an odd length or an unpaired surrogate)");
        }
        return CannotRead(file, ReasonOrLink(file, error, "the file could not be loaded"));
    }
    return Done();
}

Outcome LoadLockedDocument(Halvet& doc, HalvetLock& lock, const std::string& file,
                           HalvetLock::Kind kind, const Options& options) {
    const std::chrono::milliseconds wait = options.wait;
    const IfMissing ifMissing =
        kind == HalvetLock::Kind::Create ? IfMissing::StartEmpty : IfMissing::Fail;
    ClearSystemError();
    const HalvetLock::Status status = lock.Lock(file, kind, wait);
    const int error = LastSystemError();
    switch (status) {
        case HalvetLock::Status::Held:
            return LoadDocument(doc, file, ifMissing, options);
        case HalvetLock::Status::Busy:
            return Failure(
                ExitStatus::FileError,
                file + ": locked by another process" +
                    (wait.count() > 0 ? "; waited " + Seconds(wait) + " s (see --wait)" : ""));
        case HalvetLock::Status::UnsafeLink:
            return Failure(ExitStatus::FileError, file + ": " + std::string(kUnsafeLink));
        case HalvetLock::Status::KernelFile:
            return Failure(ExitStatus::FileError,
                           file +
                               ": not a settings file: a file of the kernel's own file "
                               "system (proc, sysfs or the like)");
        case HalvetLock::Status::NotAFile:
        case HalvetLock::Status::Failed:
            break;
    }
    // What a reader finds tells the reason best: missing, a folder, not a regular file, no
    // right to read.
    if (Outcome loaded = LoadDocument(doc, file, ifMissing, options); Failed(loaded)) {
        return loaded;
    }
    doc.Release();
    return Failure(
        ExitStatus::FileError,
        file + (ifMissing == IfMissing::StartEmpty ? ": cannot write: " : ": cannot lock: ") +
            Reason(error, "the file could not be locked"));
}

Outcome SaveDocument(Halvet& doc) {
    ClearSystemError();
    if (doc.Save()) {
        return Done();
    }
    const int error = LastSystemError();
    return Failure(ExitStatus::FileError,
                   doc.Path() + ": cannot write: " +
                       ReasonOrLink(doc.Path(), error, "the file could not be written"));
}

}  // namespace halvet::cli
