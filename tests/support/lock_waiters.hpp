#pragma once

// What the kernel shows of the processes that wait for a file's lock (Linux's /proc/locks), so
// that a test acts once a waiter is seen waiting rather than after a sleep.

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace halvet::test {

// Whether some process waits in a blocking flock for the file at path.
inline bool FlockWaiterOn(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return false;
    }
    // Each waiter is a line "N: -> FLOCK ... PID MAJ:MIN:INODE 0 EOF", the numbers in hex.
    std::array<char, 64> file{};
    (void)std::snprintf(file.data(), file.size(), " %02x:%02x:%llu ", ::major(info.st_dev),
                        ::minor(info.st_dev), static_cast<unsigned long long>(info.st_ino));
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        if (line.find("-> FLOCK") != std::string::npos &&
            line.find(file.data()) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Looks until a process is seen waiting for the file's flock (true), until over() (false) or for
// at most limit (false).
inline bool SeenWaitingFor(const std::string& path, const std::function<bool()>& over,
                           std::chrono::milliseconds limit = std::chrono::milliseconds{20000}) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (FlockWaiterOn(path)) {
            return true;
        }
        if (over()) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds{500});
    }
    return false;
}

}  // namespace halvet::test
