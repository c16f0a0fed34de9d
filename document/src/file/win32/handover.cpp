// What a save underway shows the other lockers of the file: its new file beside the target
// while ReplaceFileW moves the two, and the marker of a lock that it hands over to the new file.

#include <windows.h>

#include <string>

#include "file/win32/platform.hpp"

namespace halvet::detail {

namespace {

std::wstring FolderOf(const std::wstring& path) {
    const std::size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::wstring(L".") : path.substr(0, separator);
}

std::wstring NameOf(const std::wstring& path) {
    const std::size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

std::wstring HandoverMarker(const std::wstring& path) {
    return TemporaryPrefix(path).append(L"handover");
}

}  // namespace

std::wstring TemporaryPrefix(const std::wstring& target) {
    constexpr std::size_t kKeptOfName = 200;  // keeps the whole name under 255 characters
    std::wstring prefix = FolderOf(target);
    prefix.append(L"\\.").append(NameOf(target), 0, kKeptOfName).append(L".halvet-");
    return prefix;
}

Handle StartHandover(const std::wstring& path) {
    Handle marker(OpenFile(HandoverMarker(path), GENERIC_READ | GENERIC_WRITE | DELETE, kShareAll,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE));
    if (marker.IsOpen() && !LockNewFile(marker.Get())) {
        marker.Close();
    }
    return marker;
}

bool HandoverUnderway(const std::wstring& path) {
    const KeepLastError keep;
    const Handle marker(OpenFile(HandoverMarker(path), GENERIC_READ, kShareAll, OPEN_EXISTING, 0));
    if (!marker.IsOpen()) {
        return false;
    }
    OVERLAPPED at{};
    at.OffsetHigh = 0x7FFFFFFF;  // where LockNewFile locks
    if (::LockFileEx(marker.Get(), LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) == 0) {
        return true;  // its saver holds it
    }
    ::UnlockFileEx(marker.Get(), 0, 1, 0, &at);
    return false;  // left by a saver that died, where the system did not remove it
}

bool ReplacementUnderway(const std::wstring& path) {
    const KeepLastError keep;
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileExW((TemporaryPrefix(path) + L"*").c_str(), FindExInfoBasic,
                                       &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    ::FindClose(search);
    return true;
}

}  // namespace halvet::detail
