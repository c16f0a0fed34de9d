// Locks on settings files on Win32: LockFileEx on one byte far beyond any file's end, so that the
// lock keeps out only other lockers and never a program that just reads or writes the file, and
// the system drops it when its holder's handle closes or its process dies. The locks that this
// process holds are kept in one list, so that a Read or Save under a caller's lock neither waits
// for it nor locks the file a second time through another handle, which would wait for itself.

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <thread>

#include "file_win32.hpp"
#include "halvet/halvet.hpp"

namespace halvet::detail {

namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;  // the byte at 2^63 - 2^32: beyond any file's end

std::mutex& HeldLocksMutex() {
    static std::mutex mutex;
    return mutex;
}

HeldFileLock*& FirstHeldLock() {
    static HeldFileLock* first = nullptr;
    return first;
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

enum class Wait { kGranted, kBusy, kFailed };

// LockFileEx can wait without end only, so the wait is a poll. The naps grow to a few tens of
// milliseconds (each try is a call into the Wine server under Wine) and vary, so that many waiters
// neither hammer the system nor wake in step.
Wait WaitForLock(HANDLE file, LockKind kind, Clock::time_point deadline) {
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY |
                        (kind == LockKind::kExclusive ? LOCKFILE_EXCLUSIVE_LOCK : DWORD{0});
    thread_local std::minstd_rand random(static_cast<unsigned>(::GetCurrentProcessId()) ^
                                         static_cast<unsigned>(::GetTickCount()));
    std::chrono::microseconds nap{100};
    constexpr std::chrono::microseconds kLongestNap{32000};
    for (;;) {
        OVERLAPPED at{};
        at.OffsetHigh = kLockOffsetHigh;
        if (::LockFileEx(file, flags, 0, 1, 0, &at) != 0) {
            return Wait::kGranted;
        }
        if (::GetLastError() != ERROR_LOCK_VIOLATION && ::GetLastError() != ERROR_IO_PENDING) {
            return Wait::kFailed;
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            ::SetLastError(ERROR_LOCK_VIOLATION);
            return Wait::kBusy;
        }
        std::uniform_int_distribution<std::int64_t> spread(nap.count() / 2, nap.count());
        std::this_thread::sleep_for(
            std::min<Clock::duration>(std::chrono::microseconds(spread(random)), deadline - now));
        nap = std::min(nap * 2, kLongestNap);
    }
}

// Whether path, opened afresh, is still the file of that identity.
bool StillNames(const std::wstring& path, const FileIdentity& id) {
    const Handle now(OpenFile(path, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING, 0));
    FileIdentity named;
    return now.IsOpen() && IdentityOf(now.Get(), named) && named == id;
}

}  // namespace

bool IdentityOf(HANDLE file, FileIdentity& id) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(file, &info) == 0) {
        return false;
    }
    id.volume = info.dwVolumeSerialNumber;
    id.index = (std::uint64_t{info.nFileIndexHigh} << 32U) | info.nFileIndexLow;
    return true;
}

void RegisterLock(HeldFileLock& lock) {
    const std::lock_guard guard(HeldLocksMutex());
    HeldFileLock*& first = FirstHeldLock();
    lock.next = first;
    if (first != nullptr) {
        first->previous = &lock;
    }
    first = &lock;
}

void UnregisterLock(HeldFileLock& lock) {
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

bool LockNewFile(HANDLE file) {
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    return ::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) !=
           0;
}

LockOutcome OpenLocked(const std::wstring& path, DWORD access, LockKind kind, HeldLocks held,
                       std::chrono::milliseconds wait, LockedWin32File& locked) {
    const Clock::time_point deadline = Clock::now() + wait;
    const Clock::time_point graceEnd = std::max(deadline, Clock::now() + kReplacementGrace);
    // Each turn that finds the path changed under it starts afresh; other saves replace the file
    // while this one waits.
    for (;;) {
        locked.lockedHere = false;
        locked.heldExclusive = false;
        // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open. A holder that shares the
        // file with no one is waited out for a moment.
        if (!RetryWhileShared([&] {
                locked.file.Reset(OpenFile(path, access, kShareAll, OPEN_EXISTING, 0));
                return locked.file.IsOpen();
            })) {
            if (::GetLastError() != ERROR_FILE_NOT_FOUND) {
                return LockOutcome::kFailed;
            }
            // Missing only for the moment that a replacement takes; a file made here meanwhile
            // would make that replacement fail and leave the path with an empty file.
            if (Clock::now() < graceEnd &&
                (ReplacementUnderway(path) ||
                 ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)) {
                ::Sleep(1);  // or the replacement ended between the two looks
                continue;
            }
            ::SetLastError(ERROR_FILE_NOT_FOUND);
            return LockOutcome::kMissing;
        }
        locked.disk = ::GetFileType(locked.file.Get()) == FILE_TYPE_DISK;
        if (!locked.disk) {
            return LockOutcome::kLocked;  // a device or a pipe: used as it comes
        }
        if (!IdentityOf(locked.file.Get(), locked.id)) {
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
                Fail(ERROR_POSSIBLE_DEADLOCK);
                return LockOutcome::kFailed;
            }
        }
        switch (WaitForLock(locked.file.Get(), kind, deadline)) {
            case Wait::kGranted:
                break;
            case Wait::kBusy:
                return LockOutcome::kBusy;
            case Wait::kFailed:
                return LockOutcome::kFailed;
        }
        locked.lockedHere = true;
        if (StillNames(path, locked.id)) {
            return LockOutcome::kLocked;
        }
        if (Clock::now() >= deadline) {
            Fail(ERROR_LOCK_VIOLATION);
            return LockOutcome::kBusy;
        }
    }
}

