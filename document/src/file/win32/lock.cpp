// Locks on settings files on Win32: LockFileEx on one byte far beyond any file's end, so that the
// lock keeps out only other lockers and never a program that just reads or writes the file, and
// the system drops it when its holder's handle closes or its process dies. LockFileEx cannot wait
// with a limit, so a lock is polled for. A path that names nothing while a replacement is underway
// is looked at again for a while, and a file that a save of this process hands its caller's lock
// over to is let go.

#include <windows.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <utility>

#include "file/win32/platform.hpp"

namespace halvet::detail {

namespace {

// Windows's codes that not every MinGW-w64 names.
constexpr int kDirectoryNotSupported = 336;  // ERROR_DIRECTORY_NOT_SUPPORTED
constexpr int kDiskQuotaExceeded = 1295;     // ERROR_DISK_QUOTA_EXCEEDED

}  // namespace

namespace {

constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;  // the byte at 2^63 - 2^32: beyond any file's end

// A path found changed under its lock is looked at once more even when the wait is over.
constexpr int kTurnsBeyondTheWait = 1;

// Opens the file at path for locking with access, closing what locked held before; kMissing after
// graceEnd, where replacements are waited out.
LockOpen OpenForLock(const std::wstring& path, DWORD access, LockClock::time_point graceEnd,
                     LockedFile& locked) {
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open. A holder that shares the file
    // with no one is waited out for a moment.
    while (!RetryWhileShared([&] {
        locked.file.Reset(OpenFile(path, access, kShareAll, OPEN_EXISTING, 0));
        return locked.file.IsOpen();
    })) {
        if (const DWORD error = ::GetLastError(); error != ERROR_FILE_NOT_FOUND) {
            // A folder opens only with backup semantics: it says no access.
            const DWORD attributes = ::GetFileAttributesW(path.c_str());
            const bool folder = error == ERROR_ACCESS_DENIED &&
                                attributes != INVALID_FILE_ATTRIBUTES &&
                                (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            ::SetLastError(folder ? static_cast<DWORD>(kDirectoryNotSupported) : error);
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

// Locks the open file without waiting.
TryLock TryLockFile(HANDLE file, LockKind kind) {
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

// LockFileEx waits without end or not at all (a handle opened for overlapped I/O would wait with
// a limit, but every read through it would then need one too), so the wait is a poll. The naps
// grow to a few tens of milliseconds, each try being a call into the Wine server under Wine, and
// vary, so that many waiters neither hammer the system nor wake in step.
TryLock WaitToLockFile(HANDLE file, LockKind kind, LockClock::time_point deadline) {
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

// Whether path, looked at afresh, still names the file that locked holds, and no save of this
// process's is handing its caller's lock over to it.
bool StillNames(const std::wstring& path, LockedFile& locked) {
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

// The steps of locking the file at path for access.
class PathLockSteps final : public LockSteps {
public:
    PathLockSteps(const std::wstring& path, DWORD access, LockClock::time_point graceEnd,
                  LockedFile& locked)
        : path_(path), access_(access), graceEnd_(graceEnd), locked_(locked) {}

    LockOpen Open() override { return OpenForLock(path_, access_, graceEnd_, locked_); }
    TryLock WaitToLock(LockKind kind, LockClock::time_point deadline) override {
        return WaitToLockFile(locked_.file.Get(), kind, deadline);
    }
    bool StillNames() override { return halvet::detail::StillNames(path_, locked_); }

private:
    const std::wstring& path_;
    DWORD access_;
    LockClock::time_point graceEnd_;
    LockedFile& locked_;
};

enum class Created { kMade, kTaken, kFailed };

// Makes the file that path names nothing at, and locks it: kTaken when another process made it
// first, or got its lock in between. Another process may open the new file before it is locked,
// lock it and even finish its save, which replaces it: a lock granted then is on a file that the
// path no longer names, and it is looked at again.
Created CreateLocked(const std::wstring& path, LockedFile& locked) {
    // CREATE_NEW: the file is ours only if we made it.
    locked.file.Reset(
        OpenFile(path, GENERIC_READ | GENERIC_WRITE, kShareAll, CREATE_NEW, FILE_ATTRIBUTE_NORMAL));
    if (!locked.file.IsOpen()) {
        return ::GetLastError() == ERROR_FILE_EXISTS ? Created::kTaken : Created::kFailed;
    }
    if (!LockNewFile(locked.file.Get()) || !IdentityOf(locked.file.Get(), locked.id) ||
        !StillNames(path, locked)) {
        return Created::kTaken;
    }
    locked.disk = true;
    return Created::kMade;
}

}  // namespace

LockOutcome OpenLocked(const std::wstring& path, DWORD access, LockKind kind, HeldLocks held,
                       std::chrono::milliseconds wait, LockedFile& locked) {
    const LockClock::time_point deadline = DeadlineAfter(wait);
    // A replacement may hold the path empty for a moment longer than the wait.
    const LockClock::time_point graceEnd = std::max(deadline, LockClock::now() + kReplacementGrace);
    PathLockSteps steps(path, access, graceEnd, locked);
    return LockInTurns(steps, locked, kind, held, deadline, kTurnsBeyondTheWait);
}

HalvetLock::Status LockToHold(std::string_view path, LockKind kind, bool create,
                              std::chrono::milliseconds wait, std::unique_ptr<HeldFileLock>& held,
                              Halvet::Error& failure) {
    std::wstring target;
    if (!SystemPath(std::string(path), target)) {
        return HalvetLock::Status::Failed;
    }
    const auto deadline = DeadlineAfter(wait);
    LockedFile locked;
    bool created = false;
    // A file that others keep making and removing is tried again for as long as it takes.
    for (;;) {
        // Rounded up: what is left of the last millisecond is no reason to stop waiting.
        const auto left =
            std::max(std::chrono::ceil<std::chrono::milliseconds>(deadline - LockClock::now()),
                     std::chrono::milliseconds{0});
        const LockOutcome outcome =
            OpenLocked(target, GENERIC_READ, kind, HeldLocks::kShare, left, locked);
        if (outcome == LockOutcome::kMissing && create) {
            // The file is ours only if we made it; one that another process made meanwhile is
            // locked like any other on the next turn.
            const Created made = CreateLocked(target, locked);
            if (made == Created::kTaken) {
                continue;
            }
            if (made == Created::kFailed) {
                failure = {Halvet::Reason::Missing, static_cast<int>(::GetLastError())};
                return HalvetLock::Status::Failed;
            }
            created = true;
            break;
        }
        if (outcome != LockOutcome::kLocked) {
            return StatusOfFailedLock(outcome);
        }
        break;
    }
    // A folder fails to open like a file before this.
    if (!locked.disk) {
        return HalvetLock::Status::NotAFile;
    }
    std::unique_ptr<HandleLock> lock(new (std::nothrow) HandleLock);
    if (lock == nullptr) {
        SetNoMemoryError();
        return HalvetLock::Status::Failed;
    }
    lock->file.Swap(locked.file);
    lock->place = std::move(target);
    lock->id = locked.id;
    lock->kind = kind;
    lock->created = created;
    held = std::move(lock);
    return HalvetLock::Status::Held;
}

void HandleLock::RemoveIfUnused() const {
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(file.Get(), &size) != 0 && size.QuadPart == 0) {
        const Handle named(OpenFile(place, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING, 0));
        FileIdentity now;
        if (named.IsOpen() && IdentityOf(named.Get(), now) && now == id) {
            ::DeleteFileW(place.c_str());
        }
    }
}

bool IdentityOf(NativeFile file, FileIdentity& id) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(file, &info) == 0) {
        return false;
    }
    id.device = info.dwVolumeSerialNumber;
    id.number = (std::uint64_t{info.nFileIndexHigh} << 32U) | info.nFileIndexLow;
    return true;
}

bool LockNewFile(NativeFile file) {
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    return ::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) !=
           0;
}

void WhenForked(void (* /*prepare*/)(), void (* /*parent*/)(), void (* /*child*/)()) {}

void SetBusyError() { ::SetLastError(ERROR_LOCK_VIOLATION); }

void SetDeadlockError() { ::SetLastError(ERROR_POSSIBLE_DEADLOCK); }

void SetMissingError() { ::SetLastError(ERROR_FILE_NOT_FOUND); }

void SetNoMemoryError() { ::SetLastError(ERROR_NOT_ENOUGH_MEMORY); }

int NoMemoryErrorNumber() { return ERROR_NOT_ENOUGH_MEMORY; }

Halvet::Error LastSystemFailure() {
    using Reason = Halvet::Reason;
    static constexpr std::array<std::pair<int, Reason>, 17> kReasons{{
        {ERROR_FILE_NOT_FOUND, Reason::Missing},
        {ERROR_PATH_NOT_FOUND, Reason::Missing},
        {ERROR_INVALID_NAME, Reason::Missing},
        {ERROR_ACCESS_DENIED, Reason::Denied},
        {ERROR_WRITE_PROTECT, Reason::Denied},
        {kDirectoryNotSupported, Reason::Folder},
        {ERROR_NOT_SUPPORTED, Reason::NotAFile},
        {ERROR_LOCK_VIOLATION, Reason::Locked},
        {ERROR_SHARING_VIOLATION, Reason::Locked},
        {ERROR_POSSIBLE_DEADLOCK, Reason::OwnLock},
        {ERROR_FILE_INVALID, Reason::Replaced},
        {ERROR_DISK_FULL, Reason::DiskFull},
        {ERROR_HANDLE_DISK_FULL, Reason::DiskFull},
        {kDiskQuotaExceeded, Reason::DiskFull},
        {ERROR_FILE_TOO_LARGE, Reason::DiskFull},
        {ERROR_NOT_ENOUGH_MEMORY, Reason::OutOfMemory},
        {ERROR_OUTOFMEMORY, Reason::OutOfMemory},
    }};
    return FailureOf(static_cast<int>(::GetLastError()), kReasons);
}

}  // namespace halvet::detail
