// What a save would meet before it writes its first byte, found without writing anything: the
// steps of Replace (replace.cpp) up to the new file, each asked of the system instead of done.

#include <windows.h>

#include <string>

#include "file/win32/platform.hpp"

namespace halvet::detail {

namespace {

// The folder a missing file would be made in: it must be there, and be a folder.
bool FolderIsThere(const std::wstring& target) {
    const std::size_t cut = target.find_last_of(L"\\/");
    if (cut == std::wstring::npos) {
        return true;
    }
    const DWORD attributes = ::GetFileAttributesW(target.substr(0, cut + 1).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return Fail(::GetLastError() == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND
                                                             : ::GetLastError());
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || Fail(ERROR_PATH_NOT_FOUND);
}

bool Check(const std::string& path) {
    std::wstring target;
    if (path.empty() || path.back() == '/' || path.back() == '\\') {
        return Fail(ERROR_INVALID_NAME);
    }
    if (!SystemPath(path, target)) {
        return false;
    }
    switch (ResolveLinks(target)) {
        case Found::kFailed:
            return false;
        case Found::kNothing:
            return FolderIsThere(target);
        case Found::kFile:
            break;
    }
    LockedFile locked;
    switch (OpenLocked(target, GENERIC_READ, LockKind::kExclusive, HeldLocks::kCover,
                       kDefaultLockWait, locked)) {
        case LockOutcome::kLocked:
            break;
        case LockOutcome::kMissing:
            return FolderIsThere(target);
        case LockOutcome::kBusy:
        case LockOutcome::kUnsafeLink:
        case LockOutcome::kFailed:
            return false;
    }
    if (::GetFileType(locked.file.Get()) != FILE_TYPE_DISK) {
        return Fail(ERROR_NOT_SUPPORTED);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(locked.file.Get(), &info) == 0) {
        return false;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return Fail(ERROR_ACCESS_DENIED);
    }
    // Opened to write, which changes nothing: a file the caller may not write refuses it.
    const Handle writable(OpenFile(target, GENERIC_WRITE, kShareAll, OPEN_EXISTING, 0));
    return writable.IsOpen();
}

}  // namespace

bool CheckReplaceFileContent(const std::string& path, std::uint64_t /*size*/,
                             Halvet::Error& failure) {
    failure = {};
    return Check(path) || Failed(failure);
}

}  // namespace halvet::detail
