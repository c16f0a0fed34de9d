#include "edit_run.hpp"

#include "backup.hpp"
#include "document_file.hpp"
#include "unified_diff.hpp"

namespace halvet::cli {

namespace {

// From the bytes the edit was made on: the file at the path may be another by now, even a link
// or a pipe that the read would have refused.
Outcome DiffOf(const std::string& file, const Loaded& loaded, Halvet& doc, std::string& out) {
    // A diff cuts lines at the byte LF, which in UTF-16 is half of many a character.
    if (doc.IsUtf16()) {
        return Failure(ExitStatus::UsageError,
                       file +
                           ": --diff shows UTF-8 files only, and this one is UTF-16; nothing "
                           "was written");
    }
    std::string name;
    if (std::string why; !DiffName(file, name, why)) {
        return Failure(ExitStatus::UsageError, file + ": " + why + "; nothing was written");
    }
    const std::string_view before = loaded.read ? doc.BytesAsRead() : std::string_view();
    out = UnifiedDiff(name, loaded.existed, before, doc.SaveBytes());
    return Done();
}

// --backup: the old FILE kept as FILE + SUFFIX before the save; a FILE the edit makes has none.
Outcome BackUpFirst(const std::string& file, const Options& options, const Loaded& loaded) {
    if (options.backup.empty() || !loaded.existed) {
        return Done();
    }
    if (const std::string why = BackUp(file, options.backup); !why.empty()) {
        return Failure(ExitStatus::FileError, file + ": cannot back up to " + file +
                                                  options.backup + ": " + why +
                                                  "; nothing was written");
    }
    return Done();
}

}  // namespace

Outcome RunEdit(const std::string& file, const Options& options, HalvetLock::Kind kind,
                const std::function<Outcome(Halvet&)>& edit, std::string& out) {
    Halvet doc;
    HalvetLock lock;  // from before the read until the save is complete
    Loaded loaded;
    // A dry run takes the lock the edit takes, so that a lock that cannot be had fails it as it
    // fails the edit, but makes no file to lock.
    if (Outcome read = LoadLockedDocument(
            doc, lock, file,
            options.check && kind == HalvetLock::Kind::Create ? HalvetLock::Kind::Exclusive : kind,
            kind == HalvetLock::Kind::Create || options.missingOk ? IfMissing::StartEmpty
                                                                  : IfMissing::Fail,
            options, loaded);
        Failed(read)) {
        return read;
    }
    if (Outcome edited = edit(doc); Failed(edited)) {
        return edited;
    }
    // The class reads no 0-byte file: such a file, or a missing one, changes when the edit gave it
    // a section.
    const bool changes = loaded.read ? doc.SaveWouldChange() : doc.SectCount() > 0;
    if (options.diff && changes) {
        if (Outcome shown = DiffOf(file, loaded, doc, out); Failed(shown)) {
            out.clear();
            return shown;
        }
    }
    if (changes) {
        if (!options.check) {
            if (Outcome kept = BackUpFirst(file, options, loaded); Failed(kept)) {
                out.clear();
                return kept;
            }
        }
        // A dry run asks whether the save would get as far as writing, and fails where it would.
        if (Outcome saved = options.check ? CheckSaveOf(doc) : SaveDocument(doc); Failed(saved)) {
            out.clear();
            return saved;
        }
    }
    return changes && (options.check || options.exitCode) ? Changed() : Done();
}

}  // namespace halvet::cli
