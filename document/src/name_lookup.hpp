#pragma once

#include <cstdint>

namespace halvet::detail {

// From how many sections a document's sections are indexed by name, and from how many key lines a
// section's keys: below, a walk of them is quicker than the hashing, and a lookup allocates
// nothing. The sections are indexed only after so many lookups walked them, each about a fifth of
// the index's cost: a single lookup in a large file, as the tool makes, costs what it did, and
// many cost at most a few walks more. Tests set them to 0 to run every lookup through the index.
struct IndexThresholds {
    std::int32_t sections = 8;
    std::int32_t keys = 8;
    std::int32_t walks = 2;
};
IndexThresholds& IndexFrom();

}  // namespace halvet::detail
