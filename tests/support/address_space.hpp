#pragma once

// A limit on a process's address space, so that a test can see what a program does when memory
// runs out without that much memory being taken.

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>

namespace halvet::test {

// Lets this process, and the programs it starts from now on, map at most extra bytes beyond what
// it has mapped now. Returns false when the limit cannot be set.
inline bool LimitAddressSpace(std::uint64_t extra) {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    if (!(statm >> pages)) {
        return false;
    }
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0) {
        return false;
    }
    limit.rlim_cur = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) + extra;
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

}  // namespace halvet::test
