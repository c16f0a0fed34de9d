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

class DescriptorSource final : public FileSource {
public:
    explicit DescriptorSource(int fd) : fd_(fd) {}

    bool CurrentSize(std::uint64_t& size) override {
        struct stat info {};
        if (::fstat(fd_, &info) != 0) {
            return false;
        }
        size = static_cast<std::uint64_t>(info.st_size);
        return true;
    }

    std::ptrdiff_t ReadSome(char* data, std::size_t size) override {
        for (;;) {
            const ssize_t got = ::read(fd_, data, size);
            if (got >= 0 || errno != EINTR) {
                return got;
            }
        }
    }

private:
    int fd_;
};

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

    DescriptorSource source(file.Get());
    return ReadOpenFile(source, S_ISREG(info.st_mode) && info.st_size > 0,
                        static_cast<std::uint64_t>(info.st_size), bytes);
}

}  // namespace halvet::detail
