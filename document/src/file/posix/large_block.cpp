// Blocks for the file's bytes and the line list. On Linux a large block is mapped on its own and
// asked for huge pages: its first touch then costs one page fault per 2 MiB instead of one per
// 4 KiB, which on a file of 100 MiB is most of the time the kernel spends on its memory.

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>

#include "halvet/detail/line_store.hpp"

namespace halvet::detail {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20U;
// Smaller blocks come from the allocator, which reuses freed memory better than fresh mappings.
constexpr std::size_t kMappedFrom = 2 * kHugePage;

std::size_t MappedSize(std::size_t size) { return (size + kHugePage - 1) & ~(kHugePage - 1); }

}  // namespace

void* AllocateBlock(std::size_t size) {
    if (size < kMappedFrom) {
        return ::operator new(size);
    }
    const std::size_t mapped = MappedSize(size);
    if (mapped < size) {
        throw std::bad_alloc();
    }
    // Mapped one huge page larger, then cut to a huge page's alignment at both ends.
    void* const raw = ::mmap(nullptr, mapped + kHugePage, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) {
        throw std::bad_alloc();
    }
    char* const base = static_cast<char*>(raw);
    const std::size_t lead =
        (kHugePage - (reinterpret_cast<std::uintptr_t>(raw) % kHugePage)) % kHugePage;
    char* const block = base + lead;
    if (lead > 0) {
        ::munmap(base, lead);
    }
    if (lead < kHugePage) {
        ::munmap(block + mapped, kHugePage - lead);
    }
    ::madvise(block, mapped, MADV_HUGEPAGE);  // only advice: without it the block still works
    return block;
}

void FreeBlock(void* block, std::size_t size) noexcept {
    if (block == nullptr) {
        return;
    }
    if (size < kMappedFrom) {
        ::operator delete(block);
        return;
    }
    ::munmap(block, MappedSize(size));
}

void ReleaseBlockFront(void* block, std::size_t size, std::size_t bytes) noexcept {
    // The whole pages inside the block, whether mapped on its own or from the allocator: the
    // allocator keeps its own records outside the bytes it gave out.
    constexpr std::size_t kPage = std::size_t{4} << 10U;
    if (block == nullptr || size < 16 * kPage) {
        return;
    }
    char* const base = static_cast<char*>(block);
    const std::size_t lead = (kPage - reinterpret_cast<std::uintptr_t>(base) % kPage) % kPage;
    char* const end = base + std::min(bytes, size);
    char* const first = base + lead;
    const std::size_t pages = end > first ? (static_cast<std::size_t>(end - first) / kPage) : 0;
    if (pages > 0) {
        ::madvise(first, pages * kPage, MADV_DONTNEED);
    }
}

}  // namespace halvet::detail
