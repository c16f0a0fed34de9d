// Advisory locks on settings files: flock(2) on the file itself, so that the kernel drops a lock
// when its holder dies and no lock file can go stale.

#include "file/lock.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <utility>

namespace halvet::detail {

namespace {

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

}  // namespace

LockOpen OpenForLock(const LockPath& path, LockAccess access, LockClock::time_point /*graceEnd*/,
                     LockedFile& locked) {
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
    locked.file.Reset(OpenFirstAllowed(locked.where, access));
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

TryLock TryLockFile(NativeFile file, LockKind kind) {
    const int operation = (kind == LockKind::kShared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    for (;;) {
        if (::flock(file, operation) == 0) {
            return TryLock::kGranted;
        }
        if (errno != EINTR) {
            return errno == EWOULDBLOCK ? TryLock::kBusy : TryLock::kFailed;
        }
    }
}

namespace {

// A blocking flock that a helper thread waits in, so that the lock is taken the moment it is
// free: the kernel wakes a waiter when the lock goes, where a poll would sleep on while the lock
// stood free and let later arrivals overtake it.
struct BlockingLock {
    int fd = -1;
    int operation = 0;
    int error = 0;  // 0 when granted
    sem_t done{};
};

void* WaitInFlock(void* argument) {
    auto& lock = *static_cast<BlockingLock*>(argument);
    // flock is no cancellation point; cancelled while it waits, the thread ends at once. No lock,
    // no memory and no object is held here that an end in the middle would leave behind.
    int previous = 0;
    (void)::pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, &previous);  // NOLINT(cert-pos47-c)
    long result = 0;
    do {
        result = ::syscall(SYS_flock, lock.fd, lock.operation);
    } while (result != 0 && errno == EINTR);
    (void)::pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &previous);
    lock.error = result == 0 ? 0 : errno;
    ::sem_post(&lock.done);
    return nullptr;
}

struct timespec AsTimespec(LockClock::time_point when) {
    const auto since = when.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    struct timespec at {};
    at.tv_sec = static_cast<time_t>(seconds.count());
    at.tv_nsec = static_cast<long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
    return at;
}

// One try: true with its outcome unless the lock is busy and the deadline leaves time to wait.
bool SettledByOneTry(NativeFile file, LockKind kind, LockClock::time_point deadline,
                     TryLock& outcome) {
    outcome = TryLockFile(file, kind);
    if (outcome != TryLock::kBusy) {
        return true;
    }
    if (LockClock::now() >= deadline) {
        SetBusyError();
        return true;
    }
    return false;
}

// Where no thread can be made: a poll, with naps that grow to a few milliseconds.
TryLock PollForLock(NativeFile file, LockKind kind, LockClock::time_point deadline) {
    struct timespec nap {
        0, 100000
    };
    for (;;) {
        TryLock outcome = TryLock::kBusy;
        if (SettledByOneTry(file, kind, deadline, outcome)) {
            return outcome;
        }
        ::nanosleep(&nap, nullptr);
        nap.tv_nsec = std::min(nap.tv_nsec * 2, 8000000L);
    }
}

}  // namespace

TryLock WaitToLockFile(NativeFile file, LockKind kind, LockClock::time_point deadline) {
    TryLock outcome = TryLock::kBusy;
    if (SettledByOneTry(file, kind, deadline, outcome)) {
        return outcome;
    }
    BlockingLock lock;
    lock.fd = file;
    lock.operation = kind == LockKind::kShared ? LOCK_SH : LOCK_EX;
    if (::sem_init(&lock.done, 0, 0) != 0) {
        return PollForLock(file, kind, deadline);
    }
    // The helper takes no signal meant for the process; a small stack is all it needs.
    sigset_t all;
    sigset_t previous;
    ::sigfillset(&all);
    pthread_attr_t attributes;
    pthread_t helper{};
    bool started = false;
    if (::pthread_attr_init(&attributes) == 0) {
        constexpr std::size_t kStack = std::size_t{256} << 10U;
        (void)::pthread_attr_setstacksize(&attributes, kStack);
        if (::pthread_sigmask(SIG_SETMASK, &all, &previous) == 0) {
            started = ::pthread_create(&helper, &attributes, WaitInFlock, &lock) == 0;
            (void)::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        }
        (void)::pthread_attr_destroy(&attributes);
    }
    if (!started) {
        ::sem_destroy(&lock.done);
        return PollForLock(file, kind, deadline);
    }
    const struct timespec until = AsTimespec(deadline);
    int waited = 0;
    do {
        waited = ::sem_clockwait(&lock.done, CLOCK_MONOTONIC, &until);
    } while (waited != 0 && errno == EINTR);
    const bool timedOut = waited != 0;
    if (timedOut) {
        (void)::pthread_cancel(helper);
    }
    (void)::pthread_join(helper, nullptr);
    ::sem_destroy(&lock.done);
    if (timedOut) {
        // The lock may have come in the very moment of the cancel: this open file then holds it.
        const TryLock last = TryLockFile(file, kind);
        if (last == TryLock::kBusy) {
            SetBusyError();
        }
        return last;
    }
    if (lock.error != 0) {
        errno = lock.error;
        return TryLock::kFailed;
    }
    return TryLock::kGranted;
}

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

bool IdentityOf(NativeFile file, FileIdentity& id) {
    struct stat info {};
    if (::fstat(file, &info) != 0) {
        return false;
    }
    id = IdentityOf(info);
    return true;
}

void WhenForked(void (*prepare)(), void (*parent)(), void (*child)()) {
    (void)::pthread_atfork(prepare, parent, child);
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
    if (OnKernelFileSystem(locked.file.Get())) {
        return HalvetLock::Status::KernelFile;
    }
    return HalvetLock::Status::Held;
}

void KeepPlace(HeldFileLock& held, LockPath& /*path*/, LockedFile& locked) {
    held.place = std::move(locked.where);
}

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
