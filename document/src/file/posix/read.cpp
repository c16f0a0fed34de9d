// Whole-file reads under a shared lock: one buffer sized from the file, filled by as few reads as
// the kernel allows. Allocation failures are left to the caller, which has changed nothing yet.
// Only regular files are read.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "file/posix/descriptor.hpp"
#include "file/posix/journal.hpp"
#include "file/posix/platform.hpp"

namespace halvet::detail {

namespace {

class DescriptorSource final : public FileSource, public OffsetReader {
public:
    explicit DescriptorSource(int fd) : fd_(fd) {}

    bool CurrentSize(std::uint64_t& size) override {
        struct stat info {};
        if (::fstat(fd_, &info) != 0) {
            return false;
        }
        size = static_cast<std::uint64_t>(info.st_size);
        return true;
    }

    // At its own offset: the descriptor may share one with a lock's, which other reads moved.
    std::ptrdiff_t ReadSome(char* data, std::size_t size) override {
        const std::ptrdiff_t got = ReadAt(data, size, static_cast<std::uint64_t>(offset_));
        if (got > 0) {
            offset_ += got;
        }
        return got;
    }

    const OffsetReader* AtOffsets() const override { return this; }

    std::ptrdiff_t ReadAt(char* data, std::size_t size, std::uint64_t offset) const override {
        for (;;) {
            const ssize_t got = ::pread(fd_, data, size, static_cast<off_t>(offset));
            if (got >= 0 || errno != EINTR) {
                return got;
            }
        }
    }

private:
    int fd_;
    off_t offset_ = 0;
};

// The old content that a killed write in place left a journal of: the file's bytes before the
// journal's start, and the journal's from there on.
class OldContentSource final : public FileSource, public OffsetReader {
public:
    OldContentSource(int fd, const OldContent& old) : fd_(fd), old_(old) {}

    bool CurrentSize(std::uint64_t& size) override {
        size = old_.size;
        return true;
    }

    std::ptrdiff_t ReadSome(char* data, std::size_t size) override {
        const std::ptrdiff_t got = ReadAt(data, size, offset_);
        if (got > 0) {
            offset_ += static_cast<std::uint64_t>(got);
        }
        return got;
    }

    const OffsetReader* AtOffsets() const override { return this; }

