#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace halvet::detail {

// The hash of a section or key name; with ignoreCase, of its ASCII letters in lower case, so that
// names that compare equal ignoring case hash alike.
inline std::uint64_t HashName(std::string_view name, bool ignoreCase) {
    constexpr std::uint64_t kOnes = 0x0101010101010101U;
    constexpr std::uint64_t kHighBits = 0x8080808080808080U;
    constexpr std::uint64_t kMultiplier = 0x9FB21C651E98DF25U;
    const auto lower = [&](std::uint64_t word) {
        // Each byte from 'A' to 'Z' (and no byte from 0x80 up) gains 0x20, eight at once.
        const std::uint64_t low = word & ~kHighBits;
        const std::uint64_t upper =
            ((low + (0x80U - 'A') * kOnes) ^ (low + (0x80U - 'Z' - 1U) * kOnes)) & ~word &
            kHighBits;
        return word | (upper >> 2U);
    };
    std::uint64_t hash = 0x9E3779B97F4A7C15U ^ name.size();
    const char* bytes = name.data();
    std::size_t left = name.size();
    while (left > 0) {
        std::uint64_t word = 0;
        const std::size_t take = left < 8 ? left : 8;
        std::memcpy(&word, bytes, take);
        bytes += take;
        left -= take;
        hash = (hash ^ (ignoreCase ? lower(word) : word)) * kMultiplier;
        hash ^= hash >> 32U;
    }
    hash ^= hash >> 33U;
    hash *= 0xFF51AFD7ED558CCDU;
    hash ^= hash >> 33U;
    return hash;
}

// The hash of a key name within the section indexed as owner.
inline std::uint64_t HashKey(std::uint64_t nameHash, std::uint32_t owner) {
    std::uint64_t hash = nameHash ^ (owner * 0xC2B2AE3D27D4EB4FU);
    hash ^= hash >> 29U;
    hash *= 0xBF58476D1CE4E5B9U;
    hash ^= hash >> 32U;
    return hash;
}

// One name of the index: the first and the last section of it, or the first and the last key line
// of it in the section indexed as owner.
struct NameSlot {
    std::uint32_t tag = 0;  // 0 for an empty slot
    std::uint32_t owner = 0;
    std::int32_t first = 0;
    std::int32_t last = 0;
};

// An open-addressing table of names by their hashes, probed linearly. It holds only hashes and
// numbers: the caller tells whether a slot whose hash matches is the name sought. Nothing is ever
// removed; a caller whose numbers went stale builds the table afresh.
class NameTable {
public:
    [[nodiscard]] std::size_t Used() const { return used_; }
    // Whether count more names fit without the probes growing long: at most 3/4 full.
    [[nodiscard]] bool Fits(std::size_t count) const {
        return used_ + count <= slots_.size() / 4 * 3;
    }
    // An empty table of room for at least count names. Throws std::bad_alloc.
    void Reset(std::size_t count) {
        std::size_t size = 16;
        while (size / 4 * 3 < count) {
            size *= 2;
        }
        std::vector<NameSlot> fresh(size);
        slots_.swap(fresh);
        used_ = 0;
    }
    void Clear() {
        slots_ = {};
        used_ = 0;
    }

    // The slot of this hash and owner for which same(slot) holds, or nullptr.
    template <class Same>
    NameSlot* Find(std::uint64_t hash, std::uint32_t owner, Same same) {
        if (slots_.empty()) {
            return nullptr;
        }
        const std::size_t mask = slots_.size() - 1;
        const std::uint32_t tag = TagOf(hash);
        for (std::size_t at = HomeOf(hash);; at = (at + 1) & mask) {
            NameSlot& slot = slots_[at];
            if (slot.tag == 0) {
                return nullptr;
            }
            if (slot.tag == tag && slot.owner == owner && same(slot)) {
                return &slot;
            }
        }
    }
    // A new name; the caller made sure that it Fits(1) and is not in the table.
    void Insert(std::uint64_t hash, std::uint32_t owner, std::int32_t first, std::int32_t last) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t at = HomeOf(hash);
        while (slots_[at].tag != 0) {
            at = (at + 1) & mask;
        }
        slots_[at] = {TagOf(hash), owner, first, last};
        ++used_;
    }

private:
    static std::uint32_t TagOf(std::uint64_t hash) { return static_cast<std::uint32_t>(hash) | 1U; }
    [[nodiscard]] std::size_t HomeOf(std::uint64_t hash) const {
        // The high bits, which the tag does not hold.
        return static_cast<std::size_t>(hash >> 32U) & (slots_.size() - 1);
    }

    std::vector<NameSlot> slots_;  // a power of two of them, or none
    std::size_t used_ = 0;
};

// The index of a document's names: its sections by name, with each section's namesakes before
// and after it, and the key names of the sections that lookups reached, by the number each such
// section was given when its keys were indexed (0 for one whose keys are not). It is built by the
// first lookup by name, so that a read pays nothing for it, and told of each edit.
struct NameIndex {
    NameTable sections;
    std::vector<std::int32_t> nextNamesake;      // of each section number; -1 for none
    std::vector<std::int32_t> previousNamesake;  // the same, towards the front
    NameTable keys;
    std::uint32_t nextOwner = 1;
    std::uint64_t walked = 0;    // the sections that lookups walked while they were not indexed
    bool sectionsBuilt = false;  // sections, nextNamesake and previousNamesake are true
    bool keysBuilt = false;      // keys and the sections' owner numbers are true
    // The comparison it was built for.
    bool ignoreCase = false;
    std::uint8_t grammar = 0;  // the Halvet::Grammar whose rules the names were indexed by
};

}  // namespace halvet::detail
