// Replaces every plain form of operator new and delete, so that failing_allocator.hpp can make one
// allocation fail. All memory goes through malloc and free, so that the sanitizers see matching
// pairs.

#include "failing_allocator.hpp"

#include <cstdlib>
#include <new>

namespace {

void* Allocate(std::size_t size) {
    auto& before = halvet::test::allocationsBeforeFailure;
    long left = before.load();
    while (left >= 0 && !before.compare_exchange_weak(left, left - 1)) {
    }
    if (left == 0) {
        ++halvet::test::failedAllocations;
        throw std::bad_alloc();
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t& /*unused*/) noexcept {
    try {
        return Allocate(size);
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
