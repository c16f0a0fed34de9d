#pragma once

// Makes one allocation fail on purpose, in a test program built with failing_allocator.cpp, which
// replaces every plain form of operator new and delete.

#include <atomic>

namespace halvet::test {

// How many allocations still succeed before one fails; below 0, none fails.
inline std::atomic<long> allocationsBeforeFailure{-1};
inline std::atomic<int> failedAllocations{0};

// Makes the allocation after the next `succeeding` ones fail, once.
inline void FailAllocationAfter(long succeeding) { allocationsBeforeFailure = succeeding; }
inline void StopFailingAllocations() { allocationsBeforeFailure = -1; }

}  // namespace halvet::test
