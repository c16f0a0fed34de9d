#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "system.hpp"

namespace halvet::cli {

PathStatus StatusOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        const int error = errno;
        return {error == ENOENT ? PathKind::Missing : PathKind::Unknown, 0, error};
    }
    if (S_ISDIR(info.st_mode)) {
        return {PathKind::Folder, 0, 0};
    }
    if (!S_ISREG(info.st_mode)) {
        return {PathKind::Other, 0, 0};
    }
    return {PathKind::RegularFile, static_cast<std::uint64_t>(info.st_size), 0};
}

int ErrorOpeningToRead(const std::string& path) {
    // O_NONBLOCK: a FIFO swapped in meanwhile must not hang the tool.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    ::close(fd);
    return 0;
}

int LastSystemError() { return errno; }

void ClearSystemError() { errno = 0; }

std::string SystemErrorText(int error) { return std::strerror(error); }

bool IsAccessDenied(int error) { return error == EACCES; }

void PrepareStandardStreams() {}

}  // namespace halvet::cli