    std::ptrdiff_t ReadAt(char* data, std::size_t size, std::uint64_t offset) const override {
        if (offset >= old_.size) {
            return 0;
        }
        if (offset >= old_.start) {
            const auto from = static_cast<std::size_t>(offset - old_.start);
            const std::size_t count = std::min(size, old_.tail.size() - from);
            std::memcpy(data, old_.tail.data() + from, count);
            return static_cast<std::ptrdiff_t>(count);
        }
        const auto most =
            static_cast<std::size_t>(std::min<std::uint64_t>(size, old_.start - offset));
        for (;;) {
            const ssize_t got = ::pread(fd_, data, most, static_cast<off_t>(offset));
            if (got >= 0 || errno != EINTR) {
                return got;
            }
        }
    }

private:
    int fd_;
    const OldContent& old_;
    std::uint64_t offset_ = 0;
};

// ReadWholeFile, with failure set only where the system's error does not tell why. rolledBack
// tells that an earlier turn put back what a killed write in place left, or tried to.
bool ReadLocked(const std::string& path, FileBytes& bytes, FileStamp& read, Halvet::Error& failure,
                std::size_t threads, bool& rolledBack) {
    LockedFile locked;
    // O_NONBLOCK: a pipe swapped in between looking and opening must not hang the read.
    static constexpr std::array kOpenFlags{O_RDONLY | O_NONBLOCK};
    const LockOutcome outcome = OpenLocked(path, kOpenFlags, LockKind::kShared, HeldLocks::kCover,
                                           kDefaultLockWait, locked);
    if (outcome == LockOutcome::kMissing) {
        SetMissingError();
    }
    if (!LockedToGoOn(outcome, failure)) {
        return false;
    }
    const FileDescriptor& file = locked.file;
    if (file.Get() < 0) {
        // A pipe, a device or a socket: no settings file, and reading one may wait for ever.
        errno = S_ISDIR(locked.info.st_mode) ? EISDIR : ENXIO;
        return false;
    }
    const struct stat& info = locked.info;
    // A killed write in place may have left the file torn, and its journal beside it. The shared
    // lock lets no one put it back: where this read took that lock itself, it takes the exclusive
    // one instead to put the old bytes back (or drop a journal that has nothing to put back) and
    // reads again; where it cannot, it reads the old content through the journal.
    OldContent old;
    const JournalLook look = LookForJournal(locked.where.folder.Get(), file.Get(), info, old);
    if ((look == JournalLook::kFound || look == JournalLook::kStale) && locked.lockedHere &&
        !rolledBack) {
        locked.file.Close();
        rolledBack = true;
        // Not behind other readers: the journal gives the old content meanwhile.
        (void)RollBackAtPath(path, std::chrono::milliseconds{0});
        return ReadLocked(path, bytes, read, failure, threads, rolledBack);
    }
    switch (look) {
        case JournalLook::kNone:
        case JournalLook::kStale:
            break;
        case JournalLook::kFound: {
            OldContentSource source(file.Get(), old);
            return ReadLockedFile(source, true, old.size, locked.id, bytes, read, failure, threads);
        }
        case JournalLook::kFailed:
            return false;
    }
    DescriptorSource source(file.Get());
    return ReadLockedFile(source, info.st_size > 0, static_cast<std::uint64_t>(info.st_size),
                          locked.id, bytes, read, failure, threads);
}

// The common case in as few calls as the rules allow: a regular file whose path holds no
// symbolic link, opened by that path at once, locked shared without waiting (or under a lock of
// this process's own), with no journal beside it. kNotHere leaves everything else to
// ReadLocked: a link on the way, another kind of file, a lock to wait for, a journal to act on.
enum class Direct { kRead, kFailed, kNotHere };

Direct ReadDirect(const std::string& path, FileBytes& bytes, FileStamp& read,
                  Halvet::Error& failure, std::size_t threads) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string::npos
                                      ? std::string_view(path)
                                      : std::string_view(path).substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        return Direct::kNotHere;
    }
    // Looked at before it is opened: a device is never opened, since opening one may act.
    struct stat named {};
    if (::fstatat(AT_FDCWD, path.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(named.st_mode)) {
        return Direct::kNotHere;
    }
    const FileDescriptor file(OpenWithNoLink(
        AT_FDCWD, path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    if (file.Get() < 0) {
        return Direct::kNotHere;
    }
    const FileIdentity id = IdentityOf(named);
    // The file opened is the one looked at: a path swapped to another file and back between the
    // look and the open would otherwise hand over that other file's bytes under this one's name.
    struct stat opened {};
    if (::fstat(file.Get(), &opened) != 0 || !S_ISREG(opened.st_mode) || IdentityOf(opened) != id) {
        return Direct::kNotHere;
    }
    bool heldExclusive = false;
    LockOutcome settled = LockOutcome::kLocked;
    if (SettledByOwnLock(id, LockKind::kShared, HeldLocks::kCover, heldExclusive, settled)) {
        if (settled != LockOutcome::kLocked) {
            return Direct::kNotHere;
        }
    } else {
        AtFileStep(FileStep::kOpened);
        if (TryLockFile(file.Get(), LockKind::kShared) != TryLock::kGranted) {
            return Direct::kNotHere;
        }
        AtFileStep(FileStep::kGranted);
    }
    OldContent old;
    if (LookForJournalAt(AT_FDCWD, std::string_view(path).substr(0, slash + 1), file.Get(), named,
                         old) != JournalLook::kNone) {
        return Direct::kNotHere;
    }
    // Looked at again under the lock and after the journal's look: the path still names the file
    // opened (a save that replaced it, or a folder on the way that moved, sends the read the long
    // way), and its size now is the size the lock holds.
    struct stat info {};
    if (::fstatat(AT_FDCWD, path.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode) || IdentityOf(info) != id) {
        return Direct::kNotHere;
    }
    DescriptorSource source(file.Get());
    return ReadLockedFile(source, info.st_size > 0, static_cast<std::uint64_t>(info.st_size), id,
                          bytes, read, failure, threads)
               ? Direct::kRead
               : Direct::kFailed;
}

}  // namespace

bool ReadFileAt(const std::string& path, FileBytes& bytes, FileStamp& read, Halvet::Error& failure,
                std::size_t threads) {
    switch (ReadDirect(path, bytes, read, failure, threads)) {
        case Direct::kRead:
            return true;
        case Direct::kFailed:
            return false;
        case Direct::kNotHere:
            break;
    }
    bool rolledBack = false;
    return ReadLocked(path, bytes, read, failure, threads, rolledBack);
}

}  // namespace halvet::detail
