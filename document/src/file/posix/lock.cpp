// Advisory locks on settings files: flock(2) on the file itself, so that the kernel drops a lock
// when its holder dies and no lock file can go stale. A file that another save renames over the
// locked one while this process waits is locked afresh, for a few turns even when the wait is
// over: the path is then only changing, not held.

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <utility>

#include "file/posix/journal.hpp"
#include "file/posix/platform.hpp"

namespace halvet::detail {

namespace {

// Turns that find the path changed under the lock, beyond the wait.
constexpr int kTurnsBeyondTheWait = 4;

// Whether the turns beyond the wait are used up; a path that keeps changing ends the wait like a
// lock.
bool OutOfTurns(int turn, LockClock::time_point deadline) {
    return turn >= kTurnsBeyondTheWait && LockClock::now() >= deadline;
}

void NextTurn(int& turn) {
    if (turn < kTurnsBeyondTheWait) {
        ++turn;
    }
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int OpenFirstAllowed(const FileLocation& where, std::span<const int> openFlags) {
    int fd = -1;
    for (const int flags : openFlags) {
        // No open may wait: a pipe or a device swapped in after the look opens at once, and the
        // check of what was opened turns it away.
        fd = ::openat(where.folder.Get(), where.name.c_str(),
                      flags | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 || (errno != EACCES && errno != EPERM && errno != EROFS)) {
            break;
        }
    }
    return fd;
}

// Whether a file open as flags serves one of the open flags in access.
bool Serves(int flags, std::span<const int> access) {
    const int mode = flags & O_ACCMODE;
    return std::any_of(access.begin(), access.end(),
                       [&](int wanted) { return mode == O_RDWR || mode == (wanted & O_ACCMODE); });
}

// A file that this process holds locked is not opened again: a copy of the lock's descriptor
// reads and looks at it as well, and the lock is the same one, never another that would wait
// for it.
int OpenHeldOrFirstAllowed(const FileLocation& where, std::span<const int> access) {
    int copy = -1;
    WithHeldLock(IdentityOf(where.info), [&](const HeldFileLock& held) {
        const int fd = static_cast<const DescriptorLock&>(held).file.Get();
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0 && Serves(flags, access)) {
            copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        }
    });
    return copy >= 0 ? copy : OpenFirstAllowed(where, access);
}

// Opens the file at path for locking with the first of the open flags in access that it allows,
// closing what locked held before.
LockOpen OpenForLock(const std::string& path, std::span<const int> access, LockedFile& locked) {
    locked.file.Close();
    locked.info = {};
    switch (LocateFile(path, locked.where)) {
        case PathOutcome::kFound:
            break;
        case PathOutcome::kUnsafeLink:
            return LockOpen::kUnsafeLink;
        case PathOutcome::kFailed:
            return LockOpen::kFailed;
    }
    const struct stat& named = locked.where.info;
    if (named.st_mode == 0) {
        return LockOpen::kMissing;
    }
    if (!S_ISREG(named.st_mode)) {
        locked.info = named;
        return LockOpen::kOther;
    }
    locked.file.Reset(OpenHeldOrFirstAllowed(locked.where, access));
    if (locked.file.Get() < 0) {
        // Another kind of file took the regular one's place: a link, nothing, a pipe without a
        // writer, a socket, a folder.
        if (errno == ELOOP || errno == ENOENT || errno == ENXIO || errno == EISDIR) {
            return LockOpen::kChanged;
        }
        return LockOpen::kFailed;
    }
    if (::fstat(locked.file.Get(), &locked.info) != 0) {
        return LockOpen::kFailed;
    }
    if (!SameFile(locked.info, named)) {
        return LockOpen::kChanged;
    }
    locked.id = IdentityOf(locked.info);
    return LockOpen::kOpened;
}

// Whether path, looked at afresh, still names the file that locked holds.
bool StillNames(const std::string& path, LockedFile& locked) {
    FileLocation now;
    // The look that found the file tells what it is.
    if (LocateFile(path, now) != PathOutcome::kFound || now.info.st_mode == 0 ||
        !SameFile(now.info, locked.info)) {
        return false;
    }
    locked.where = std::move(now);
    return true;
}

// The steps of locking the file at path with the first of the open flags in access it allows.
class PathLockSteps final : public LockSteps {
public:
    PathLockSteps(const std::string& path, std::span<const int> access, LockedFile& locked)
        : path_(path), access_(access), locked_(locked) {}

