#pragma once

// Work on a large file split into parts, each on a thread of its own: the few steps of a read whose
// cost grows with the file (its bytes copied or read, its lines cut) run on as many processors as
// this process may use. The work stays done when threads cannot be had: a part whose thread does
// not start runs on the calling thread.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "part_sizes.hpp"

namespace halvet::detail {

// How many processors this process may run on (its affinity where the system has one), at least 1.
std::size_t UsableProcessors();

// How many parts work on so many bytes splits into: one a thread of threads (0: one a processor),
// at most kMostParts, and none under minPart bytes; 1 for less than two parts' worth.
inline std::size_t PartsFor(std::size_t bytes, std::size_t minPart, std::size_t threads) {
    if (minPart != 0 && bytes / minPart < 2) {
        return 1;  // small work never asks the system how many processors there are
    }
    static const std::size_t processors = UsableProcessors();
    const std::size_t most = std::min(threads == 0 ? processors : threads, kMostParts);
    return std::clamp<std::size_t>(minPart == 0 ? most : bytes / minPart, 1, most);
}

// How many threads RunParts and RunTogether have started in this process: tests count them.
inline std::atomic<std::size_t>& PartThreadsStarted() {
    static std::atomic<std::size_t> started{0};
    return started;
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
            PartThreadsStarted().fetch_add(1, std::memory_order_relaxed);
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

// The threads of RunTogether meet here between the phases of their work: each phase ends when
// every thread still in the team has arrived, and the last to arrive runs between() first.
// A mutex and a condition variable rather than std::barrier or std::atomic::wait, whose waits the
// MinGW builds of libstdc++ can miss a wake-up in: a load meets here twice or three times, so the
// lock costs nothing that counts.
template <class Between>
class PhaseBarrier {
public:
    PhaseBarrier(std::size_t count, Between& between)
        : expected_(count), waiting_(count), between_(between) {}

    // Arrives, and returns when the phase has ended.
    void ArriveAndWait() {
        std::unique_lock<std::mutex> lock(mutex_);
        const std::size_t phase = phase_;
        if (Arrive()) {
            return;
        }
        ended_.wait(lock, [&] { return phase_ != phase; });
    }

    // Arrives for a thread that leaves the team: later phases wait for one thread fewer.
    void ArriveAndDrop() {
        const std::lock_guard<std::mutex> lock(mutex_);
        --expected_;
        Arrive();
    }

private:
    // Under the lock: true when this arrival ended the phase.
    bool Arrive() {
        if (--waiting_ > 0) {
            return false;
        }
        between_();
        waiting_ = expected_;
        ++phase_;
        ended_.notify_all();
        return true;
    }

    std::mutex mutex_;
    std::condition_variable ended_;
    std::size_t expected_;
    std::size_t waiting_;
    std::size_t phase_ = 0;
    Between& between_;
};

// Calls work(i, count) for every i below count on count threads that all run at once, so that
// they may wait for each other (on a PhaseBarrier of count): part 0 on the calling thread. count
// is parts, or fewer when threads cannot be had (1: the caller alone). work must not throw.
template <class Work>
void RunTogether(std::size_t parts, const Work& work) {
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::condition_variable started;
    std::size_t count = 0;  // 0 until every thread that runs has started
    const auto countOnceStarted = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        started.wait(lock, [&] { return count != 0; });
        return count;
    };
    try {
        threads.reserve(parts > 0 ? parts - 1 : 0);
        for (std::size_t i = 1; i < parts; ++i) {
            threads.emplace_back([&work, &countOnceStarted, i] { work(i, countOnceStarted()); });
            PartThreadsStarted().fetch_add(1, std::memory_order_relaxed);
        }
    } catch (const std::exception&) {
        // No thread for the parts from here on: the work splits among those that started.
    }
    {
        const std::lock_guard<std::mutex> lock(mutex);
        count = threads.size() + 1;
    }
    started.notify_all();
    work(0, threads.size() + 1);
    for (std::thread& thread : threads) {
        thread.join();
    }
}

}  // namespace halvet::detail
