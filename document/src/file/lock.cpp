// Locks on settings files, the parts that do not depend on the platform. The locks that this
// process holds are kept in one list, so that a Read or Save under a caller's lock neither waits
// for it nor locks the file a second time through another descriptor or handle, which would wait
// for itself.

#include "file/lock.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

namespace halvet::detail {

namespace {

using Clock = LockClock;

std::mutex& HeldLocksMutex() {
    static std::mutex mutex;
    return mutex;
}

HeldFileLock*& FirstHeldLock() {
    static HeldFileLock* first = nullptr;
    return first;
}

// Counts the forks that made this process: the locks listed before a fork are the parent's. The
// child shares their open files, so it may not cover a Read or Save with them nor remove a file
// that one of them made; its own locks conflict with the parent's, as another process's do.
std::uint64_t& ListGeneration() {
    static std::uint64_t generation = 0;
    return generation;
}

void LockListBeforeFork() { HeldLocksMutex().lock(); }

void UnlockListInParent() { HeldLocksMutex().unlock(); }

void ForgetParentsLocksInChild() {
    FirstHeldLock() = nullptr;
    ++ListGeneration();
    HeldLocksMutex().unlock();  // the thread that forked, now the child's only one, locked it
}

void RegisterLock(HeldFileLock& lock) {
    static const bool watchingForks =
        (WhenForked(LockListBeforeFork, UnlockListInParent, ForgetParentsLocksInChild), true);
    (void)watchingForks;
    const std::lock_guard guard(HeldLocksMutex());
    HeldFileLock*& first = FirstHeldLock();
    lock.generation = ListGeneration();
    lock.next = first;
    if (first != nullptr) {
        first->previous = &lock;
    }
    first = &lock;
}

// Returns false for a lock that a forked child inherited, which was never on its list.
bool UnregisterLock(HeldFileLock& lock) {
    const std::lock_guard guard(HeldLocksMutex());
    if (lock.generation != ListGeneration()) {
        return false;
    }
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
    return true;
}

// The strongest lock this process holds on the file; nullptr when it holds none. Called with the
// list's mutex held.
HeldFileLock* FindHeld(const FileIdentity& id) {
    HeldFileLock* found = nullptr;
    for (HeldFileLock* lock = FirstHeldLock(); lock != nullptr; lock = lock->next) {
        if (lock->id == id && (found == nullptr || lock->kind == LockKind::kExclusive)) {
            found = lock;
        }
    }
    return found;
}

// Whether the turns beyond the wait are used up; a path that keeps changing ends the wait like
// a lock.
bool OutOfTurns(int turn, Clock::time_point deadline) {
    return kLockTurnsCounted && turn >= kLockTurnsBeyondTheWait && Clock::now() >= deadline;
}

void NextTurn(int& turn) {
    if (turn < kLockTurnsBeyondTheWait) {
        ++turn;
    }
}

}  // namespace

LockOutcome OpenLocked(const LockPath& path, LockAccess access, LockKind kind, HeldLocks held,
                       std::chrono::milliseconds wait, LockedFile& locked) {
    const Clock::time_point deadline = Clock::now() + wait;
    const Clock::time_point graceEnd = std::max(deadline, Clock::now() + kLockMissingGrace);
    // Each turn that finds the path changed under it starts afresh; other saves replace the file
    // while this one waits.
    for (int turn = 0;; NextTurn(turn)) {
        if (OutOfTurns(turn, deadline)) {
            SetBusyError();
            return LockOutcome::kBusy;
        }
        locked.lockedHere = false;
        locked.heldExclusive = false;
        switch (OpenForLock(path, access, graceEnd, locked)) {
            case LockOpen::kOpened:
                break;
            case LockOpen::kOther:
                return LockOutcome::kLocked;
            case LockOpen::kChanged:
                continue;
            case LockOpen::kMissing:
                return LockOutcome::kMissing;
            case LockOpen::kUnsafeLink:
                return LockOutcome::kUnsafeLink;
            case LockOpen::kFailed:
                return LockOutcome::kFailed;
        }
        bool heldHere = false;
        {
            const std::lock_guard guard(HeldLocksMutex());
            if (const HeldFileLock* own = FindHeld(locked.id)) {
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
                SetDeadlockError();
                return LockOutcome::kFailed;
            }
        }
        switch (WaitToLockFile(locked.file.Get(), kind, deadline)) {
            case TryLock::kGranted:
                break;
            case TryLock::kBusy:
                return LockOutcome::kBusy;
            case TryLock::kFailed:
                return LockOutcome::kFailed;
        }
        locked.lockedHere = true;
        if (StillNames(path, locked)) {
            return LockOutcome::kLocked;
        }
        if (kLockBusyOnceChangedPastWait && Clock::now() >= deadline) {
            SetBusyError();
            return LockOutcome::kBusy;
        }
    }
}

void MoveHeldLock(const FileIdentity& old, LockHandle& lockedNew) {
    FileIdentity id;
    if (!IdentityOf(lockedNew.Get(), id)) {
        return;
    }
    const std::lock_guard guard(HeldLocksMutex());
    HeldFileLock* lock = FindHeld(old);
    if (lock == nullptr || lock->kind != LockKind::kExclusive) {
        return;
    }
    // The old file's descriptor or handle goes to lockedNew, whose closing releases it.
    lock->file.Swap(lockedNew);
    lock->id = id;
    lock->created = false;
}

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
        halvet::detail::LockPath target;
        if (!halvet::detail::LockPathOf(path, target)) {
            return Status::Failed;
        }
        const LockKind lockKind = kind == Kind::Shared ? LockKind::kShared : LockKind::kExclusive;
        const auto deadline = std::chrono::steady_clock::now() + wait;
        LockedFile locked;
        bool created = false;
        for (int turn = 0;; halvet::detail::NextTurn(turn)) {
            if (halvet::detail::OutOfTurns(turn, deadline)) {
                halvet::detail::SetBusyError();
                return Status::Busy;  // the file keeps being made and removed by others
            }
            const auto left = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           deadline - std::chrono::steady_clock::now()),
                                       std::chrono::milliseconds{0});
            const LockOutcome outcome =
                OpenLocked(target, halvet::detail::LockAccessFor(lockKind), lockKind,
                           halvet::detail::HeldLocks::kShare, left, locked);
            if (outcome == LockOutcome::kMissing && kind == Kind::Create) {
                // The file is ours only if we made it; one that another process made meanwhile
                // is locked like any other on the next turn.
                const halvet::detail::Created made = halvet::detail::CreateLocked(target, locked);
                if (made == halvet::detail::Created::kTaken) {
                    continue;
                }
                if (made == halvet::detail::Created::kFailed) {
                    return Status::Failed;
                }
                created = true;
                break;
            }
            switch (outcome) {
                case LockOutcome::kLocked:
                    break;
                case LockOutcome::kMissing:
                    halvet::detail::SetMissingError();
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
        const Status status = halvet::detail::CheckLockedFile(locked);
        if (status != Status::Held) {
            return status;
        }
        std::unique_ptr<HeldFileLock> held(new (std::nothrow) HeldFileLock);
        if (held == nullptr) {
            halvet::detail::SetNoMemoryError();
            return Status::Failed;
        }
        held->file.Swap(locked.file);
        halvet::detail::KeepPlace(*held, target, locked);
        held->id = locked.id;
        held->kind = lockKind;
        held->created = created;
        halvet::detail::RegisterLock(*held);
        held_ = std::move(held);
        return Status::Held;
    } catch (...) {
        halvet::detail::SetNoMemoryError();
        return Status::Failed;
    }
}

void HalvetLock::Unlock() {
    if (held_ == nullptr) {
        return;
    }
    const bool ours = halvet::detail::UnregisterLock(*held_);
    // A file the lock made and nothing was saved to would be an empty document nobody asked for.
    // It goes while the lock still keeps other lockers of this path waiting.
    if (ours && held_->created) {
        halvet::detail::RemoveIfUnused(*held_);
    }
    held_.reset();
}
