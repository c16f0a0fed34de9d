#pragma once

// What the Win32 file layer's parts share: handles that close themselves, the error that survives
// clean-up, paths in the system's form, and waiting out other processes.

#include <windows.h>

#include <string>

namespace halvet::detail {

// Closes a handle on every way out of a function.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { Close(); }

    [[nodiscard]] HANDLE Get() const { return handle_; }
    [[nodiscard]] bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    void Reset(HANDLE handle) {
        Close();
        handle_ = handle;
    }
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

}  // namespace halvet::detail
