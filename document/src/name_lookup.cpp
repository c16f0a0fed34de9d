// The name index: sections by name and, for each section that a lookup reached, its keys by name,
// so that a lookup by name costs the hashing of its names and the reading of the line it finds,
// however many sections and keys the document holds. Nothing of it is built by a read: the sections
// are indexed by the first lookup by name, and the keys of a section by the first lookup in it,
// each in one walk of what it indexes. The edits keep it true; where one moves what the index
// numbers (a section deleted, a key line removed), the part it moved is indexed again when a lookup
// next needs it.

#include "name_lookup.hpp"

#include <new>

#include "halvet/halvet.hpp"

halvet::detail::IndexThresholds& halvet::detail::IndexFrom() {
    static IndexThresholds thresholds;
    return thresholds;
}

namespace {

using halvet::detail::HashKey;
using halvet::detail::NameSlot;

}  // namespace

void Halvet::FitIndex() const {
    halvet::detail::NameIndex& index = index_;
    if (index.ignoreCase == IgnoreCase_ &&
        index.grammar == static_cast<std::uint8_t>(modelGrammar_)) {
        return;
    }
    // Names hash and compare otherwise now: nothing of it holds.
    index.sections.Clear();
    index.keys.Clear();
    for (const SectionEntry& section : Sections) {
        section.IndexOwner = 0;
    }
    index.nextOwner = 1;
    index.sectionsBuilt = false;
    index.ignoreCase = IgnoreCase_;
    index.grammar = static_cast<std::uint8_t>(modelGrammar_);
}

bool Halvet::SectionsIndexed() const {
    FitIndex();
    halvet::detail::NameIndex& index = index_;
    if (index.sectionsBuilt) {
        return true;
    }
    const halvet::detail::IndexThresholds& from = halvet::detail::IndexFrom();
    if (SectCount_ < from.sections) {
        return false;
    }
    const auto count = static_cast<std::size_t>(SectCount_);
    if (index.walked < count * static_cast<std::size_t>(from.walks)) {
        index.walked += count;  // the caller walks them
        return false;
    }
    // Room for half as many again, so that adding sections one at a time indexes each at once.
    const std::size_t room = count + count / 2 + 16;
    try {
        index.sections.Reset(room);
        index.nextNamesake.assign(room, -1);
        index.previousNamesake.assign(room, -1);
    } catch (const std::bad_alloc&) {
        index.sections.Clear();
        index.nextNamesake = {};
        index.previousNamesake = {};
        return false;
    }
    for (std::int32_t i = 0; i < SectCount_; ++i) {
        IndexSection(i);
    }
    index.sectionsBuilt = true;
    return true;
}

// Section sectionNo, after every section before it; the table has room.
void Halvet::IndexSection(std::int32_t sectionNo) const {
    halvet::detail::NameIndex& index = index_;
    const std::string_view name = NameOf(Sections[static_cast<std::size_t>(sectionNo)]);
    const std::uint64_t hash = SectionHash(name);
    const auto at = static_cast<std::size_t>(sectionNo);
    index.nextNamesake[at] = -1;
    NameSlot* const slot = index.sections.Find(hash, 0, [&](const NameSlot& candidate) {
        return SectionNamesEqual(NameOf(Sections[static_cast<std::size_t>(candidate.first)]), name);
    });
    if (slot == nullptr) {
        index.previousNamesake[at] = -1;
        index.sections.Insert(hash, 0, sectionNo, sectionNo);
        return;
    }
    index.nextNamesake[static_cast<std::size_t>(slot->last)] = sectionNo;
    index.previousNamesake[at] = slot->last;
    slot->last = sectionNo;
}

std::int32_t Halvet::IndexedSect(std::string_view SectionName, bool last) const {
    const NameSlot* const slot =
        index_.sections.Find(SectionHash(SectionName), 0, [&](const NameSlot& candidate) {
            return SectionNamesEqual(NameOf(Sections[static_cast<std::size_t>(candidate.first)]),
                                     SectionName);
        });
    return slot == nullptr ? -1 : last ? slot->last : slot->first;
}

bool Halvet::KeysIndexed(const SectionEntry& section) const {
    FitIndex();
    if (section.IndexOwner != 0) {
        return true;
    }
    if (section.KeyLineCount < halvet::detail::IndexFrom().keys) {
        return false;
    }
    halvet::detail::NameIndex& index = index_;
    const auto count = static_cast<std::size_t>(section.KeyLineCount);
    if (!index.keys.Fits(count) || index.nextOwner == UINT32_MAX) {
        // Afresh, twice as large as what it holds of sections that are still indexed; the names
        // of sections indexed again since are dropped with it.
        std::size_t live = count;
        for (const SectionEntry& each : Sections) {
            if (each.IndexOwner != 0) {
                live += static_cast<std::size_t>(each.KeyLineCount);
            }
        }
        try {
            index.keys.Reset(2 * live);
        } catch (const std::bad_alloc&) {
            return false;  // the old table still serves the sections it indexed
        }
        for (const SectionEntry& each : Sections) {
            each.IndexOwner = 0;
        }
        index.nextOwner = 1;
    }
    section.IndexOwner = index.nextOwner++;
    VisitKeys(section, [&](std::int32_t k, LineRef line) {
        IndexKey(section, k, KeyOf(line));
        return false;
    });
    return true;
}

// Key line key of an indexed section, named name, after every key line before it; the table has
// room.
void Halvet::IndexKey(const SectionEntry& section, std::int32_t key, std::string_view name) const {
    halvet::detail::NameIndex& index = index_;
    const std::uint32_t owner = section.IndexOwner;
    const std::uint64_t hash = HashKey(KeyHash(name), owner);
    NameSlot* const slot = index.keys.Find(hash, owner, [&](const NameSlot& candidate) {
        return KeyNamesEqual(KeyOf(KeyOfSection(section, candidate.first)), name);
    });
    if (slot == nullptr) {
        index.keys.Insert(hash, owner, key, key);
    } else {
        slot->last = key;
    }
}

// The section's last key line is new.
void Halvet::IndexAddedKey(std::int32_t sectionNo) {
    const SectionEntry& section = Sections[static_cast<std::size_t>(sectionNo)];
    if (section.IndexOwner == 0) {
        return;
    }
    if (index_.ignoreCase != IgnoreCase_ ||
        index_.grammar != static_cast<std::uint8_t>(modelGrammar_) || !index_.keys.Fits(1)) {
        KeysChanged(section);  // indexed again, in a larger table, when a lookup needs it
        return;
    }
    const std::int32_t key = section.KeyLineCount - 1;
    IndexKey(section, key, KeyOf(KeyOfSection(section, key)));
}

// The last section is new.
void Halvet::IndexAddedSection() {
    halvet::detail::NameIndex& index = index_;
    if (!index.sectionsBuilt) {
        return;
    }
    const auto at = static_cast<std::size_t>(SectCount_ - 1);
    if (index.ignoreCase != IgnoreCase_ ||
        index.grammar != static_cast<std::uint8_t>(modelGrammar_) || !index.sections.Fits(1) ||
        at >= index.nextNamesake.size()) {
        SectionsMoved();  // indexed again, with more room, when a lookup needs it
        return;
    }
    IndexSection(SectCount_ - 1);
}