    LockOpen Open() override { return OpenForLock(path_, access_, locked_); }
    TryLock WaitToLock(LockKind kind, LockClock::time_point deadline) override {
        return WaitToLockFile(locked_.file.Get(), kind, deadline);
    }
    bool StillNames() override { return halvet::detail::StillNames(path_, locked_); }

private:
    const std::string& path_;
    std::span<const int> access_;
    LockedFile& locked_;
};

std::span<const int> LockAccessFor(LockKind kind) {
    // Reading is enough to hold a lock, but NFS grants an exclusive one only to a writer.
    static constexpr std::array kForShared{O_RDONLY | O_NONBLOCK, O_WRONLY | O_NONBLOCK};
    static constexpr std::array kForExclusive{O_RDWR | O_NONBLOCK, O_RDONLY | O_NONBLOCK,
                                              O_WRONLY | O_NONBLOCK};
    return kind == LockKind::kShared ? std::span<const int>(kForShared)
                                     : std::span<const int>(kForExclusive);
}

enum class Created { kMade, kTaken, kFailed };

// Makes the file that locked.where names nothing at, and locks it: kTaken when another process
// made it first, or got its lock in between. Another process may open the new file before it is
// locked, lock it and even finish its save, which replaces it: a lock granted then is on a file
// that the path no longer names, and it is looked at again.
Created CreateLocked(const std::string& path, LockedFile& locked) {
    // O_EXCL: the file is ours only if we made it.
    locked.file.Reset(::openat(locked.where.folder.Get(), locked.where.name.c_str(),
                               O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (locked.file.Get() < 0) {
        return errno == EEXIST ? Created::kTaken : Created::kFailed;
    }
    AtFileStep(FileStep::kCreated);
    if (!LockNewFile(locked.file.Get()) || ::fstat(locked.file.Get(), &locked.info) != 0) {
        return Created::kTaken;
    }
    AtFileStep(FileStep::kNewLocked);
    if (!StillNames(path, locked)) {
        return Created::kTaken;
    }
    locked.id = IdentityOf(locked.info);
    locked.lockedHere = true;
    return Created::kMade;
}

// The status of a file that OpenLocked or CreateLocked gave; Held when it is one to hold.
HalvetLock::Status CheckLockedFile(const LockedFile& locked) {
    if (S_ISDIR(locked.info.st_mode)) {
        errno = EISDIR;
        return HalvetLock::Status::Failed;
    }
    if (!S_ISREG(locked.info.st_mode)) {
        return HalvetLock::Status::NotAFile;
    }
    if (OnKernelFileSystem(locked.file.Get())) {
        return HalvetLock::Status::KernelFile;
    }
    return HalvetLock::Status::Held;
}

}  // namespace

LockOutcome OpenLocked(const std::string& path, std::span<const int> access, LockKind kind,
                       HeldLocks held, std::chrono::milliseconds wait, LockedFile& locked) {
    PathLockSteps steps(path, access, locked);
    return LockInTurns(steps, locked, kind, held, DeadlineAfter(wait), kTurnsBeyondTheWait);
}

LockOutcome OpenOrCreateLocked(const std::string& path, std::span<const int> access, HeldLocks held,
                               std::chrono::milliseconds wait, LockedFile& locked, bool& created) {
    const auto deadline = DeadlineAfter(wait);
    created = false;
    for (int turn = 0;; NextTurn(turn)) {
        if (OutOfTurns(turn, deadline)) {
            SetBusyError();
            return LockOutcome::kBusy;  // the file keeps being made and removed by others
        }
        // Rounded up: what is left of the last millisecond is no reason to stop waiting.
        const auto left =
            std::max(std::chrono::ceil<std::chrono::milliseconds>(deadline - LockClock::now()),
                     std::chrono::milliseconds{0});
        const LockOutcome outcome =
            OpenLocked(path, access, LockKind::kExclusive, held, left, locked);
        if (outcome != LockOutcome::kMissing) {
            return outcome;
        }
        AtFileStep(FileStep::kLookedMissing);
        // One that another process made meanwhile is locked like any other on the next turn.
        switch (CreateLocked(path, locked)) {
            case Created::kMade:
                created = true;
                return LockOutcome::kLocked;
            case Created::kTaken:
                continue;
            case Created::kFailed:
                return LockOutcome::kMissing;
        }
    }
}

HalvetLock::Status LockToHold(std::string_view path, LockKind kind, bool create,
                              std::chrono::milliseconds wait, std::unique_ptr<HeldFileLock>& held,
                              Halvet::Error& failure) {
    const std::string target(path);
    // A shared lock lets no one put back what a killed write in place left: that goes first,
    // where no other reader holds the file (the reads under the lock give the old content then).
    if (kind == LockKind::kShared) {
        (void)RollBackAtPath(target, std::chrono::milliseconds{0});
    }
    LockedFile locked;
    bool created = false;
    const LockOutcome outcome =
        create ? OpenOrCreateLocked(target, LockAccessFor(kind), HeldLocks::kShare, wait, locked,
                                    created)
               : OpenLocked(target, LockAccessFor(kind), kind, HeldLocks::kShare, wait, locked);
    if (outcome == LockOutcome::kMissing && create) {
        failure = {Halvet::Reason::Missing, errno};
        return HalvetLock::Status::Failed;
    }
    if (outcome != LockOutcome::kLocked) {
        return StatusOfFailedLock(outcome);
    }
    const HalvetLock::Status status = CheckLockedFile(locked);
    if (status != HalvetLock::Status::Held) {
        return status;
    }
    // What a killed write in place left is put back before the holder sees the file; where it
    // cannot be, the reads under the lock give the old content all the same.
    if (kind == LockKind::kExclusive && !created) {
        (void)RollBackInPlaceWrite(locked.where.folder.Get(), locked.where.name, locked.info);
    }
    std::unique_ptr<DescriptorLock> lock(new (std::nothrow) DescriptorLock);
    if (lock == nullptr) {
        SetNoMemoryError();
        return HalvetLock::Status::Failed;
    }
    lock->file.Swap(locked.file);
    lock->place = std::move(locked.where);
    lock->id = locked.id;
    lock->kind = kind;
    lock->created = created;
    held = std::move(lock);
    return HalvetLock::Status::Held;
}

void RemoveIfUnused(int file, const FileLocation& place) {
    struct stat info {};
    struct stat named {};
    if (::fstat(file, &info) == 0 && info.st_size == 0 &&
        ::fstatat(place.folder.Get(), place.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(named, info)) {
        // Under the lock, no other process can change what the path names from here on.
        AtFileStep(FileStep::kUnusedFound);
        ::unlinkat(place.folder.Get(), place.name.c_str(), 0);
        AtFileStep(FileStep::kRemoved);
    }
}

void DescriptorLock::RemoveIfUnused() const { halvet::detail::RemoveIfUnused(file.Get(), place); }

bool IdentityOf(NativeFile file, FileIdentity& id) {
    struct stat info {};
    if (::fstat(file, &info) != 0) {
        return false;
    }
    id = IdentityOf(info);
    return true;
}

bool LockNewFile(NativeFile file) { return ::flock(file, LOCK_EX | LOCK_NB) == 0; }

void WhenForked(void (*prepare)(), void (*parent)(), void (*child)()) {
    (void)::pthread_atfork(prepare, parent, child);
}

void SetBusyError() { errno = EWOULDBLOCK; }

void SetDeadlockError() { errno = EDEADLK; }

void SetMissingError() { errno = ENOENT; }

void SetNoMemoryError() { errno = ENOMEM; }

int NoMemoryErrorNumber() { return ENOMEM; }

Halvet::Error LastSystemFailure() {
    using Reason = Halvet::Reason;
    static constexpr std::array<std::pair<int, Reason>, 15> kReasons{{
        {ENOENT, Reason::Missing},
        {ENOTDIR, Reason::Missing},
        {EACCES, Reason::Denied},
        {EPERM, Reason::Denied},
        {EROFS, Reason::Denied},
        {EISDIR, Reason::Folder},
        {ENXIO, Reason::NotAFile},
        {EWOULDBLOCK, Reason::Locked},
        {EDEADLK, Reason::OwnLock},
        {ESTALE, Reason::Replaced},
        {ENOSPC, Reason::DiskFull},
        {EDQUOT, Reason::DiskFull},
        {EFBIG, Reason::DiskFull},
        {ENOMEM, Reason::OutOfMemory},
        {EOVERFLOW, Reason::TooLarge},
    }};
    return FailureOf(errno, kReasons);
}

}  // namespace halvet::detail
