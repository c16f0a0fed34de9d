#pragma once

// What the locks written once in lock.cpp ask of each platform: opening the file to lock, trying
// a lock without waiting, and the system's errors; posix/lock.cpp and win32/lock.cpp give it.

#include <chrono>
#include <cstdint>
#include <string_view>

#include "halvet/halvet.hpp"

#ifdef _WIN32
#include "file/win32/platform.hpp"
#else
#include "file/posix/platform.hpp"
#endif

namespace halvet::detail {

using LockClock = std::chrono::steady_clock;

// One lock of this process, listed while it is held.
struct HeldFileLock {
    LockHandle file;
    LockPlace place;
    FileIdentity id;
    LockKind kind = LockKind::kShared;
    bool created = false;          // the lock made the file, which goes again if nothing was saved
    std::uint64_t generation = 0;  // of the list it was put on
    HeldFileLock* previous = nullptr;
    HeldFileLock* next = nullptr;
};

enum class LockOpen {
    kOpened,      // a file to lock, locked.id set
    kOther,       // a device, a pipe or the like: used as it comes, never locked
    kChanged,     // the path changed while it was opened: another turn
    kMissing,     // the path names nothing (after graceEnd, where replacements are waited out)
    kUnsafeLink,  // a link on the way that is not followed
    kFailed,
};

// Opens the file at path for locking with access, closing what locked held before.
LockOpen OpenForLock(const LockPath& path, LockAccess access, LockClock::time_point graceEnd,
                     LockedFile& locked);

enum class TryLock { kGranted, kBusy, kFailed };

// Locks the open file without waiting.
TryLock TryLockFile(NativeFile file, LockKind kind);

// Locks the open file, waiting for other processes' locks until deadline: kBusy (with the system's
// error for it) when they held it that long.
TryLock WaitToLockFile(NativeFile file, LockKind kind, LockClock::time_point deadline);

// Whether path, looked at afresh, still names the file that locked holds.
bool StillNames(const LockPath& path, LockedFile& locked);

// The system's error for a lock that stayed taken, one that would wait for itself, a missing file,
// and memory that ran out.
void SetBusyError();
void SetDeadlockError();
void SetMissingError();
void SetNoMemoryError();

// Has the three called around every fork of the process, where the system forks; on Windows
// nothing.
void WhenForked(void (*prepare)(), void (*parent)(), void (*child)());

// HalvetLock's path in the system's form.
bool LockPathOf(std::string_view path, LockPath& target);

LockAccess LockAccessFor(LockKind kind);

enum class Created { kMade, kTaken, kFailed };

// Makes the file that path names nothing at, and locks it: kTaken when another process made it
// first, or got its lock in between.
Created CreateLocked(const LockPath& path, LockedFile& locked);

// The status of a file that OpenLocked or CreateLocked gave; Held when it is one to hold.
HalvetLock::Status CheckLockedFile(const LockedFile& locked);

// Gives the held lock where the file was locked.
void KeepPlace(HeldFileLock& held, LockPath& path, LockedFile& locked);

// Removes the file that held made if it is still empty and still at its path.
void RemoveIfUnused(const HeldFileLock& held);

}  // namespace halvet::detail
