// Advisory locks on settings files: flock(2) on the file itself, so that the kernel drops a lock
// when its holder dies and no lock file can go stale.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <ctime>
#include <utility>

#include "file_lock.hpp"

namespace halvet::detail {

namespace {

// Inode numbers repeat across devices, so both fields must match.
bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int OpenFirstAllowed(const FileLocation& where, std::span<const int> openFlags) {
    int fd = -1;
    for (const int flags : openFlags) {
        fd = ::openat(where.folder.Get(), where.name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
        // Only a refusal of access moves on to the next flags: a read-only file refuses O_RDWR
        // with EACCES and may still open with O_RDONLY. Any other error ends the search, with
        // errno left for the caller.
        if (fd >= 0 || (errno != EACCES && errno != EPERM && errno != EROFS)) {
            break;
        }
    }
    return fd;
}

}  // namespace

// Looks the path up, opens the name inside the folder that was found, then checks that the opened
// file is the one looked up. Takes no lock itself. kChanged means that the name changed between
// these steps, so a new attempt may succeed.
LockOpen OpenForLock(const LockPath& path, LockAccess access, LockClock::time_point /*graceEnd*/,
                     LockedFile& locked) {
    // Drops what an earlier attempt left, so that st_mode stays 0 when nothing is found.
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
    // Opening a pipe or device can block or have side effects, so only its description is passed
    // on, for CheckLockedFile to judge.
    if (!S_ISREG(named.st_mode)) {
        locked.info = named;
        return LockOpen::kOther;
    }
    locked.file.Reset(OpenFirstAllowed(locked.where, access));
    if (locked.file.Get() < 0) {
        // The name was found a moment ago: ELOOP means a symbolic link has taken its place, ENOENT
        // that it is gone.
        if (errno == ELOOP || errno == ENOENT) {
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

// flock has no time limit, so the shared wait polls with LOCK_NB.
TryLock TryLockFile(NativeFile file, LockKind kind) {
    const int operation = (kind == LockKind::kShared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    for (;;) {
        if (::flock(file, operation) == 0) {
            return TryLock::kGranted;
        }
        // A signal only interrupts the call, so it is tried again; EWOULDBLOCK means that another
        // holder is in the way.
        if (errno != EINTR) {
            return errno == EWOULDBLOCK ? TryLock::kBusy : TryLock::kFailed;
        }
    }
}

// A flock lock belongs to the open file, not to its name, so a file renamed over the path leaves
// the lock on the old one. Looks the path up afresh to detect this, and on success keeps the new
// location.
bool StillNames(const LockPath& path, LockedFile& locked) {
    FileLocation now;
    struct stat named {};
    if (LocateFile(path, now) != PathOutcome::kFound ||
        ::fstatat(now.folder.Get(), now.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !SameFile(named, locked.info)) {
        return false;
    }
    locked.where = std::move(now);
    return true;
}

unsigned LockNapSeed() {
    // Processes that start in the same second still differ by their process id: at time 8, ids 5
    // and 6 give 13 and 14.
    return static_cast<unsigned>(::getpid()) ^ static_cast<unsigned>(::time(nullptr));
}

bool IdentityOf(NativeFile file, FileIdentity& id) {
    struct stat info {};
    if (::fstat(file, &info) != 0) {
        return false;
    }
    id = IdentityOf(info);
    return true;
}

void SetBusyError() { errno = EWOULDBLOCK; }

void SetDeadlockError() { errno = EDEADLK; }

void SetMissingError() { errno = ENOENT; }

void SetNoMemoryError() { errno = ENOMEM; }

bool LockNewFile(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

bool LockPathOf(std::string_view path, LockPath& target) {
    target = path;
    return true;
}

LockAccess LockAccessFor(LockKind kind) {
    // Reading is enough to hold a lock, but NFS grants an exclusive one only to a writer.
    static constexpr std::array kForShared{O_RDONLY | O_NONBLOCK, O_WRONLY | O_NONBLOCK};
    // OpenFirstAllowed tries these in order. O_NONBLOCK keeps the open from hanging if a pipe has
    // taken the name since the lookup.
    static constexpr std::array kForExclusive{O_RDWR | O_NONBLOCK, O_RDONLY | O_NONBLOCK,
                                              O_WRONLY | O_NONBLOCK};
    return kind == LockKind::kShared ? LockAccess(kForShared) : LockAccess(kForExclusive);
}

Created CreateLocked(const LockPath& /*path*/, LockedFile& locked) {
    // O_EXCL: the file is ours only if we made it.
    locked.file.Reset(::openat(locked.where.folder.Get(), locked.where.name.c_str(),
                               O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (locked.file.Get() < 0) {
        return errno == EEXIST ? Created::kTaken : Created::kFailed;
    }
    // The file is visible by name once created, so another process can lock it first; it then
    // counts as taken, like one that process made.
    if (!LockNewFile(locked.file.Get()) || ::fstat(locked.file.Get(), &locked.info) != 0) {
        return Created::kTaken;
    }
    locked.id = IdentityOf(locked.info);
    return Created::kMade;
}

HalvetLock::Status CheckLockedFile(const LockedFile& locked) {
    if (S_ISDIR(locked.info.st_mode)) {
        errno = EISDIR;
        return HalvetLock::Status::Failed;
    }
    if (!S_ISREG(locked.info.st_mode)) {
        return HalvetLock::Status::NotAFile;
    }
    // This check needs an open descriptor, which only regular files have here, so it comes last.
    if (OnKernelFileSystem(locked.file.Get())) {
        return HalvetLock::Status::KernelFile;
    }
    return HalvetLock::Status::Held;
}

void KeepPlace(HeldFileLock& held, LockPath& /*path*/, LockedFile& locked) {
    // RemoveIfUnused needs the open folder and the name later; locked.where is spent after this.
    held.place = std::move(locked.where);
}

// Removes the file only if it is empty and the name still leads to it, so a file renamed over it
// stays. Needs held.file still open, since size and identity come from it.
void RemoveIfUnused(const HeldFileLock& held) {
    struct stat info {};
    struct stat named {};
    if (::fstat(held.file.Get(), &info) == 0 && info.st_size == 0 &&
        ::fstatat(held.place.folder.Get(), held.place.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) ==
            0 &&
        SameFile(named, info)) {
        ::unlinkat(held.place.folder.Get(), held.place.name.c_str(), 0);
    }
}

}  // namespace halvet::detail
