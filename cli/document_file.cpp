#include "document_file.hpp"

#include <string_view>

#include "system.hpp"

namespace halvet::cli {

namespace {

using Reason = Halvet::Reason;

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

void Configure(Halvet& doc, const std::string& file, const Options& options) {
    doc.Path(file);
    doc.LineGrammar(GrammarOf(options));
    doc.IgnoreCase(options.ignoreCase);
    doc.FirstNamesake(options.firstNamesake);
    doc.Threads(options.threads);
    // A script's edit changes the lines it edits and no other; a file it makes is a text file of
    // this system.
    doc.KeepLayout(true);
    doc.CrLfWhenNoneRead(kTextFilesEndInCrLf);
}

Outcome FileFailure(const std::string& file, const Halvet::Error& error, bool writing,
                    std::chrono::milliseconds wait) {
    return Failure(ExitStatus::FileError, file + ": " + FailureText(error, writing, wait));
}

}  // namespace

std::string FailureText(const Halvet::Error& error, bool writing, std::chrono::milliseconds wait) {
    const std::string doing = writing ? "cannot write: " : "cannot read: ";
    const auto system = [&](std::string_view fallback) {
        return doing + (error.system != 0 ? SystemErrorText(error.system) : std::string(fallback));
    };
    switch (error.reason) {
        case Reason::Locked:
            return "locked by another process" +
                   (wait.count() > 0 ? "; waited " + Seconds(wait) + " s (see --wait)" : "");
        case Reason::UnsafeLink:
            return (writing ? doing : std::string()) +
                   "not followed: a symbolic link in a sticky, world-writable folder that belongs "
                   "to another user (it may have been planted)";
        case Reason::KernelFile:
            return "not a settings file: a file of the kernel's own file system (proc, sysfs or "
                   "the like)";
        case Reason::Folder:
            return doing + "Is a directory";
        case Reason::NotAFile:
            // A device or a pipe could be read without end, or be written to as if it were a file.
            return doing + "not a regular file";
        case Reason::NotUtf16:
            return doing + "not valid UTF-16 (an odd length or an unpaired surrogate)";
        case Reason::TooLarge:
            return doing +
                   "too large for the model (2^31 - 1 lines, a line of 16 MiB - 1 bytes, 16 GiB "
                   "of text)";
        case Reason::Missing:
            return system("cannot be found");
        case Reason::Empty:
            return doing + "the file is empty";
        default:
            return system(writing ? "the file could not be written" : "the file could not be read");
    }
}

Outcome LoadLockedDocument(Halvet& doc, HalvetLock& lock, const std::string& file,
                           HalvetLock::Kind kind, IfMissing ifMissing, const Options& options,
                           Loaded& loaded) {
    loaded = {};
    Configure(doc, file, options);
    if (lock.Lock(file, kind, options.wait) != HalvetLock::Status::Held) {
        const Halvet::Error& error = lock.LastError();
        if (error.reason == Reason::Missing && ifMissing == IfMissing::StartEmpty &&
            kind != HalvetLock::Kind::Create) {
            return Done();  // a dry run makes no file to lock
        }
        doc.Release();
        // The file that Create could not make was to be written.
        return FileFailure(file, error,
                           kind == HalvetLock::Kind::Create && error.reason == Reason::Missing,
                           options.wait);
    }
    loaded.existed = !lock.Created();
    if (doc.Read()) {
        loaded.read = true;
        return Done();
    }
    // Read refuses a 0-byte file; for the tool it is a document without lines. It was opened and
    // read, so a file that cannot be read is never written.
    if (doc.LastError().reason == Reason::Empty) {
        return Done();
    }
    const Halvet::Error error = doc.LastError();
    doc.Release();
    lock.Unlock();
    return FileFailure(file, error, false, options.wait);
}

Outcome SaveDocument(Halvet& doc) {
    if (doc.Save()) {
        return Done();
    }
    return FileFailure(doc.Path(), doc.LastError(), true, std::chrono::milliseconds{0});
}

}  // namespace halvet::cli
