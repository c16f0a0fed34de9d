// The processors this process may run on: those of its affinity mask within its processor group.

#include <windows.h>

#include <bit>
#include <cstdint>
#include <thread>

#include "parts.hpp"

namespace halvet::detail {

std::size_t UsableProcessors() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) != 0 && process != 0) {
        return static_cast<std::size_t>(std::popcount(static_cast<std::uint64_t>(process)));
    }
    const unsigned all = std::thread::hardware_concurrency();
    return all > 0 ? all : 1;
}

}  // namespace halvet::detail
