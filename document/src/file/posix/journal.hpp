#pragma once

// The rollback journal of a write in place: before the first byte of a file is overwritten, the
// old bytes go to a hidden file beside it, reach the disk with the folder, and are removed only
// once the new content is on disk. A save that was killed in between leaves the journal, and the
// next Read, Save or exclusive lock of the file puts the old bytes back from it, under the
// exclusive lock, before anything else. A journal that was itself cut short was written before
// the file was touched, and is dropped.

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "file/io.hpp"

namespace halvet::detail {

// The journal of one write in place, from its writing to its removal. A write in place of this
// process that is on its way is known to the whole process, so that no Read or lock of another
// thread takes its journal for a killed one.
class InPlaceJournal {
public:
    InPlaceJournal() = default;
    InPlaceJournal(const InPlaceJournal&) = delete;
    InPlaceJournal& operator=(const InPlaceJournal&) = delete;
    ~InPlaceJournal();

    enum class Made { kMade, kRefused, kFailed };

    // Makes the journal of the file open at fd, in folder (where its name is; syncFolder open on
    // it to sync it, or -1 to sync the whole file system), before the file of size old.size() is
    // written over from start on with newSize bytes: the old bytes from start on, the file's
    // identity and a checksum, synced with the folder. kRefused, with nothing made, when the
    // folder takes no new file (no right to, a read-only file system); kFailed with errno set
    // when writing or syncing it fails (a full disk, an I/O error, a journal already there), and
    // no journal is left.
    Made Write(int folder, int syncFolder, int fd, const struct stat& info, std::string_view old,
               std::uint64_t start, std::uint64_t newSize);

    // Once the new content is on disk: removes the journal and syncs the folder. Returns false
    // with errno set when either fails (the journal may then still stand).
    bool Remove();

private:
    void Forget();

    int folder_ = -1;
    int syncFolder_ = -1;
    int syncFile_ = -1;  // syncs the file system where the folder cannot be synced
    std::string name_;
    FileIdentity id_;
    bool listed_ = false;
};

// What a killed write in place left of a file's old content: its bytes from start on, which the
// bytes of the file before start complete.
struct OldContent {
    std::uint64_t start = 0;
    std::uint64_t size = 0;
    std::string tail;  // size - start bytes
};

enum class JournalLook { kNone, kFound, kStale, kFailed };

// Looks for a journal of the regular file open at file (info its state) in folder. kFound fills old
// when a whole journal stands there that names this very file and that its owner (root, the file's
// owner or the effective user) alone may write; kStale for such a journal that was cut short or
// that names an earlier file, which only the exclusive lock may remove; kNone when there is none,
// or one that is not to be trusted; kFailed with errno set when it cannot be read. Changes
// nothing, so it serves a reader that holds only a shared lock. Throws std::bad_alloc.
JournalLook LookForJournal(int folder, int file, const struct stat& info, OldContent& old);

// LookForJournal where prefix, a path to the folder with no symbolic link on the way and ending
// in "/" (or empty), leads from folder to the file's folder: a reader that opened the file by its
// whole path looks with no folder of its own open.
JournalLook LookForJournalAt(int folder, std::string_view prefix, int file, const struct stat& info,
                             OldContent& old);

// Under the file's exclusive lock: puts back the old content that a killed write in place of the
// file named name in folder left a journal of, syncs it, then removes the journal and syncs the
// folder; removes a journal cut short, or one that names an earlier file of the same number.
// Leaves a journal of this process's own write in place that is on its way. kNone when nothing
// was to be put back; kFailed, with errno set, when the old content could not be put back (the
// journal then stays for the next try). Throws std::bad_alloc.
JournalLook RollBackInPlaceWrite(int folder, const std::string& name, const struct stat& info);

// Where a journal stands beside the file at path: takes the file's exclusive lock, waiting up to
// wait, and rolls back as RollBackInPlaceWrite does, for a reader that is to hold only a shared
// lock. Returns false when nothing was put back (none to, the lock not had, or a failure).
bool RollBackAtPath(const std::string& path, std::chrono::milliseconds wait);

}  // namespace halvet::detail
