#pragma once

// Replaces every plain form of operator new and delete, so that a test can make one allocation
// fail on purpose. Include it in one source file of a test program only. All memory goes through
// malloc and free, so that the sanitizers see matching pairs.

#include <atomic>
#include <cstdlib>
#include <new>

namespace halvet::test {

// How many allocations still succeed before one fails; below 0, none fails.
inline std::atomic<long> allocationsBeforeFailure{-1};
inline std::atomic<int> failedAllocations{0};

// Makes the allocation after the next `succeeding` ones fail, once.
inline void FailAllocationAfter(long succeeding) { allocationsBeforeFailure = succeeding; }
inline void StopFailingAllocations() { allocationsBeforeFailure = -1; }

inline void* Allocate(std::size_t size) {
    long left = allocationsBeforeFailure.load();
    while (left >= 0 && !allocationsBeforeFailure.compare_exchange_weak(left, left - 1)) {
    }
    if (left == 0) {
        ++failedAllocations;
        throw std::bad_alloc();
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

}  // namespace halvet::test

void* operator new(std::size_t size) { return halvet::test::Allocate(size); }
void* operator new[](std::size_t size) { return halvet::test::Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t& /*unused*/) noexcept {
    try {
        return halvet::test::Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t /*unused*/) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t /*unused*/) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t& /*unused*/) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t& /*unused*/) noexcept {
    std::free(memory);
}
