#pragma once

// What the Win32 parts of the file layer share: handles that close themselves, the error that
// survives clean-up, paths in the system's form, waiting out other processes, and the locks' open
// files.

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "file/io.hpp"

namespace halvet::detail {

// Closes a handle on every way out of a function.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : handle_(other.handle_) {
        other.handle_ = INVALID_HANDLE_VALUE;
    }
    Handle& operator=(Handle&&) = delete;
    ~Handle() { Close(); }

    [[nodiscard]] HANDLE Get() const { return handle_; }
    [[nodiscard]] bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    void Reset(HANDLE handle) {
        Close();
        handle_ = handle;
    }
    void Swap(Handle& other) noexcept { std::swap(handle_, other.handle_); }
    // Returns false when closing reports an error.
    bool Close() {
        if (!IsOpen()) {
            return true;
        }
        const bool closed = ::CloseHandle(handle_) != 0;
        handle_ = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Clean-up after a failure must not hide the failure's own error from the caller.
class KeepLastError {
public:
    KeepLastError() : error_(::GetLastError()) {}
    KeepLastError(const KeepLastError&) = delete;
    KeepLastError& operator=(const KeepLastError&) = delete;
    ~KeepLastError() { ::SetLastError(error_); }

private:
    DWORD error_;
};

inline bool Fail(DWORD error) {
    ::SetLastError(error);
    return false;
}

// UTF-8 to UTF-16. Invalid UTF-8 names no file, and a NUL would cut the name short.
bool Widen(const std::string& text, std::wstring& wide);

// The full path with the \\?\ prefix, which lifts the limit of MAX_PATH characters. The full path
// is made first, so that relative paths, "/" and "..", and the names that Win32 reserves (NUL,
// CON) keep their usual meaning.
bool SystemPath(const std::string& path, std::wstring& full);

enum class Found { kFile, kNothing, kFailed };

// Follows a symbolic link or junction at the end of the path, so that the file it leads to is
// replaced and the link stays; links on the way to the folder need no resolving, as the new file
// goes through them too. A link that leads nowhere fails: what it would name is not known here.
Found ResolveLinks(std::wstring& path);

inline HANDLE OpenFile(const std::wstring& path, DWORD access, DWORD share, DWORD creation,
                       DWORD flags) {
    return ::CreateFileW(path.c_str(), access, share, nullptr, creation, flags, nullptr);
}

inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Another process that has the file open without sharing it holds it only for a moment, as a
// rule (a virus scanner, an indexer, an editor reading it).
template <typename Call>
auto RetryWhileShared(Call call) {
    constexpr int kAttempts = 20;
    constexpr DWORD kPause = 50;  // milliseconds; a second in all
    for (int attempt = 1;; ++attempt) {
        auto result = call();
        if (result || ::GetLastError() != ERROR_SHARING_VIOLATION || attempt == kAttempts) {
            return result;
        }
        ::Sleep(kPause);
    }
}

// The path of a save's new file before its random part: .NAME.halvet- in the target's folder.
std::wstring TemporaryPrefix(const std::wstring& target);

// The marker of a handover of the caller's lock to the file that replaces the one at path (see
// HandoverUnderway): made and locked before the replacement, gone when it closes.
Handle StartHandover(const std::wstring& path);

// Whether a save is replacing the file at path at this moment. ReplaceFileW (Wine's, and Windows'
// as its documentation tells) moves the old file aside before it moves the new one in; in between
// the path names nothing, while the new file still stands under its temporary name.
bool ReplacementUnderway(const std::wstring& path);

// Whether a save of this process's is handing the caller's lock over from the file it replaced to
// the new one at path. ReplaceFileW takes no replacement that is open, so the new file can be
// locked only once it stands; a process that locks it in between lets go again when it sees this.
// The saver holds a lock on the marker file .NAME.halvet-handover beside the file meanwhile, and
// the system removes the marker when the saver closes it or dies.
bool HandoverUnderway(const std::wstring& path);

// How long, at the least, a path that names nothing is looked at again while a replacement is
// underway: a busy machine may hold the replacing process up between its two renames.
inline constexpr std::chrono::milliseconds kReplacementGrace{2000};

// A file opened at a path and locked, or a device or a pipe only opened.
struct LockedFile : LockMarks {
    Handle file;
    bool disk = false;
};

// Opens the file at path (a system path) for access, sharing it with everyone, and locks it,
// waiting for other processes' locks until the time runs out; once the lock is granted, checks
// that the path still names the same file, and otherwise locks the one it names now. A lock that
// this process already holds on the file is dealt with as held says; where it would make the
// process wait for itself, the outcome is kFailed with ERROR_POSSIBLE_DEADLOCK. Devices and pipes
// are opened, not locked.
LockOutcome OpenLocked(const std::wstring& path, DWORD access, LockKind kind, HeldLocks held,
                       std::chrono::milliseconds wait, LockedFile& locked);

// A held lock: LockFileEx through the open handle, which goes with the handle's closing.
struct HandleLock final : HeldFileLock {
    void TakeFileOf(HeldFileLock& newer) noexcept override {
        file.Swap(static_cast<HandleLock&>(newer).file);
    }
    void RemoveIfUnused() const override;

    Handle file;
    std::wstring place;  // the system path the file was locked at
};

}  // namespace halvet::detail
