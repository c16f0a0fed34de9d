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

using halvet::detail::NameSlot;
using halvet::detail::NameTable;

}  // namespace

void Halvet::FitIndex() const {
    halvet::detail::NameIndex& index = index_;
    if (index.ignoreCase == IgnoreCase_ &&
        index.grammar == static_cast<std::uint8_t>(modelGrammar_)) {
        return;
    }
    // Names hash and compare otherwise now: nothing of it holds.
    index.sections.Clear();
    index.keys = {};
    for (const SectionEntry& section : Sections) {
        section.IndexOwner = 0;
    }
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
    const std::uint64_t hash = SectionHash(name, true);
    const auto at = static_cast<std::size_t>(sectionNo);
    index.nextNamesake[at] = -1;
    bool inserted = false;
    NameSlot& slot = index.sections.FindOrInsert(
        hash, sectionNo, sectionNo,
        [&](const NameSlot& candidate) {
            return SectionNamesEqual(NameOf(Sections[static_cast<std::size_t>(candidate.first)]),
                                     name, true);
        },
        inserted);
    if (inserted) {
        index.previousNamesake[at] = -1;
        return;
    }
    index.nextNamesake[static_cast<std::size_t>(slot.last)] = sectionNo;
    index.previousNamesake[at] = slot.last;
    slot.last = sectionNo;
}

std::int32_t Halvet::IndexedSect(std::string_view SectionName, bool last) const {
    const NameSlot* const slot =
        index_.sections.Find(SectionHash(SectionName), [&](const NameSlot& candidate) {
            return SectionNamesEqual(NameOf(Sections[static_cast<std::size_t>(candidate.first)]),
                                     SectionName);
        });
    return slot == nullptr ? -1 : last ? slot->last : slot->first;
}

halvet::detail::NameTable* Halvet::KeyTableOf(const SectionEntry& section) const {
    const std::uint32_t owner = section.IndexOwner;
    if (owner == 0 || owner >= index_.keys.size() || index_.keys[owner].Empty()) {
        return nullptr;
    }
    return &index_.keys[owner];
}

void Halvet::KeysChanged(const SectionEntry& section) const {
    if (section.IndexOwner != 0 && section.IndexOwner < index_.keys.size()) {
        index_.keys[section.IndexOwner].Clear();
    }
}

bool Halvet::KeysIndexed(const SectionEntry& section) const {
    FitIndex();
    if (KeyTableOf(section) != nullptr) {
        return true;
    }
    if (section.KeyLineCount < halvet::detail::IndexFrom().keys) {
        return false;
    }
    halvet::detail::NameIndex& index = index_;
    const auto count = static_cast<std::size_t>(section.KeyLineCount);
    try {
        if (section.IndexOwner == 0 || section.IndexOwner >= index.keys.size()) {
            // The numbers of deleted sections are not given again: past twice the sections
            // there are, every section is numbered afresh as lookups reach it.
            if (index.keys.size() > 2 * static_cast<std::size_t>(SectCount_) + 16 ||
                index.keys.size() == UINT32_MAX) {
                index.keys = {};
                for (const SectionEntry& each : Sections) {
                    each.IndexOwner = 0;
                }
            }
            if (index.keys.empty()) {
                index.keys.emplace_back();  // 0 stands for none
            }
            index.keys.emplace_back();
            section.IndexOwner = static_cast<std::uint32_t>(index.keys.size() - 1);
        }
        // Room for half as many again, so that keys added one at a time go in at once.
        index.keys[section.IndexOwner].Reset(count + count / 2);
    } catch (const std::bad_alloc&) {
        return false;  // walked, as without the index
    }
    NameTable& table = index.keys[section.IndexOwner];
    VisitKeys(section, [&](std::int32_t k, LineRef line) {
        IndexKey(table, section, k, KeyHash(KeyOf(line)));
        return false;
    });
    return true;
}

// Key line key of an indexed section, of the name whose KeyHash is hash, after every key line
// before it; the table has room.
void Halvet::IndexKey(NameTable& table, const SectionEntry& section, std::int32_t key,
                      std::uint64_t hash) const {
    bool inserted = false;
    NameSlot& slot = table.FindOrInsert(
        hash, key, key,
        [&](const NameSlot& candidate) {
            return KeyNamesEqual(KeyOf(KeyOfSection(section, candidate.first)),
                                 KeyOf(KeyOfSection(section, key)));
        },
        inserted);
    if (!inserted) {
        slot.last = key;
    }
}

// The section's last key line is new.
void Halvet::IndexAddedKey(std::int32_t sectionNo) {
    const SectionEntry& section = Sections[static_cast<std::size_t>(sectionNo)];
    NameTable* const table = KeyTableOf(section);
    if (table == nullptr) {
        return;
    }
    if (index_.ignoreCase != IgnoreCase_ ||
        index_.grammar != static_cast<std::uint8_t>(modelGrammar_)) {
        KeysChanged(section);  // indexed again when a lookup needs it
        return;
    }
    if (!table->Fits(1)) {
        try {
            table->Grow();
        } catch (const std::bad_alloc&) {
            KeysChanged(section);
            return;
        }
    }
    const std::int32_t key = section.KeyLineCount - 1;
    IndexKey(*table, section, key, KeyHash(KeyOf(KeyOfSection(section, key))));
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
