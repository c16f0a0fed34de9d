#pragma once

// What the floors share: the durable replacement of a file, with the calls Halvet's Save makes on
// Linux and nothing else, and the process's CPU time for the floors that time themselves.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <string>

namespace halvet::bench {

// Writes data to fd in blocks of 1 MiB.
inline bool WriteInBlocks(int fd, const char* data, std::size_t size) {
    constexpr std::size_t kBlock = std::size_t{1} << 20U;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = ::write(fd, data + done, std::min(kBlock, size - done));
        if (put <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// The durable replacement of target by data, in the order a crash-safe save needs: an unnamed file
// (O_TMPFILE) in target's folder, its whole size reserved (fallocate with FALLOC_FL_KEEP_SIZE),
// written in blocks of 1 MiB, fsync, linkat to a temporary name, renameat over target, fsync of
// the folder.
inline bool Replace(const std::string& target, const char* data, std::size_t size) {
    const std::size_t slash = target.rfind('/');
    const std::string folderPath = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    const int folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return false;
    }
    const int out = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (out < 0 || ::fallocate(out, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0 ||
        !WriteInBlocks(out, data, size) || ::fsync(out) != 0) {
        return false;
    }
    const std::string temporary = "." + name + ".floor-" + std::to_string(::getpid());
    const std::string byDescriptor = "/proc/self/fd/" + std::to_string(out);
    if (::linkat(AT_FDCWD, byDescriptor.c_str(), folder, temporary.c_str(), AT_SYMLINK_FOLLOW) !=
            0 ||
        ::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
        return false;
    }
    return ::close(out) == 0 && ::fsync(folder) == 0 && ::close(folder) == 0;
}

// User and system time of the whole process, every thread's, in seconds.
inline double CpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace halvet::bench
