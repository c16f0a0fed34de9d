// Paths on Win32: UTF-8 turned into long UTF-16 paths in the system's form, and the links at the
// end of a path followed to the file that a save replaces.

#include <windows.h>

#include <climits>
#include <string>
#include <utility>

#include "file/win32/platform.hpp"

namespace halvet::detail {

// Converts in two calls, one to measure and one to fill. The explicit size keeps the terminator
// out of both counts; wide has its own. On false the reason is in GetLastError.
bool Widen(const std::string& text, std::wstring& wide) {
    if (text.empty() || text.find('\0') != std::string::npos || text.size() > INT_MAX) {
        return Fail(ERROR_INVALID_NAME);
    }
    const int size = static_cast<int>(text.size());
    const int length =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (length <= 0) {
        return false;  // ERROR_NO_UNICODE_TRANSLATION
    }
    wide.assign(static_cast<std::size_t>(length), L'\0');
    return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(),
                                 length) == length;
}

bool SystemPath(const std::string& path, std::wstring& full) {
    std::wstring wide;
    if (!Widen(path, wide)) {
        return false;
    }
    // Already in the system's form, so it goes on unchanged: Win32 does not resolve "/" or ".."
    // behind this prefix.
    if (wide.starts_with(LR"(\\?\)")) {
        full = std::move(wide);
        return true;
    }
    DWORD length = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    for (;;) {
        if (length == 0) {
            return false;
        }
        full.assign(length, L'\0');
        const DWORD got = ::GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
        // The result excludes the NUL on success but includes it when the buffer is too small. For
        // C:\a the first call gives 5 and this one 4; a result of 5 or more means another round.
        if (got < length) {
            full.resize(got);
            break;
        }
        length = got;  // the current folder changed meanwhile
    }
    if (full.starts_with(LR"(\\.\)") || full.starts_with(LR"(\\?\)")) {
        return true;  // a device
    }
    if (full.starts_with(LR"(\\)")) {
        // Dropping the two leading backslashes turns \\server\share into \\?\UNC\server\share.
        full = LR"(\\?\UNC\)" + full.substr(2);
    } else {
        full.insert(0, LR"(\\?\)");
    }
    return true;
}

Found ResolveLinks(std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        // Only a missing last name counts as nothing there; a missing folder gives
        // ERROR_PATH_NOT_FOUND and so fails.
        return error == ERROR_FILE_NOT_FOUND ? Found::kNothing : Found::kFailed;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return Found::kFile;
    }
    // Opened without FILE_FLAG_OPEN_REPARSE_POINT, so the system follows the whole chain of links,
    // and a dangling one fails here. Backup semantics let a folder open too.
    const Handle file(
        OpenFile(path, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
    if (!file.IsOpen()) {
        return Found::kFailed;
    }
    // Wine's GetFinalPathNameByHandleW fails on paths of more than MAX_PATH characters.
    std::wstring final(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFinalPathNameByHandleW(
            file.Get(), final.data(), static_cast<DWORD>(final.size()), VOLUME_NAME_DOS);
        if (length == 0) {
            return Found::kFailed;
        }
        // A path of 300 characters returns 301 at first, which becomes the new size; the next call
        // returns 300 and fits.
        const bool fits = length < final.size();
        final.resize(length);
        if (fits) {
            break;
        }
    }
    path = std::move(final);
    return Found::kFile;
}

}  // namespace halvet::detail
