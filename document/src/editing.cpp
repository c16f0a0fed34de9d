// The edits change the section model only; the raw lines take the changes when the document is
// saved.

#include <algorithm>
#include <limits>
#include <new>

#include "halvet/halvet.hpp"
#include "text_encoding.hpp"

namespace {

constexpr std::int32_t kMaxCount = std::numeric_limits<std::int32_t>::max();

// A CR or LF would end the composed line early when the file is read again, and what follows would
// read back as other sections and keys.
bool HoldsLineEnd(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

// Each step that allocates comes before the model takes its result, so a failed allocation leaves
// the model as it was.
bool Halvet::SetValue(std::string_view SectionName, std::string_view KeyName,
                      std::string_view Value) try {
    if (Path_.empty() || HoldsLineEnd(SectionName) || HoldsLineEnd(KeyName) ||
        HoldsLineEnd(Value)) {
        return false;
    }
    // A UTF-16 document is written back as UTF-16, which has no form for such bytes.
    if (encoding_ != Encoding::Utf8 &&
        !(halvet::detail::IsValidUtf8(SectionName) && halvet::detail::IsValidUtf8(KeyName) &&
          halvet::detail::IsValidUtf8(Value))) {
        return false;
    }
    constexpr std::uint64_t kMaxLine = halvet::detail::LineStore::kMaxLineSize;
    if (SectionName.size() > kMaxLine - 2 || KeyName.size() > kMaxLine - 1 ||
        Value.size() > kMaxLine - 1 - KeyName.size()) {
        return false;
    }

    // The first section of the name is the target even when it holds no key lines.
    const std::int32_t found = FindSect(SectionName);
    if (found >= 0) {
        SectionEntry& section = Sections[static_cast<std::size_t>(found)];
        bool replaced = false;
        for (std::int32_t k = 0; k < section.KeyLineCount && !replaced; ++k) {
            LineRef& line = section.KeyLines[static_cast<std::size_t>(k)];
            if (KeyNameOf(Text(line)) == KeyName) {
                // The new line takes the old one's place and line end; it stands for a line of
                // the last rebuild unless the old one was itself added since.
                const bool addedSince = line.InEditStore() && line.Offset() >= editMark_;
                line = StoreEdit(MakeKeyLine(KeyName, Value), LineKind::Key,
                                 line.End() == LineEnd::None ? lineEnd_ : line.End(),
                                 !addedSince || line.Replaces());
                replaced = true;
            }
        }
        if (!replaced) {
            if (section.KeyLineCount == kMaxCount) {
                return false;
            }
            section.KeyLines.resize(static_cast<std::size_t>(section.KeyLineCount));
            section.KeyLines.push_back(
                StoreEdit(MakeKeyLine(KeyName, Value), LineKind::Key, lineEnd_, false));
            ++section.KeyLineCount;
        }
    } else {
        if (SectCount_ == kMaxCount) {
            return false;
        }
        SectionEntry added;
        added.HeaderLine =
            StoreEdit(MakeSectionLine(SectionName), LineKind::Section, lineEnd_, false);
        added.KeyLines.push_back(
            StoreEdit(MakeKeyLine(KeyName, Value), LineKind::Key, lineEnd_, false));
        added.KeyLineCount = 1;
        Sections.push_back(std::move(added));
        ++SectCount_;
    }
    CompactEditsIfWasteful();
    return Mode_ ? Save() : true;
} catch (const std::bad_alloc&) {
    return false;
}

bool Halvet::Delete(std::string_view Section, std::string_view Key) {
    if (SectCount_ <= 0) {
        return false;
    }
    bool changed = false;
    if (Key.empty()) {
        const auto kept =
            std::remove_if(Sections.begin(), Sections.end(),
                           [&](const SectionEntry& section) { return NameOf(section) == Section; });
        Sections.erase(kept, Sections.end());
        changed = Sections.size() < static_cast<std::size_t>(SectCount_);
        SectCount_ = static_cast<std::int32_t>(Sections.size());
    } else {
        for (SectionEntry& section : Sections) {
            if (NameOf(section) != Section) {
                continue;
            }
            if (section.KeyLineCount <= 0) {
                break;  // a namesake without key lines ends the search
            }
            const auto first = section.KeyLines.begin();
            const auto kept =
                std::remove_if(first, first + section.KeyLineCount,
                               [&](LineRef line) { return KeyNameOf(Text(line)) == Key; });
            const auto keptCount = static_cast<std::int32_t>(kept - first);
            if (keptCount < section.KeyLineCount) {
                changed = true;
                section.KeyLines.erase(kept, section.KeyLines.end());
                section.KeyLineCount = keptCount;
            }
        }
    }
    return Mode_ ? Save() : changed;
}

// A composed line keeps the kind it was composed as, even where its text reads as another kind (a
// key ";k" makes the line ";k=v"): the rebuild after a save must take it for the model's line and
// drop it, or every save would add one more copy.
Halvet::LineRef Halvet::StoreEdit(std::string_view text, LineKind kind, LineEnd end,
                                  bool replaces) {
    return store_.AddEdit(text, kind, end, replaces);
}

void Halvet::CompactEditsIfWasteful() try {
    if (store_.EditBytes() < compactEditsAt_) {
        return;
    }
    std::vector<LineRef*> live;
    for (LineRef& line : Lines) {
        if (line.InEditStore()) {
            live.push_back(&line);
        }
    }
    for (SectionEntry& section : Sections) {
        if (section.HeaderLine.InEditStore()) {
            live.push_back(&section.HeaderLine);
        }
        for (LineRef& line : section.KeyLines) {
            if (line.InEditStore()) {
                live.push_back(&line);
            }
        }
    }
    store_.CompactEdits(live, editMark_);
    // Doubling the threshold keeps the work of compacting linear in the bytes edits add.
    compactEditsAt_ = std::max(kFirstEditCompaction, 2 * store_.EditBytes());
} catch (const std::bad_alloc&) {
    // Compacting only reclaims memory; the edit stands without it.
}
