// The queries answer from the section model alone and compare names in place, without copies.

#include <new>

#include "grammar/dialect.hpp"
#include "halvet/halvet.hpp"
#include "line_grammar_common.hpp"

namespace {

// The one allocation a query makes is its answer. When that fails, the answer is the fallback, and
// when even that cannot be made, "".
std::string AnswerOf(std::string_view text, std::string_view fallback = {}) {
    try {
        return std::string(text);
    } catch (const std::bad_alloc&) {
    }
    try {
        return std::string(fallback);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

}  // namespace

std::int32_t Halvet::KeyCount(std::int32_t SectionNo, std::string_view SectionName) const {
    if (SectionNo >= SectCount_ || SectCount_ < 1) {
        return 0;
    }
    if (SectionNo >= 0) {
        return Sections[static_cast<std::size_t>(SectionNo)].KeyLineCount;
    }
    if (SectionName.empty()) {
        // Fits: Read refuses files with more lines than an int32 counts, and an edit refuses a key
        // beyond it.
        std::int64_t total = 0;
        for (std::int32_t i = 0; i < SectCount_; ++i) {
            total += Sections[static_cast<std::size_t>(i)].KeyLineCount;
        }
        return static_cast<std::int32_t>(total);
    }
    if (Merges()) {
        // The sections of the name read as one: all their key lines count.
        std::int64_t total = 0;
        VisitNamesakes(SectionName, [&](std::int32_t i) {
            total += Sections[static_cast<std::size_t>(i)].KeyLineCount;
            return false;
        });
        return static_cast<std::int32_t>(total);
    }
    const std::int32_t found = FindSect(SectionName);
    return found < 0 ? 0 : Sections[static_cast<std::size_t>(found)].KeyLineCount;
}

std::string Halvet::GetSect(std::int32_t SectionNo) const {
    if (SectionNo < 0 || SectionNo >= SectCount_) {
        return {};
    }
    const std::string_view name = NameOf(Sections[static_cast<std::size_t>(SectionNo)]);
    if (InDialect()) {
        try {
            return halvet::detail::grammar::SectionNameRead(Rules(), name);
        } catch (const std::bad_alloc&) {
            return {};
        }
    }
    return AnswerOf(name);
}

std::string Halvet::GetKey(std::string_view SectionName, std::int32_t KeyNo) const {
    if (Merges() && KeyNo >= 0) {
        // Numbered across the sections of the name, in their order.
        std::string name;
        std::int32_t left = KeyNo;
        VisitNamesakes(SectionName, [&](std::int32_t i) {
            const std::int32_t count = Sections[static_cast<std::size_t>(i)].KeyLineCount;
            if (left < count) {
                name = GetKey(i, left);
                return true;
            }
            left -= count;
            return false;
        });
        return name;
    }
    const std::int32_t found = FindSect(SectionName);
    return found < 0 ? std::string() : GetKey(found, KeyNo);
}

std::string Halvet::GetKey(std::int32_t SectionNo, std::int32_t KeyNo) const {
    LineRef line;
    return KeyLineAt(SectionNo, KeyNo, line) ? AnswerOf(KeyOf(line)) : std::string();
}

std::string Halvet::GetValue(std::int32_t SectionNo, std::int32_t KeyNo) const {
    LineRef line;
    if (!KeyLineAt(SectionNo, KeyNo, line)) {
        return {};
    }
    if (!InDialect()) {
        return AnswerOf(ValueOf(Text(line)));
    }
    try {
        return ValueIn(line);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

bool Halvet::VisitSettings(const SettingVisit& visit) const try {
    std::string read;  // a value as the dialect reads it, when that is not the line's own bytes
    bool going = true;
    for (std::int32_t s = 0; s < SectCount_ && going; ++s) {
        const SectionEntry& section = Sections[static_cast<std::size_t>(s)];
        const std::string_view name = NameOf(section);
        VisitKeys(section, [&](std::int32_t /*key*/, LineRef line) {
            std::string_view value;
            if (!InDialect()) {
                value = ValueOf(Text(line));
            } else {
                read = ValueIn(line);
                value = read;
            }
            going = visit(name, KeyOf(line), value);
            return !going;
        });
    }
    return true;
} catch (const std::bad_alloc&) {
    return false;
}

bool Halvet::KeyLineAt(std::int32_t SectionNo, std::int32_t KeyNo, LineRef& line) const {
    if (SectionNo < 0 || SectionNo >= SectCount_ || KeyNo < 0) {
        return false;
    }
    const SectionEntry& section = Sections[static_cast<std::size_t>(SectionNo)];
    if (KeyNo >= section.KeyLineCount) {
        return false;
    }
    line = KeyOfSection(section, KeyNo);
    return true;
}

// A section's key lines that no edit changed are the key lines of Lines from its first on; the
// index holds every kKeyIndexStep-th of them, and the rest are counted from there.
std::uint32_t Halvet::KeyLineOf(std::uint32_t number) const {
    std::uint32_t line = keyIndex_[number / kKeyIndexStep];
    for (std::uint32_t left = number % kKeyIndexStep; left > 0; --left) {
        line = NextKeyLine(line + 1);
    }
    return line;
}

Halvet::LineRef Halvet::LineOfKey(std::uint32_t line) const {
    const LineRef ref = Lines[line];
    return line == endlessKey_ ? ref.WithEnd(LineEnd::None) : ref;
}

Halvet::LineRef Halvet::KeyOfSection(const SectionEntry& section, std::int32_t key) const {
    if (section.Edited.Held()) {
        return section.Edited.Keys()[static_cast<std::size_t>(key)].line;
    }
    return LineOfKey(KeyLineOf(section.FirstKey + static_cast<std::uint32_t>(key)));
}

std::vector<Halvet::ModelKey>& Halvet::EditKeys(SectionEntry& section) const {
    if (!section.Edited.Held()) {
        std::vector<ModelKey> keys;
        keys.reserve(static_cast<std::size_t>(section.KeyLineCount));
        if (section.KeyLineCount > 0) {
            std::uint32_t line = FirstKeyLine(section);
            for (std::int32_t k = 0;;) {
                keys.push_back({LineOfKey(line), line});
                if (++k == section.KeyLineCount) {
                    break;
                }
                line = NextKeyLine(line + 1);
            }
        }
        section.Edited.Hold(std::move(keys));
    }
    return section.Edited.Keys();
}

std::string Halvet::GetValue(std::string_view SectionName, std::string_view KeyName,
                             std::string_view Default) const {
    const KeyPlace found = FindKey(SectionName, KeyName);
    if (found.section < 0) {
        return AnswerOf(Default);
    }
    const LineRef line = KeyOfSection(Sections[static_cast<std::size_t>(found.section)], found.key);
    if (!InDialect()) {
        return AnswerOf(ValueOf(Text(line)), Default);
    }
    try {
        return ValueIn(line);
    } catch (const std::bad_alloc&) {
        return AnswerOf(Default);
    }
}
