// Blocks for the file's bytes and the line list, from the allocator: Windows gives large pages
// only to a process with the right to lock memory, which a settings file is no reason to ask for.

#include <new>

#include "halvet/detail/line_store.hpp"

namespace halvet::detail {

void* AllocateBlock(std::size_t size) { return ::operator new(size); }

void FreeBlock(void* block, std::size_t /*size*/) noexcept { ::operator delete(block); }

void ReleaseBlockFront(void* /*block*/, std::size_t /*size*/, std::size_t /*bytes*/) noexcept {}

}  // namespace halvet::detail