void MoveHeldLock(const FileIdentity& old, Handle& lockedNew) {
    FileIdentity id;
    if (!IdentityOf(lockedNew.Get(), id)) {
        return;
    }
    const std::lock_guard guard(HeldLocksMutex());
    HeldFileLock* lock = FindHeld(old);
    if (lock == nullptr || lock->kind != LockKind::kExclusive) {
        return;
    }
    // The old handle goes to lockedNew, whose closing releases the old file.
    lock->file.Swap(lockedNew);
    lock->id = id;
    lock->created = false;
}

}  // namespace halvet::detail

using halvet::detail::HeldFileLock;
using halvet::detail::LockedWin32File;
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
        std::wstring target;
        if (!halvet::detail::SystemPath(std::string(path), target)) {
            return Status::Failed;
        }
        const LockKind lockKind = kind == Kind::Shared ? LockKind::kShared : LockKind::kExclusive;
        const auto deadline = std::chrono::steady_clock::now() + wait;
        LockedWin32File locked;
        bool created = false;
        for (;;) {
            const auto left = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           deadline - std::chrono::steady_clock::now()),
                                       std::chrono::milliseconds{0});
            const LockOutcome outcome = OpenLocked(target, GENERIC_READ, lockKind,
                                                   halvet::detail::HeldLocks::kShare, left, locked);
            if (outcome == LockOutcome::kMissing && kind == Kind::Create) {
                // CREATE_NEW: the file is ours only if we made it; one that another process made
                // meanwhile is locked like any other on the next turn.
                locked.file.Reset(halvet::detail::OpenFile(target, GENERIC_READ | GENERIC_WRITE,
                                                           halvet::detail::kShareAll, CREATE_NEW,
                                                           FILE_ATTRIBUTE_NORMAL));
                if (!locked.file.IsOpen()) {
                    if (::GetLastError() == ERROR_FILE_EXISTS) {
                        continue;
                    }
                    return Status::Failed;
                }
                if (!halvet::detail::LockNewFile(locked.file.Get()) ||
                    !halvet::detail::IdentityOf(locked.file.Get(), locked.id)) {
                    continue;
                }
                locked.disk = true;
                created = true;
                break;
            }
            switch (outcome) {
                case LockOutcome::kLocked:
                    break;
                case LockOutcome::kMissing:
                    ::SetLastError(ERROR_FILE_NOT_FOUND);
                    return Status::Failed;
                case LockOutcome::kBusy:
                    return Status::Busy;
                case LockOutcome::kFailed:
                    return Status::Failed;  // a folder among them: it does not open like a file
            }
            break;
        }
        if (!locked.disk) {
            return Status::NotAFile;
        }
        std::unique_ptr<HeldFileLock> held(new (std::nothrow) HeldFileLock);
        if (held == nullptr) {
            ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return Status::Failed;
        }
        held->file.Swap(locked.file);
        held->path = std::move(target);
        held->id = locked.id;
        held->kind = lockKind;
        held->created = created;
        halvet::detail::RegisterLock(*held);
        held_ = std::move(held);
        return Status::Held;
    } catch (...) {
        ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return Status::Failed;
    }
}

void HalvetLock::Unlock() {
    if (held_ == nullptr) {
        return;
    }
    halvet::detail::UnregisterLock(*held_);
    // A file the lock made and nothing was saved to would be an empty document nobody asked for.
    // It goes while the lock still keeps other lockers of this path waiting.
    LARGE_INTEGER size{};
    if (held_->created && ::GetFileSizeEx(held_->file.Get(), &size) != 0 && size.QuadPart == 0) {
        const halvet::detail::Handle named(halvet::detail::OpenFile(
            held_->path, FILE_READ_ATTRIBUTES, halvet::detail::kShareAll, OPEN_EXISTING, 0));
        halvet::detail::FileIdentity id;
        if (named.IsOpen() && halvet::detail::IdentityOf(named.Get(), id) && id == held_->id) {
            ::DeleteFileW(held_->path.c_str());
        }
    }
    held_.reset();
}
