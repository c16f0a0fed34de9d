/*
 * Makes a backup by copying the file into a temporary file in the backup's folder and then moving
 * that file onto the backup's name, so an old backup keeps its content until the new copy is
 * complete and flushed. BackUp returns an empty string on success, or else a message that Reason
 * builds from the thread's last Windows error. That error is shared state: it has to be read or
 * saved before another system call overwrites it.
 */
#include <windows.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "backup.hpp"
#include "system.hpp"

namespace halvet::cli {

namespace {

std::wstring Widen(const std::string& text) {
    if (text.empty() || text.size() > INT_MAX) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    // Invalid UTF-8 gives 0 here, so the result is an empty name, as for empty or oversized text,
    // and not a name with replaced characters.
    const int length =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length);
    return wide;
}

// A handle closed when it goes out of scope.
class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&&) = delete;
    Handle& operator=(Handle&&) = delete;
    ~Handle() { Close(); }
    [[nodiscard]] HANDLE Get() const { return handle_; }
    [[nodiscard]] bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    void Reset(HANDLE handle) {
        Close();
        handle_ = handle;
    }
    void Close() {
        // INVALID_HANDLE_VALUE is the empty state, so an explicit Close followed by the destructor
        // closes the handle once.
        if (Valid()) {
            ::CloseHandle(handle_);
            handle_ = INVALID_HANDLE_VALUE;
        }
    }

private:
    HANDLE handle_;
};

std::string Reason(const std::string& doing) {
    return doing + ": " + SystemErrorText(static_cast<int>(::GetLastError()));
}

bool CopyAll(HANDLE from, HANDLE to) {
    std::vector<char> buffer(std::size_t{1} << 16U);
    for (;;) {
        DWORD got = 0;
        if (::ReadFile(from, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) ==
            0) {
            return false;
        }
        // A successful read of 0 bytes is the end of the file: 100000 bytes come as 65536, then
        // 34464, then 0.
        if (got == 0) {
            return true;
        }
        DWORD put = 0;
        if (::WriteFile(to, buffer.data(), got, &put, nullptr) == 0 || put != got) {
            return false;
        }
    }
}

// A bare name gives "."; "\app.ini" gives "", which the backslash added in BackUp turns into the
// root again.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

// The copy is a new file of the folder's own permissions (Windows gives a new file the folder's
// inherited ones), flushed, then moved over the old backup, a link there included, write-through.
std::string BackUp(const std::string& path, const std::string& suffix) {
    const std::wstring target = Widen(path + suffix);
    const Handle old(::CreateFileW(Widen(path).c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!old.Valid()) {
        return Reason("cannot read it");
    }
    std::random_device random;
    std::wstring temporary;
    Handle copy(INVALID_HANDLE_VALUE);
    for (int attempt = 0; attempt < 100 && !copy.Valid(); ++attempt) {
        temporary = Widen(FolderOf(path + suffix) + "\\.halvet-backup-" + std::to_string(random()));
        copy.Reset(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
        // Only a name already taken is worth another random number. Reset closes nothing while
        // copy is empty, so the error is still CreateFileW's.
        if (!copy.Valid() && ::GetLastError() != ERROR_FILE_EXISTS) {
            return Reason("cannot make a file in its folder");
        }
    }
    if (!copy.Valid()) {
        return Reason("cannot make a file in its folder");
    }
    const auto fail = [&](const std::string& doing) {
        // Closing and deleting can change the last error, so it is kept for Reason. The copy is
        // opened without sharing and must be closed before it can be deleted.
        const DWORD error = ::GetLastError();
        copy.Close();
        ::DeleteFileW(temporary.c_str());
        ::SetLastError(error);
        return Reason(doing);
    };
    if (!CopyAll(old.Get(), copy.Get())) {
        return fail("cannot copy it");
    }
    if (::FlushFileBuffers(copy.Get()) == 0) {
        return fail("cannot flush the copy");
    }
    // The unshared handle would bar the move. If the move fails, fail finds copy already empty and
    // goes on to delete the file.
    copy.Close();
    if (::MoveFileExW(temporary.c_str(), target.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        return fail("cannot name the copy " + path + suffix);
    }
    return {};
}

}  // namespace halvet::cli
