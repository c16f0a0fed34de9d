// Locks on settings files, the parts that do not depend on the platform. The locks that this
// process holds are kept in one list, so that a Read or Save under a caller's lock neither waits
// for it nor locks the file a second time through another descriptor or handle, which would wait
// for itself. How a lock is taken and waited for is each platform's own.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "file/io.hpp"

namespace halvet::detail {

namespace {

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

}  // namespace

bool SettledByOwnLock(const FileIdentity& id, LockKind kind, HeldLocks held, bool& heldExclusive,
                      LockOutcome& outcome) {
    {
        const std::lock_guard guard(HeldLocksMutex());
        const HeldFileLock* own = FindHeld(id);
        if (own == nullptr) {
            return false;
        }
        heldExclusive = own->kind == LockKind::kExclusive;
    }
    if (held == HeldLocks::kCover && (kind == LockKind::kShared || heldExclusive)) {
        outcome = LockOutcome::kLocked;
        return true;
    }
    if (held == HeldLocks::kShare && kind == LockKind::kShared && !heldExclusive) {
        return false;
    }
    SetDeadlockError();
    outcome = LockOutcome::kFailed;
    return true;
}

bool WithHeldLock(const FileIdentity& id, const std::function<void(const HeldFileLock&)>& use) {
    const std::lock_guard guard(HeldLocksMutex());
    const HeldFileLock* held = FindHeld(id);
    if (held == nullptr) {
        return false;
    }
    use(*held);
    return true;
}

void MoveHeldLock(const FileIdentity& old, HeldFileLock& lockedNew) {
    const std::lock_guard guard(HeldLocksMutex());
    HeldFileLock* lock = FindHeld(old);
    if (lock == nullptr || lock->kind != LockKind::kExclusive) {
        return;
    }
    lock->TakeFileOf(lockedNew);
    lock->id = lockedNew.id;
    lock->created = false;
}

bool LockedToGoOn(LockOutcome outcome, Halvet::Error& failure) {
    switch (outcome) {
        case LockOutcome::kLocked:
            return true;
        case LockOutcome::kUnsafeLink:
            failure = {Halvet::Reason::UnsafeLink, LastSystemFailure().system};
            return false;
        case LockOutcome::kMissing:
        case LockOutcome::kBusy:
        case LockOutcome::kFailed:
            break;
    }
    return false;
}

LockOutcome LockInTurns(LockSteps& steps, LockMarks& locked, LockKind kind, HeldLocks held,
                        LockClock::time_point deadline, int turnsBeyondTheWait) {
    for (int turn = 0;; turn = std::min(turn + 1, turnsBeyondTheWait)) {
        if (turn >= turnsBeyondTheWait && LockClock::now() >= deadline) {
            SetBusyError();
            return LockOutcome::kBusy;
        }
        locked.lockedHere = false;
        locked.heldExclusive = false;
        switch (steps.Open()) {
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
        LockOutcome settled = LockOutcome::kLocked;
        if (SettledByOwnLock(locked.id, kind, held, locked.heldExclusive, settled)) {
            return settled;
        }
        AtFileStep(FileStep::kOpened);
        switch (steps.WaitToLock(kind, deadline)) {
            case TryLock::kGranted:
                break;
            case TryLock::kBusy:
                return LockOutcome::kBusy;
            case TryLock::kFailed:
                return LockOutcome::kFailed;
        }
        locked.lockedHere = true;
        AtFileStep(FileStep::kGranted);
        if (steps.StillNames()) {
            return LockOutcome::kLocked;
        }
    }
}

HalvetLock::Status StatusOfFailedLock(LockOutcome outcome) {
    switch (outcome) {
        case LockOutcome::kMissing:
            SetMissingError();
            return HalvetLock::Status::Failed;
        case LockOutcome::kBusy:
            return HalvetLock::Status::Busy;
        case LockOutcome::kUnsafeLink:
            return HalvetLock::Status::UnsafeLink;
        case LockOutcome::kLocked:
        case LockOutcome::kFailed:
            break;
    }
    return HalvetLock::Status::Failed;
}

}  // namespace halvet::detail

using halvet::detail::HeldFileLock;
using halvet::detail::LockKind;

HalvetLock::HalvetLock() = default;

HalvetLock::HalvetLock(HalvetLock&& other) noexcept = default;

HalvetLock& HalvetLock::operator=(HalvetLock&& other) noexcept {
    if (this != &other) {
        Unlock();
        held_ = std::move(other.held_);
        error_ = other.error_;
    }
    return *this;
}

HalvetLock::~HalvetLock() { Unlock(); }

bool HalvetLock::Held() const { return held_ != nullptr; }

bool HalvetLock::Created() const { return held_ != nullptr && held_->created; }

const Halvet::Error& HalvetLock::LastError() const { return error_; }

HalvetLock::Status HalvetLock::Lock(std::string_view path, Kind kind,
                                    std::chrono::milliseconds wait) {
    using Reason = Halvet::Reason;
    error_ = {};
    const Status status = LockFile(path, kind, wait);
    switch (status) {
        case Status::Held:
            break;
        case Status::Busy:
            error_ = {Reason::Locked, halvet::detail::LastSystemFailure().system};
            break;
        case Status::UnsafeLink:
            error_ = {Reason::UnsafeLink, halvet::detail::LastSystemFailure().system};
            break;
        case Status::NotAFile:
            error_ = {Reason::NotAFile};
            break;
        case Status::KernelFile:
            error_ = {Reason::KernelFile};
            break;
        case Status::Failed:
            // A file that Create could not make is set already.
            if (error_.reason == Reason::None) {
                error_ = halvet::detail::LastSystemFailure();
            }
            break;
    }
    return status;
}

HalvetLock::Status HalvetLock::LockFile(std::string_view path, Kind kind,
                                        std::chrono::milliseconds wait) {
    static_assert(kDefaultWait == halvet::detail::kDefaultLockWait);
    Unlock();
    try {
        std::unique_ptr<HeldFileLock> held;
        const Status status = halvet::detail::LockToHold(
            path, kind == Kind::Shared ? LockKind::kShared : LockKind::kExclusive,
            kind == Kind::Create, wait, held, error_);
        if (status == Status::Held) {
            halvet::detail::RegisterLock(*held);
            held_ = std::move(held);
            halvet::detail::AtFileStep(halvet::detail::FileStep::kHeld);
        }
        return status;
    } catch (...) {
        halvet::detail::SetNoMemoryError();
        return Status::Failed;
    }
}

void HalvetLock::Unlock() {
    if (held_ == nullptr) {
        return;
    }
    halvet::detail::AtFileStep(halvet::detail::FileStep::kUnlocking);
    const bool ours = halvet::detail::UnregisterLock(*held_);
    // A file the lock made and nothing was saved to would be an empty document nobody asked for.
    // It goes while the lock still keeps other lockers of this path waiting.
    if (ours && held_->created) {
        held_->RemoveIfUnused();
    }
    held_.reset();
}
