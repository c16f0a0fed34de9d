// Locks on settings files on Win32: LockFileEx on one byte far beyond any file's end, so that the
// lock keeps out only other lockers and never a program that just reads or writes the file, and
// the system drops it when its holder's handle closes or its process dies.

#include "file/lock.hpp"

#include <windows.h>

#include <algorithm>
#include <random>
#include <thread>

namespace halvet::detail {

namespace {

constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;  // the byte at 2^63 - 2^32: beyond any file's end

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

LockOpen OpenForLock(const LockPath& path, LockAccess access, LockClock::time_point graceEnd,
                     LockedFile& locked) {
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open. A holder that shares the file
    // with no one is waited out for a moment.
    while (!RetryWhileShared([&] {
        locked.file.Reset(OpenFile(path, access, kShareAll, OPEN_EXISTING, 0));
        return locked.file.IsOpen();
    })) {
        if (::GetLastError() != ERROR_FILE_NOT_FOUND) {
            return LockOpen::kFailed;
        }
        // Missing only for the moment that a replacement takes; a file made here meanwhile would
        // make that replacement fail and leave the path with an empty file.
        if (LockClock::now() < graceEnd &&
            (ReplacementUnderway(path) ||
             ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)) {
            ::Sleep(1);  // or the replacement ended between the two looks
            continue;
        }
        ::SetLastError(ERROR_FILE_NOT_FOUND);
        return LockOpen::kMissing;
    }
    locked.disk = ::GetFileType(locked.file.Get()) == FILE_TYPE_DISK;
    if (!locked.disk) {
        return LockOpen::kOther;  // a device or a pipe: used as it comes
    }
    if (!IdentityOf(locked.file.Get(), locked.id)) {
        return LockOpen::kFailed;
    }
    return LockOpen::kOpened;
}

// LockFileEx can wait without end only, so the shared wait polls with LOCKFILE_FAIL_IMMEDIATELY.
TryLock TryLockFile(NativeFile file, LockKind kind) {
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY |
                        (kind == LockKind::kExclusive ? LOCKFILE_EXCLUSIVE_LOCK : DWORD{0});
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    if (::LockFileEx(file, flags, 0, 1, 0, &at) != 0) {
        return TryLock::kGranted;
    }
    const DWORD error = ::GetLastError();
    return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? TryLock::kBusy
                                                                      : TryLock::kFailed;
}

bool StillNames(const LockPath& path, LockedFile& locked) {
    const Handle now(OpenFile(path, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING, 0));
    FileIdentity named;
    if (!now.IsOpen() || !IdentityOf(now.Get(), named) || named != locked.id) {
        return false;
    }
    if (!HandoverUnderway(path)) {
        return true;
    }
    // The file is another process's save that its holder has yet to lock: the lock is the
    // holder's. Let go, wait until the holder has it, and start again.
    locked.file.Close();
    const auto giveUp = LockClock::now() + kReplacementGrace;
    while (HandoverUnderway(path) && LockClock::now() < giveUp) {
        ::Sleep(1);
    }
    return false;
}

// LockFileEx waits without end or not at all (a handle opened for overlapped I/O would wait with
// a limit, but every read through it would then need one too), so the wait is a poll. The naps
// grow to a few tens of milliseconds, each try being a call into the Wine server under Wine, and
// vary, so that many waiters neither hammer the system nor wake in step.
TryLock WaitToLockFile(NativeFile file, LockKind kind, LockClock::time_point deadline) {
    thread_local std::minstd_rand random(static_cast<unsigned>(::GetCurrentProcessId()) ^
                                         static_cast<unsigned>(::GetTickCount()));
    constexpr std::chrono::microseconds kFirstNap{100};
    constexpr std::chrono::microseconds kLongestNap{32000};
    std::chrono::microseconds nap = kFirstNap;
    for (;;) {
        const TryLock tried = TryLockFile(file, kind);
        if (tried != TryLock::kBusy) {
            return tried;
        }
        const LockClock::time_point now = LockClock::now();
        if (now >= deadline) {
            SetBusyError();
            return TryLock::kBusy;
        }
        std::uniform_int_distribution<std::int64_t> spread(nap.count() / 2, nap.count());
        std::this_thread::sleep_for(std::min<LockClock::duration>(
            std::chrono::microseconds(spread(random)), deadline - now));
        nap = std::min(nap * 2, kLongestNap);
    }
}

void WhenForked(void (* /*prepare*/)(), void (* /*parent*/)(), void (* /*child*/)()) {}

void SetBusyError() { ::SetLastError(ERROR_LOCK_VIOLATION); }

void SetDeadlockError() { ::SetLastError(ERROR_POSSIBLE_DEADLOCK); }

void SetMissingError() { ::SetLastError(ERROR_FILE_NOT_FOUND); }

void SetNoMemoryError() { ::SetLastError(ERROR_NOT_ENOUGH_MEMORY); }

bool LockNewFile(HANDLE file) {
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    return ::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) !=
           0;
}

bool LockPathOf(std::string_view path, LockPath& target) {
    return SystemPath(std::string(path), target);
}

LockAccess LockAccessFor(LockKind /*kind*/) { return GENERIC_READ; }

Created CreateLocked(const LockPath& path, LockedFile& locked) {
    // CREATE_NEW: the file is ours only if we made it.
    locked.file.Reset(
        OpenFile(path, GENERIC_READ | GENERIC_WRITE, kShareAll, CREATE_NEW, FILE_ATTRIBUTE_NORMAL));
    if (!locked.file.IsOpen()) {
        return ::GetLastError() == ERROR_FILE_EXISTS ? Created::kTaken : Created::kFailed;
    }
    if (!LockNewFile(locked.file.Get()) || !IdentityOf(locked.file.Get(), locked.id)) {
        return Created::kTaken;
    }
    locked.disk = true;
    return Created::kMade;
}

// A folder fails to open like a file before this.
HalvetLock::Status CheckLockedFile(const LockedFile& locked) {
    return locked.disk ? HalvetLock::Status::Held : HalvetLock::Status::NotAFile;
}

void KeepPlace(HeldFileLock& held, LockPath& path, LockedFile& /*locked*/) {
    held.place = std::move(path);
}

void RemoveIfUnused(const HeldFileLock& held) {
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(held.file.Get(), &size) != 0 && size.QuadPart == 0) {
        const Handle named(OpenFile(held.place, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING, 0));
        FileIdentity id;
        if (named.IsOpen() && IdentityOf(named.Get(), id) && id == held.id) {
            ::DeleteFileW(held.place.c_str());
        }
    }
}

}  // namespace halvet::detail
