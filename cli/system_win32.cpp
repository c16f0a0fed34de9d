#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "system.hpp"

namespace halvet::cli {

namespace {

// The program's arguments arrive in UTF-8 (its manifest asks for the UTF-8 code page); the file
// calls take UTF-16.
std::wstring Widen(const std::string& text) {
    if (text.empty() || text.size() > INT_MAX) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int length =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (length <= 0) {
        return {};
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length);
    return wide;
}

std::string Narrow(std::wstring_view text) {
    if (text.empty() || text.size() > INT_MAX) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int length =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
    return narrow;
}

}  // namespace

PathStatus StatusOf(const std::string& path) {
    const std::wstring wide = Widen(path);
    if (wide.empty() || path.find('\0') != std::string::npos) {
        return {PathKind::Unknown, 0, ERROR_INVALID_NAME};
    }
    // Opening follows links, as stat does; backup semantics let a folder open too.
    HANDLE file = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return {missing ? PathKind::Missing : PathKind::Unknown, 0, static_cast<int>(error)};
    }
    PathStatus status{PathKind::Other, 0, 0};
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(file) == FILE_TYPE_DISK && ::GetFileInformationByHandle(file, &info) != 0) {
        if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            status.kind = PathKind::Folder;
        } else {
            status.kind = PathKind::RegularFile;
            status.size = (std::uint64_t{info.nFileSizeHigh} << 32U) | info.nFileSizeLow;
        }
    }
    ::CloseHandle(file);
    return status;
}

int ErrorOpeningToRead(const std::string& path) {
    const std::wstring wide = Widen(path);
    HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return static_cast<int>(::GetLastError());
    }
    ::CloseHandle(file);
    return 0;
}

int LastSystemError() { return static_cast<int>(::GetLastError()); }

void ClearSystemError() { ::SetLastError(ERROR_SUCCESS); }

std::string SystemErrorText(int error) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0 || text == nullptr) {
        return "error " + std::to_string(error);
    }
    std::wstring_view message(text, length);
    while (!message.empty() &&
           (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
        message.remove_suffix(1);
    }
    std::string narrow = Narrow(message);
    ::LocalFree(text);
    return narrow;
}

bool IsAccessDenied(int error) { return error == ERROR_ACCESS_DENIED; }

void PrepareStandardStreams() {
    // In text mode the C runtime would turn every "\n" of a value into "\r\n", and take a CR LF
    // or a Ctrl-Z of merge's input for something else.
    static_cast<void>(::_setmode(::_fileno(stdin), _O_BINARY));
    static_cast<void>(::_setmode(::_fileno(stdout), _O_BINARY));
    static_cast<void>(::_setmode(::_fileno(stderr), _O_BINARY));
    // A console shows UTF-8 only when told to, and is left as it was found.
    static const UINT before = ::GetConsoleOutputCP();
    if (before != 0 && before != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8) != 0) {
        static_cast<void>(std::atexit([] { ::SetConsoleOutputCP(before); }));
    }
}

}  // namespace halvet::cli
