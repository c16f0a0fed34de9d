// Whole-file reads under a shared lock: one buffer sized from the file, filled by as few reads as
// the kernel allows. Allocation failures are left to the caller, which has changed nothing yet.
// Only regular files are read.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "file/posix/descriptor.hpp"
#include "file/posix/platform.hpp"

namespace halvet::detail {

namespace {

class DescriptorSource final : public FileSource, public OffsetReader {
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

    // At its own offset: the descriptor may share one with a lock's, which other reads moved.
    std::ptrdiff_t ReadSome(char* data, std::size_t size) override {
        const std::ptrdiff_t got = ReadAt(data, size, static_cast<std::uint64_t>(offset_));
        if (got > 0) {
            offset_ += got;
        }
        return got;
    }

    const OffsetReader* AtOffsets() const override { return this; }

    std::ptrdiff_t ReadAt(char* data, std::size_t size, std::uint64_t offset) const override {
        for (;;) {
            const ssize_t got = ::pread(fd_, data, size, static_cast<off_t>(offset));
            if (got >= 0 || errno != EINTR) {
                return got;
            }
        }
    }

private:
    int fd_;
    off_t offset_ = 0;
};

// ReadWholeFile, with failure set only where the system's error does not tell why.
bool ReadLocked(const std::string& path, FileBytes& bytes, FileStamp& read, Halvet::Error& failure,
                std::size_t threads) {
    LockedFile locked;
    // O_NONBLOCK: a pipe swapped in between looking and opening must not hang the read.
    static constexpr std::array kOpenFlags{O_RDONLY | O_NONBLOCK};
    switch (OpenLocked(path, kOpenFlags, LockKind::kShared, HeldLocks::kCover, kDefaultLockWait,
                       locked)) {
        case LockOutcome::kLocked:
            break;
        case LockOutcome::kMissing:
            errno = ENOENT;
            return false;
        case LockOutcome::kUnsafeLink:
            failure = {Halvet::Reason::UnsafeLink, errno};
            return false;
        case LockOutcome::kBusy:
        case LockOutcome::kFailed:
            return false;
    }
    const FileDescriptor& file = locked.file;
    if (file.Get() < 0) {
        // A pipe, a device or a socket: no settings file, and reading one may wait for ever.
        errno = S_ISDIR(locked.info.st_mode) ? EISDIR : ENXIO;
        return false;
    }
    const struct stat& info = locked.info;
    DescriptorSource source(file.Get());
    if (!ReadOpenFile(source, info.st_size > 0, static_cast<std::uint64_t>(info.st_size), bytes,
                      failure, threads)) {
        return false;
    }
    read = locked.id;
    return true;
}

}  // namespace

bool ReadWholeFile(const std::string& path, FileBytes& bytes, FileStamp& read,
                   Halvet::Error& failure, std::size_t threads) {
    failure = {};
    return ReadLocked(path, bytes, read, failure, threads) || Failed(failure);
}

}  // namespace halvet::detail
