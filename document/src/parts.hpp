#pragma once

// Work on a large file split into parts, each on a thread of its own: the few steps of a read whose
// cost grows with the file (its bytes copied or read, its lines cut) run on as many processors as
// this process may use. The work stays done when threads cannot be had: a part whose thread does
// not start runs on the calling thread.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace halvet::detail {

// How many processors this process may run on (its affinity where the system has one), at least 1.
std::size_t UsableProcessors();

// How many parts work on so many bytes splits into: one a processor, at most kMaxParts, and none
// under minPart bytes; 1 for less than two parts' worth.
inline std::size_t PartsFor(std::size_t bytes, std::size_t minPart) {
    constexpr std::size_t kMaxParts = 16;
    static const std::size_t processors = UsableProcessors();
    const std::size_t most = std::min(processors, kMaxParts);
    return std::clamp<std::size_t>(minPart == 0 ? most : bytes / minPart, 1, most);
}

// Calls work(i) for every i below parts and returns when all calls have returned: part 0 on the
// calling thread, each other on a thread of its own. work must not throw; the parts share nothing
// that work does not guard.
template <class Work>
void RunParts(std::size_t parts, const Work& work) {
    std::vector<std::thread> threads;
    std::size_t started = 1;
    try {
        threads.reserve(parts > 0 ? parts - 1 : 0);
        for (; started < parts; ++started) {
            threads.emplace_back([&work, started] { work(started); });
        }
    } catch (const std::exception&) {
        // No thread for the parts from started on (the system's limit, or memory): they run here.
    }
    work(0);
    for (std::size_t i = started; i < parts; ++i) {
        work(i);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

// Calls work(i, count) for every i below count on count threads that all run at once, so that
// they may wait for each other (on a barrier of count): part 0 on the calling thread. count is
// parts, or fewer when threads cannot be had (1: the caller alone). work must not throw.
template <class Work>
void RunTogether(std::size_t parts, const Work& work) {
    std::vector<std::thread> threads;
    std::atomic<std::size_t> count{0};  // 0 until every thread that runs has started
    try {
        threads.reserve(parts > 0 ? parts - 1 : 0);
        for (std::size_t i = 1; i < parts; ++i) {
            threads.emplace_back([&work, &count, i] {
                count.wait(0);
                work(i, count.load());
            });
        }
    } catch (const std::exception&) {
        // No thread for the parts from here on: the work splits among those that started.
    }
    count.store(threads.size() + 1);
    count.notify_all();
    work(0, threads.size() + 1);
    for (std::thread& thread : threads) {
        thread.join();
    }
}

}  // namespace halvet::detail
