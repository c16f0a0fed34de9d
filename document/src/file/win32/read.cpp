// Whole-file reads on Win32, under a shared lock: devices and pipes are refused, files read
// through the handle that holds the lock.

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <string>

#include "file/win32/platform.hpp"

namespace halvet::detail {

namespace {

class HandleSource final : public FileSource {
public:
    explicit HandleSource(HANDLE file) : file_(file) {}

    bool CurrentSize(std::uint64_t& size) override {
        LARGE_INTEGER now{};
        if (::GetFileSizeEx(file_, &now) == 0) {
            return false;
        }
        size = static_cast<std::uint64_t>(now.QuadPart);
        return true;
    }

    std::ptrdiff_t ReadSome(char* data, std::size_t size) override {
        constexpr std::size_t kMaxRead = std::size_t{1} << 30U;  // ReadFile counts in a DWORD
        DWORD got = 0;
        if (::ReadFile(file_, data, static_cast<DWORD>(std::min(size, kMaxRead)), &got, nullptr) ==
            0) {
            return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;  // the end of a pipe
        }
        return got;
    }

private:
    HANDLE file_;
};

}  // namespace

bool ReadFileAt(const std::string& path, FileBytes& bytes, FileStamp& read, Halvet::Error& failure,
                std::size_t threads) {
    std::wstring name;
    if (!SystemPath(path, name)) {
        return false;
    }
    // Under a shared lock, this process's own if it holds one. Others may go on writing and
    // replacing the file meanwhile, as on POSIX.
    LockedFile locked;
    if (!LockedToGoOn(OpenLocked(name, GENERIC_READ, LockKind::kShared, HeldLocks::kCover,
                                 kDefaultLockWait, locked),
                      failure)) {
        return false;
    }
    if (!locked.disk) {
        return Fail(ERROR_NOT_SUPPORTED);  // a device or a pipe, which may keep a read waiting
    }
    std::uint64_t size = 0;
    HandleSource source(locked.file.Get());
    const bool sized = source.CurrentSize(size) && size > 0;
    return ReadLockedFile(source, sized, size, locked.id, bytes, read, failure, threads);
}

}  // namespace halvet::detail
