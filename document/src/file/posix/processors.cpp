// The processors this process may run on: its affinity mask, which taskset, cgroups' cpusets and
// container runtimes narrow, rather than every processor of the machine.

#include <sched.h>

#include <thread>

#include "parts.hpp"

namespace halvet::detail {

std::size_t UsableProcessors() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) {
            return static_cast<std::size_t>(count);
        }
    }
#endif
    const unsigned all = std::thread::hardware_concurrency();
    return all > 0 ? all : 1;
}

}  // namespace halvet::detail
