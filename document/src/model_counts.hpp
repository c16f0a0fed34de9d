#pragma once

// The most lines, sections and key lines the model counts, each number and their total: what an
// int32 counts. A test build of the library lowers it, so that its tests reach it with small files.

#include <cstdint>
#include <limits>

namespace halvet::detail {

#ifdef HALVET_TEST_MAX_COUNT
inline constexpr std::int32_t kMaxCount = HALVET_TEST_MAX_COUNT;
#else
inline constexpr std::int32_t kMaxCount = std::numeric_limits<std::int32_t>::max();
#endif

}  // namespace halvet::detail
