// Whole-file reads under a shared lock: one buffer sized from the file, filled by as few reads as
// the kernel allows. Allocation failures are left to the caller, which has changed nothing yet.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "file_descriptor.hpp"
#include "file_io_posix.hpp"

namespace halvet::detail {

namespace {

// Where the line after the last CR or LF of data[from, to) starts, or lineStart when it holds none.
std::size_t AfterLastLineEnd(const char* data, std::size_t from, std::size_t to,
                             std::size_t lineStart) {
    for (std::size_t i = to; i > from; --i) {
        if (data[i - 1] == '\r' || data[i - 1] == '\n') {
            return i;
        }
    }
    return lineStart;
}

}  // namespace

bool ReadWholeFile(const std::string& path, FileBytes& bytes) {
    LockedFile locked;
    static constexpr std::array kOpenFlags{O_RDONLY};
    switch (OpenLocked(path, kOpenFlags, LockKind::kShared, HeldLocks::kCover, kDefaultLockWait,
                       locked)) {
        case LockOutcome::kLocked:
            break;
        case LockOutcome::kMissing:
            errno = ENOENT;
            return false;
        case LockOutcome::kBusy:
        case LockOutcome::kUnsafeLink:
        case LockOutcome::kFailed:
            return false;
    }
    FileDescriptor& file = locked.file;
    if (file.Get() < 0) {
        // No regular file, so not locked: a pipe or a device is read as it comes.
        file.Reset(::openat(locked.where.folder.Get(), locked.where.name.c_str(),
                            O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (file.Get() < 0) {
            return false;
        }
    }
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0) {
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        return false;
    }

    // A regular file is read as far as its size at opening, and once more as far as a fresh look
    // shows it grew meanwhile (the byte beyond the size tells): a file that is still being written
    // is not followed for gigabytes. A pipe, a device or a file that reports no size (as in /proc)
    // is read to its end, unless a line grows longer than the model can hold.
    const bool sized = S_ISREG(info.st_mode) && info.st_size > 0;
    bool mayGrow = sized;
    constexpr std::size_t kMinimumChunk = std::size_t{64} << 10U;
    bytes = FileBytes(sized ? static_cast<std::size_t>(info.st_size) + 1 : kMinimumChunk);
    std::size_t used = 0;
    std::size_t lineStart = 0;
    for (;;) {
        if (used == bytes.Capacity()) {
            std::size_t larger = bytes.Capacity() * 2;
            if (sized) {
                if (!mayGrow || ::fstat(file.Get(), &info) != 0 ||
                    static_cast<std::size_t>(info.st_size) < used) {
                    break;
                }
                mayGrow = false;
                larger = static_cast<std::size_t>(info.st_size) + 1;
            }
            bytes.SetSize(used);
            bytes.Grow(larger);
        }
        const ssize_t got = ::read(file.Get(), bytes.Data() + used, bytes.Capacity() - used);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (got == 0) {
            break;
        }
        lineStart =
            AfterLastLineEnd(bytes.Data(), used, used + static_cast<std::size_t>(got), lineStart);
        used += static_cast<std::size_t>(got);
        if (!sized && used - lineStart > LineStore::kMaxLineSize) {
            return false;
        }
    }
    bytes.SetSize(used);
    return true;
}

}  // namespace halvet::detail
