// Whole-file reads: one buffer sized from the file, filled by as few reads as the kernel allows.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "file_descriptor.hpp"
#include "file_io.hpp"

namespace halvet::detail {

bool ReadWholeFile(const std::string& path, FileBytes& bytes) {
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) {
        return false;
    }
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0 || S_ISDIR(info.st_mode)) {
        return false;
    }

    // The size is only a hint: a pipe reports 0 and a file may grow while we read, so read to the
    // end. One byte more than the size lets the first read already see the end.
    constexpr std::size_t kMinimumChunk = std::size_t{64} << 10U;
    bytes =
        FileBytes(info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : kMinimumChunk);
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.Capacity()) {
            bytes.SetSize(used);
            bytes.Grow(bytes.Capacity() * 2);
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
        used += static_cast<std::size_t>(got);
    }
    bytes.SetSize(used);
    return true;
}

}  // namespace halvet::detail
