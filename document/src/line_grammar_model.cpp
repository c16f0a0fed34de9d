// The model read through its grammar: the names and values of its lines, how names compare, which
// of several namesakes is in effect, and how a new key line is composed.

#include "halvet/halvet.hpp"
#include "line_grammar_common.hpp"

namespace common = halvet::detail::common;

namespace {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool Halvet::NamesEqual(std::string_view a, std::string_view b) const {
    if (!IgnoreCase_) {
        return a == b;
    }
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

std::string_view Halvet::KeyOf(LineRef keyLine) const {
    const std::string_view text = Text(keyLine);
    return Common() ? common::KeyNameOf(text) : KeyNameOf(text);
}

std::string Halvet::ValueIn(LineRef keyLine) const {
    const std::string_view text = Text(keyLine);
    return Common() ? common::ValueOf(text) : std::string(ValueOf(text));
}

std::int32_t Halvet::FindSect(std::string_view SectionName) const {
    if (SectionsIndexed()) {
        return IndexedSect(SectionName, LastInEffect());
    }
    std::int32_t found = -1;
    for (std::int32_t i = 0; i < SectCount_; ++i) {
        if (NamesEqual(NameOf(Sections[static_cast<std::size_t>(i)]), SectionName)) {
            if (!LastInEffect()) {
                return i;
            }
            found = i;
        }
    }
    return found;
}

Halvet::KeyPlace Halvet::FindKey(std::string_view SectionName, std::string_view KeyName) const {
    const bool last = LastInEffect();
    if (SectionsIndexed()) {
        // The namesakes from the one in effect on, towards the front for the last in effect.
        const std::vector<std::int32_t>& namesakes =
            last ? index_.previousNamesake : index_.nextNamesake;
        for (std::int32_t i = IndexedSect(SectionName, last); i >= 0;
             i = namesakes[static_cast<std::size_t>(i)]) {
            if (const std::int32_t found = FindKeyIn(i, KeyName, last); found >= 0) {
                return {i, found};
            }
        }
        return {};
    }
    for (std::int32_t n = 0; n < SectCount_; ++n) {
        const std::int32_t i = last ? SectCount_ - 1 - n : n;
        const SectionEntry& section = Sections[static_cast<std::size_t>(i)];
        if (!NamesEqual(NameOf(section), SectionName)) {
            continue;
        }
        if (const std::int32_t found = FindKeyIn(i, KeyName, last); found >= 0) {
            return {i, found};
        }
    }
    return {};
}

std::int32_t Halvet::FindKeyIn(std::int32_t sectionNo, std::string_view KeyName, bool last) const {
    const SectionEntry& section = Sections[static_cast<std::size_t>(sectionNo)];
    if (KeysIndexed(section)) {
        const std::uint32_t owner = section.IndexOwner;
        const halvet::detail::NameSlot* const slot = index_.keys.Find(
            halvet::detail::HashKey(halvet::detail::HashName(KeyName, IgnoreCase_), owner), owner,
            [&](const halvet::detail::NameSlot& candidate) {
                return candidate.first < section.KeyLineCount &&
                       NamesEqual(KeyOf(KeyOfSection(section, candidate.first)), KeyName);
            });
        return slot == nullptr ? -1 : last ? slot->last : slot->first;
    }
    // Walked in order either way; of the last in effect the last match counts.
    std::int32_t found = -1;
    VisitKeys(section, [&](std::int32_t k, LineRef line) {
        if (NamesEqual(KeyOf(line), KeyName)) {
            found = k;
            return !last;
        }
        return false;
    });
    return found;
}

std::string Halvet::ComposeKeyLine(std::int32_t section, std::string_view key,
                                   std::string_view value) const {
    if (!Common()) {
        return MakeKeyLine(key, value);
    }
    // The style of the section's last key line, else of the document's.
    std::string_view model;
    if (section >= 0 && Sections[static_cast<std::size_t>(section)].KeyLineCount > 0) {
        const SectionEntry& own = Sections[static_cast<std::size_t>(section)];
        model = Text(KeyOfSection(own, own.KeyLineCount - 1));
    } else {
        for (std::int32_t i = SectCount_ - 1; i >= 0 && model.empty(); --i) {
            const SectionEntry& other = Sections[static_cast<std::size_t>(i)];
            if (other.KeyLineCount > 0) {
                model = Text(KeyOfSection(other, other.KeyLineCount - 1));
            }
        }
    }
    model = common::FirstLineOf(model);
    std::string_view indent;
    std::string_view before;
    std::string_view after;
    if (const std::size_t equals = model.find('='); equals != std::string_view::npos) {
        indent = model.substr(0, common::IndentOf(model));
        std::size_t keyEnd = equals;
        while (keyEnd > indent.size() && common::IsBlank(model[keyEnd - 1])) {
            --keyEnd;
        }
        before = model.substr(keyEnd, equals - keyEnd);
        const std::size_t valueBegin = common::ValueSpanOf(model).begin;
        after = model.substr(equals + 1, valueBegin - (equals + 1));
    }
    if (key.empty()) {
        before = {};  // they would indent the line, deeper than the key line it copies
    }
    if (value.empty()) {
        after = {};  // no blanks left at the end of the line
    }
    std::string line;
    line.reserve(indent.size() + key.size() + before.size() + 1 + after.size() + value.size());
    line.append(indent).append(key).append(before).append("=").append(after).append(value);
    return line;
}
