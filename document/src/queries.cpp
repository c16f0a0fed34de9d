// The queries answer from the section model alone and compare names in place, without copies.

#include <new>

#include "halvet/halvet.hpp"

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
        // Fits: Read refuses files with more lines than an int32 counts, and edits keep to it.
        std::int64_t total = 0;
        for (std::int32_t i = 0; i < SectCount_; ++i) {
            total += Sections[static_cast<std::size_t>(i)].KeyLineCount;
        }
        return static_cast<std::int32_t>(total);
    }
    const std::int32_t found = FindSect(SectionName);
    return found < 0 ? 0 : Sections[static_cast<std::size_t>(found)].KeyLineCount;
}

std::string Halvet::GetSect(std::int32_t SectionNo) const {
    if (SectionNo < 0 || SectionNo >= SectCount_) {
        return {};
    }
    return AnswerOf(NameOf(Sections[static_cast<std::size_t>(SectionNo)]));
}

std::string Halvet::GetKey(std::string_view SectionName, std::int32_t KeyNo) const {
    const std::int32_t found = FindSect(SectionName);
    return found < 0 ? std::string() : GetKey(found, KeyNo);
}

std::string Halvet::GetKey(std::int32_t SectionNo, std::int32_t KeyNo) const {
    const LineRef* line = KeyLineAt(SectionNo, KeyNo);
    return line == nullptr ? std::string() : AnswerOf(KeyOf(*line));
}

std::string Halvet::GetValue(std::int32_t SectionNo, std::int32_t KeyNo) const {
    const LineRef* line = KeyLineAt(SectionNo, KeyNo);
    if (line == nullptr) {
        return {};
    }
    if (!Common()) {
        return AnswerOf(ValueOf(Text(*line)));
    }
    try {
        return ValueIn(*line);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

const Halvet::LineRef* Halvet::KeyLineAt(std::int32_t SectionNo, std::int32_t KeyNo) const {
    if (SectionNo < 0 || SectionNo >= SectCount_ || KeyNo < 0) {
        return nullptr;
    }
    const SectionEntry& section = Sections[static_cast<std::size_t>(SectionNo)];
    if (KeyNo >= section.KeyLineCount) {
        return nullptr;
    }
    return &section.KeyLines[static_cast<std::size_t>(KeyNo)];
}

std::string Halvet::GetValue(std::string_view SectionName, std::string_view KeyName,
                             std::string_view Default) const {
    const KeyPlace found = FindKey(SectionName, KeyName);
    if (found.section < 0) {
        return AnswerOf(Default);
    }
    const LineRef line = Sections[static_cast<std::size_t>(found.section)]
                             .KeyLines[static_cast<std::size_t>(found.key)];
    if (!Common()) {
        return AnswerOf(ValueOf(Text(line)), Default);
    }
    try {
        return ValueIn(line);
    } catch (const std::bad_alloc&) {
        return AnswerOf(Default);
    }
}
