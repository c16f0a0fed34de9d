// Advisory locks on settings files: flock(2) on the file itself, so that the kernel drops a lock
// when its holder dies and no lock file can go stale. The locks that this process holds are kept
// in one list, so that a Read or Save under a caller's lock neither waits for it nor locks the file
// a second time through another descriptor, which would wait for itself.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <thread>
#include <utility>

#include "file_io_posix.hpp"
#include "halvet/halvet.hpp"

namespace halvet::detail {

// One lock of this process, listed while it is held.
struct HeldFileLock {
    FileLocation where;
    FileDescriptor file;
    dev_t device = 0;
    ino_t inode = 0;
    LockKind kind = LockKind::kShared;
    bool created = false;  // the lock made the file, which goes again if nothing was saved
    HeldFileLock* previous = nullptr;
    HeldFileLock* next = nullptr;
};

namespace {

using Clock = std::chrono::steady_clock;

std::mutex& HeldLocksMutex() {
    static std::mutex mutex;
    return mutex;
}

HeldFileLock*& FirstHeldLock() {
    static HeldFileLock* first = nullptr;
    return first;
}

void Register(HeldFileLock& lock) {
    const std::lock_guard guard(HeldLocksMutex());
    HeldFileLock*& first = FirstHeldLock();
    lock.next = first;
    if (first != nullptr) {
        first->previous = &lock;
    }
    first = &lock;
}

void Unregister(HeldFileLock& lock) {
    const std::lock_guard guard(HeldLocksMutex());
    if (lock.previous != nullptr) {
        lock.previous->next = lock.next;
    } else {
        FirstHeldLock() = lock.next;
    }
    if (lock.next != nullptr) {
        lock.next->previous = lock.previous;
    }
    lock.previous = nullptr;
    lock.next = nullptr;
}

// The strongest lock this process holds on the file; false when it holds none. Called with the
// list's mutex held.
HeldFileLock* FindHeld(dev_t device, ino_t inode) {
    HeldFileLock* found = nullptr;
    for (HeldFileLock* lock = FirstHeldLock(); lock != nullptr; lock = lock->next) {
        if (lock->device == device && lock->inode == inode &&
            (found == nullptr || lock->kind == LockKind::kExclusive)) {
            found = lock;
        }
    }
    return found;
}

enum class Wait { kGranted, kBusy, kFailed };

// flock has no time limit, and a signal to cut it short would be the caller's to set up, so the
// wait is a poll. The naps grow to a few milliseconds and vary, so that many waiters neither
// hammer the kernel nor wake in step.
// nap carries over from one file to the next when the path changed meanwhile, so that waiters
// that keep finding the file replaced do not poll ever faster.
Wait WaitForLock(int fd, LockKind kind, Clock::time_point deadline,
                 std::chrono::microseconds& nap) {
    const int operation = (kind == LockKind::kShared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    constexpr std::chrono::microseconds kLongestNap{8000};
    for (;;) {
        if (::flock(fd, operation) == 0) {
            return Wait::kGranted;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            return Wait::kFailed;
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            errno = EWOULDBLOCK;
            return Wait::kBusy;
        }
        thread_local std::minstd_rand random(static_cast<unsigned>(::getpid()) ^
                                             static_cast<unsigned>(::time(nullptr)));
        std::uniform_int_distribution<std::int64_t> spread(nap.count() / 2, nap.count());
        const auto sleep =
            std::min<Clock::duration>(std::chrono::microseconds(spread(random)), deadline - now);
        std::this_thread::sleep_for(sleep);
        nap = std::min(nap * 2, kLongestNap);
    }
}

// Even with no time to wait, a file replaced between looking and locking is looked at again.
constexpr int kTurnsBeyondTheWait = 4;

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether path, looked up afresh, still names the file that info describes.
bool StillNames(const std::string& path, const struct stat& info, FileLocation& where) {
    FileLocation now;
    struct stat named {};
    if (LocateFile(path, now) != PathOutcome::kFound ||
        ::fstatat(now.folder.Get(), now.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !SameFile(named, info)) {
        return false;
    }
    where = std::move(now);
    return true;
}

int OpenFirstAllowed(const FileLocation& where, std::span<const int> openFlags) {
    int fd = -1;
    for (const int flags : openFlags) {
        fd = ::openat(where.folder.Get(), where.name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 || (errno != EACCES && errno != EPERM && errno != EROFS)) {
            break;
        }
    }
    return fd;
}

}  // namespace

LockOutcome OpenLocked(const std::string& path, std::span<const int> openFlags, LockKind kind,
                       HeldLocks held, std::chrono::milliseconds wait, LockedFile& locked) {
    const Clock::time_point deadline = Clock::now() + wait;
    std::chrono::microseconds nap{100};
    // Each turn that finds the path changed under it starts afresh; other saves rename new files
    // over the path while this one waits. A path that keeps changing ends the wait like a lock.
    for (int turn = 0;; ++turn) {
        if (turn >= kTurnsBeyondTheWait && Clock::now() >= deadline) {
            errno = EWOULDBLOCK;
            return LockOutcome::kBusy;
        }
        locked.file.Close();
        locked.info = {};
        locked.lockedHere = false;
        locked.heldExclusive = false;
        switch (LocateFile(path, locked.where)) {
            case PathOutcome::kFound:
                break;
            case PathOutcome::kUnsafeLink:
                return LockOutcome::kUnsafeLink;
            case PathOutcome::kFailed:
                return LockOutcome::kFailed;
        }
        const struct stat& named = locked.where.info;
        if (named.st_mode == 0) {
            return LockOutcome::kMissing;
        }
        if (!S_ISREG(named.st_mode)) {
            locked.info = named;
            return LockOutcome::kLocked;
        }
        locked.file.Reset(OpenFirstAllowed(locked.where, openFlags));
        if (locked.file.Get() < 0) {
            if (errno == ELOOP || errno == ENOENT) {
                continue;
            }
            return LockOutcome::kFailed;
        }
        if (::fstat(locked.file.Get(), &locked.info) != 0) {
            return LockOutcome::kFailed;
        }
        if (!SameFile(locked.info, named)) {
            continue;
        }
        bool heldHere = false;
        {
            const std::lock_guard guard(HeldLocksMutex());
            if (const HeldFileLock* own = FindHeld(locked.info.st_dev, locked.info.st_ino)) {
                heldHere = true;
                locked.heldExclusive = own->kind == LockKind::kExclusive;
            }
        }
        if (heldHere) {
            const bool covered =
                held == HeldLocks::kCover && (kind == LockKind::kShared || locked.heldExclusive);
            const bool shared =
                held == HeldLocks::kShare && kind == LockKind::kShared && !locked.heldExclusive;
            if (covered) {
                return LockOutcome::kLocked;
            }
            if (!shared) {
                errno = EDEADLK;
                return LockOutcome::kFailed;
            }
        }
        switch (WaitForLock(locked.file.Get(), kind, deadline, nap)) {
            case Wait::kGranted:
                break;
            case Wait::kBusy:
                return LockOutcome::kBusy;
            case Wait::kFailed:
                return LockOutcome::kFailed;
        }
        locked.lockedHere = true;
        if (StillNames(path, locked.info, locked.where)) {
            return LockOutcome::kLocked;
        }
    }
}

void MoveHeldLock(const struct stat& old, FileDescriptor& lockedNew) {
    struct stat info {};
    if (::fstat(lockedNew.Get(), &info) != 0) {
        return;
    }
    const std::lock_guard guard(HeldLocksMutex());
    HeldFileLock* lock = FindHeld(old.st_dev, old.st_ino);
    if (lock == nullptr || lock->kind != LockKind::kExclusive) {
        return;
    }
    // The old descriptor goes to lockedNew, whose closing releases the old file.
    std::swap(lock->file, lockedNew);
    lock->device = info.st_dev;
    lock->inode = info.st_ino;
    lock->created = false;
}

bool LockNewFile(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

}  // namespace halvet::detail

using halvet::detail::HeldFileLock;
using halvet::detail::LockedFile;
using halvet::detail::LockKind;
using halvet::detail::LockOutcome;

HalvetLock::HalvetLock() = default;

HalvetLock::HalvetLock(HalvetLock&& other) noexcept = default;

HalvetLock& HalvetLock::operator=(HalvetLock&& other) noexcept {
    if (this != &other) {
        Unlock();
        held_ = std::move(other.held_);
    }
    return *this;
}

HalvetLock::~HalvetLock() { Unlock(); }

bool HalvetLock::Held() const { return held_ != nullptr; }

HalvetLock::Status HalvetLock::Lock(std::string_view path, Kind kind,
                                    std::chrono::milliseconds wait) {
    static_assert(kDefaultWait == halvet::detail::kDefaultLockWait);
    Unlock();
    try {
        const std::string target(path);
        const LockKind lockKind = kind == Kind::Shared ? LockKind::kShared : LockKind::kExclusive;
        // Reading is enough to hold a lock, but NFS grants an exclusive one only to a writer.
        static constexpr std::array kForShared{O_RDONLY | O_NONBLOCK, O_WRONLY | O_NONBLOCK};
        static constexpr std::array kForExclusive{O_RDWR | O_NONBLOCK, O_RDONLY | O_NONBLOCK,
                                                  O_WRONLY | O_NONBLOCK};
        const std::span<const int> openFlags =
            kind == Kind::Shared ? std::span<const int>(kForShared) : kForExclusive;
        const auto deadline = std::chrono::steady_clock::now() + wait;
        LockedFile locked;
        bool created = false;
        for (int turn = 0;; ++turn) {
            if (turn >= halvet::detail::kTurnsBeyondTheWait &&
                std::chrono::steady_clock::now() >= deadline) {
                errno = EWOULDBLOCK;
                return Status::Busy;  // the file keeps being made and removed by others
            }
            const auto left = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           deadline - std::chrono::steady_clock::now()),
                                       std::chrono::milliseconds{0});
            const LockOutcome outcome = OpenLocked(target, openFlags, lockKind,
                                                   halvet::detail::HeldLocks::kShare, left, locked);
            if (outcome == LockOutcome::kMissing && kind == Kind::Create) {
                // O_EXCL: the file is ours only if we made it; a file that another process made
                // meanwhile is locked like any other on the next turn.
                locked.file.Reset(::openat(locked.where.folder.Get(), locked.where.name.c_str(),
                                           O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                           0666));
                if (locked.file.Get() < 0) {
                    if (errno == EEXIST) {
                        continue;
                    }
                    return Status::Failed;
                }
                if (!halvet::detail::LockNewFile(locked.file.Get()) ||
                    ::fstat(locked.file.Get(), &locked.info) != 0) {
                    continue;
                }
                created = true;
                break;
            }
            switch (outcome) {
                case LockOutcome::kLocked:
                    break;
                case LockOutcome::kMissing:
                    errno = ENOENT;
                    return Status::Failed;
                case LockOutcome::kBusy:
                    return Status::Busy;
                case LockOutcome::kUnsafeLink:
                    return Status::UnsafeLink;
                case LockOutcome::kFailed:
                    return Status::Failed;
            }
            break;
        }
        if (S_ISDIR(locked.info.st_mode)) {
            errno = EISDIR;
            return Status::Failed;
        }
        if (!S_ISREG(locked.info.st_mode)) {
            return Status::NotAFile;
        }
        if (halvet::detail::OnKernelFileSystem(locked.file.Get())) {
            return Status::KernelFile;
        }
        std::unique_ptr<HeldFileLock> held(new (std::nothrow) HeldFileLock);
        if (held == nullptr) {
            errno = ENOMEM;
            return Status::Failed;
        }
        held->where = std::move(locked.where);
        held->file = std::move(locked.file);
        held->device = locked.info.st_dev;
        held->inode = locked.info.st_ino;
        held->kind = lockKind;
        held->created = created;
        halvet::detail::Register(*held);
        held_ = std::move(held);
        return Status::Held;
    } catch (...) {
        errno = ENOMEM;
        return Status::Failed;
    }
}

void HalvetLock::Unlock() {
    if (held_ == nullptr) {
        return;
    }
    halvet::detail::Unregister(*held_);
    // A file the lock made and nothing was saved to would be an empty document nobody asked for.
    // It goes while the lock still keeps other lockers of this path waiting.
    struct stat info {};
    struct stat named {};
    if (held_->created && ::fstat(held_->file.Get(), &info) == 0 && info.st_size == 0 &&
        ::fstatat(held_->where.folder.Get(), held_->where.name.c_str(), &named,
                  AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == info.st_dev && named.st_ino == info.st_ino) {
        ::unlinkat(held_->where.folder.Get(), held_->where.name.c_str(), 0);
    }
    held_.reset();
}
