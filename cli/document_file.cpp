#include "document_file.hpp"

#include <string_view>
#include <system_error>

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
    std::string sentence = Halvet::Describe(error);
    // The class gives the system's words as the standard library has them; the tool's own are
    // this system's in UTF-8 (Windows's FormatMessage rather than its C library's).
    if (error.system != 0 && sentence == std::system_category().message(error.system)) {
        sentence = SystemErrorText(error.system);
    }
    switch (error.reason) {
        case Reason::Locked:
            return sentence +
                   (wait.count() > 0 ? "; waited " + Seconds(wait) + " s (see --wait)" : "");
        case Reason::UnsafeLink:
            return (writing ? doing : std::string()) + sentence;
        case Reason::KernelFile:
            return sentence;
        default:
            return doing + sentence;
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

Outcome CheckSaveOf(Halvet& doc) {
    if (doc.CheckSave()) {
        return Done();
    }
    return FileFailure(doc.Path(), doc.LastError(), true, std::chrono::milliseconds{0});
}

Outcome SaveDocument(Halvet& doc) {
    if (doc.Save()) {
        return Done();
    }
    return FileFailure(doc.Path(), doc.LastError(), true, std::chrono::milliseconds{0});
}

}  // namespace halvet::cli
