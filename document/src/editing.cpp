// The edits change the section model only; the raw lines take the changes when the document is
// saved.

#include <algorithm>
#include <array>
#include <new>
#include <utility>

#include "halvet/halvet.hpp"
#include "line_grammar_common.hpp"
#include "model_counts.hpp"
#include "text_encoding.hpp"

namespace {

using halvet::detail::kMaxCount;

// A CR or LF would end the composed line early when the file is read again, and what follows would
// read back as other sections and keys.
bool HoldsLineEnd(std::string_view text) {
    return halvet::detail::common::LineEndIn(text) != std::string_view::npos;
}

}  // namespace

Halvet::Error Halvet::CheckSetting(std::string_view SectionName, std::string_view KeyName,
                                   std::string_view Value) const {
    const auto refused = [](Argument argument, Refusal refusal) {
        return Error{Reason::TextRefused, 0, argument, refusal};
    };
    // A CR or LF would end the composed line early when the file is read again, and what follows
    // would read back as other sections and keys.
    const std::array<std::pair<Argument, std::string_view>, 3> texts{
        {{Argument::SectionName, SectionName},
         {Argument::KeyName, KeyName},
         {Argument::Value, Value}}};
    for (const auto& [argument, text] : texts) {
        if (HoldsLineEnd(text)) {
            return refused(argument, Refusal::LineBreak);
        }
    }
    // A UTF-16 document is written back as UTF-16, which has no form for such bytes.
    if (encoding_ != Encoding::Utf8) {
        for (const auto& [argument, text] : texts) {
            if (!halvet::detail::IsValidUtf8(text)) {
                return refused(argument, Refusal::NotUtf8);
            }
        }
    }
    constexpr std::uint64_t kMaxLine = halvet::detail::LineStore::kMaxLineSize;
    if (SectionName.size() > kMaxLine - 2) {
        return refused(Argument::SectionName, Refusal::TooLong);
    }
    if (KeyName.size() > kMaxLine - 1) {
        return refused(Argument::KeyName, Refusal::TooLong);
    }
    if (Value.size() > kMaxLine - 1 - KeyName.size()) {
        return refused(Argument::Value, Refusal::TooLong);
    }
    if (Common()) {
        return halvet::detail::common::WhyNotReadBack(SectionName, KeyName, Value);
    }
    // MakeKeyLine's texts come back from the line only where they allow it; the header always
    // does.
    if (KeyName.find('=') != std::string_view::npos) {
        return refused(Argument::KeyName, Refusal::EqualsInKey);
    }
    if (KeyName.starts_with(';')) {
        return refused(Argument::KeyName, Refusal::CommentKey);
    }
    if (KeyName.starts_with('[') && Value.ends_with(']')) {
        return refused(Argument::KeyName, Refusal::HeaderLine);
    }
    return {};
}

// Each step that allocates comes before the model takes its result, so a failed allocation leaves
// the model as it was.
bool Halvet::SetValue(std::string_view SectionName, std::string_view KeyName,
                      std::string_view Value) try {
    if (Path_.empty()) {
        return Fail(Reason::NoPath);
    }
    // By design only a line that would not stay one line, or could not be written or read, is
    // refused; in the common grammar also one that would read back as something else, which would
    // change other settings or come back under another name.
    if (const Error refused = CheckSetting(SectionName, KeyName, Value);
        refused.reason != Reason::None &&
        (Common() || refused.refusal == Refusal::LineBreak || refused.refusal == Refusal::NotUtf8 ||
         refused.refusal == Refusal::TooLong)) {
        return Fail(refused);
    }
    constexpr std::uint64_t kMaxLine = halvet::detail::LineStore::kMaxLineSize;
    const Error tooLong{Reason::TextRefused, 0, Argument::Value, Refusal::TooLong};

    // Of namesakes the first is in effect by design, even a section without key lines; in the
    // common grammar the last, whose key line GetValue reads.
    std::int32_t target = -1;
    std::int32_t keyNo = -1;
    if (LastInEffect()) {
        const KeyPlace place = FindKey(SectionName, KeyName);
        target = place.section >= 0 ? place.section : FindSect(SectionName);
        keyNo = place.key;
    } else if (target = FindSect(SectionName); target >= 0) {
        keyNo = FindKeyIn(target, KeyName, false);
    }

    LinesChanged();  // from here on the model may change
    if (keyNo >= 0) {
        SectionEntry& section = Sections[static_cast<std::size_t>(target)];
        const LineRef line = KeyOfSection(section, keyNo);
        // The key keeps the spelling the file holds; in the common grammar the line keeps all but
        // its value's bytes, and the lines that continued the value go.
        std::string replacement;
        if (Common()) {
            const std::string_view keyLine = halvet::detail::common::FirstLineOf(Text(line));
            const halvet::detail::common::ValueSpan span =
                halvet::detail::common::ValueSpanOf(keyLine);
            replacement.reserve(keyLine.size() - (span.end - span.begin) + Value.size());
            replacement.append(keyLine.substr(0, span.begin))
                .append(Value)
                .append(keyLine.substr(span.end));
        } else {
            replacement = MakeKeyLine(KeyNameOf(Text(line)), Value);
        }
        if (replacement.size() > kMaxLine) {
            return Fail(tooLong);
        }
        // The new line takes the old one's place and line end, none for a last line that had none
        // (the save gives it one if it is no longer last), and stands for the line the old one
        // stood for.
        std::vector<ModelKey>& keys = EditKeys(section);
        ModelKey& key = keys[static_cast<std::size_t>(keyNo)];
        key.line = StoreEdit(replacement, LineKind::Key, line.End());
        key.replaced = true;
    } else if (target >= 0 && Uncomment_ && KeepsLayout() && UncommentKey(target, KeyName, Value)) {
        // The key took the place of a line that held it commented out.
    } else if (target >= 0) {
        SectionEntry& section = Sections[static_cast<std::size_t>(target)];
        if (section.KeyLineCount == kMaxCount || keyTotal_ == kMaxCount) {
            return Fail(Reason::TooLarge);
        }
        const std::string added = ComposeKeyLine(target, KeyName, Value);
        if (added.size() > kMaxLine) {
            return Fail(tooLong);
        }
        std::vector<ModelKey>& keys = EditKeys(section);
        if (keys.size() == keys.capacity()) {
            keys.reserve(std::max<std::size_t>(8, 2 * keys.size()));  // many keys in linear time
        }
        keys.push_back({StoreEdit(added, LineKind::Key, lineEnd_)});
        ++section.KeyLineCount;
        ++keyTotal_;
        IndexAddedKey(target);
    } else {
        if (SectCount_ == kMaxCount || keyTotal_ == kMaxCount) {
            return Fail(Reason::TooLarge);
        }
        const std::string added = ComposeKeyLine(-1, KeyName, Value);
        if (added.size() > kMaxLine) {
            return Fail(tooLong);
        }
        SectionEntry entry;
        entry.KeyLineCount = 1;
        std::vector<ModelKey> keys{{StoreEdit(added, LineKind::Key, lineEnd_)}};
        if (Common() && SectionName.empty()) {
            // The section "" is the key lines above the first header, never a "[]" header.
            entry.Edited.Hold(std::move(keys));
            Sections.insert(Sections.begin(), std::move(entry));
            ++SectCount_;
            SectionsMoved();
        } else {
            entry.Edited.Hold(std::move(keys),
                              StoreEdit(MakeSectionLine(SectionName), LineKind::Section, lineEnd_));
            Sections.push_back(std::move(entry));
            ++SectCount_;
            IndexAddedSection();
        }
        ++keyTotal_;
    }
    CompactEditsIfWasteful();
    return Mode_ ? Save() : Succeed();
} catch (const std::bad_alloc&) {
    return Fail(Reason::OutOfMemory);
}

bool Halvet::Delete(std::string_view Section, std::string_view Key) {
    if (SectCount_ <= 0) {
        return Fail(Reason::NotFound);
    }
    LinesChanged();
    bool changed = false;
    if (Key.empty()) {
        const auto kept = std::remove_if(
            Sections.begin(), Sections.end(),
            [&](const SectionEntry& section) { return NamesEqual(NameOf(section), Section); });
        Sections.erase(kept, Sections.end());
        changed = Sections.size() < static_cast<std::size_t>(SectCount_);
        SectCount_ = static_cast<std::int32_t>(Sections.size());
        if (changed) {
            SectionsMoved();
        }
    } else {
        const auto eachOfTheName = [&](const auto& visit) {
            for (SectionEntry& section : Sections) {
                if (!NamesEqual(NameOf(section), Section)) {
                    continue;
                }
                // By design a namesake without key lines ends the search; in the common grammar
                // the key leaves every section of the name, so that no namesake of it comes into
                // effect.
                if (section.KeyLineCount <= 0) {
                    if (Common()) {
                        continue;
                    }
                    break;
                }
                visit(section);
            }
        };
        // Every section that loses a key line holds its key lines apart before any goes, so that
        // running out of memory leaves the model as it was.
        try {
            eachOfTheName([&](SectionEntry& section) {
                bool holds = false;
                VisitKeys(section, [&](std::int32_t /*k*/, LineRef line) {
                    holds = NamesEqual(KeyOf(line), Key);
                    return holds;
                });
                if (holds) {
                    EditKeys(section);
                }
            });
        } catch (const std::bad_alloc&) {
            return Fail(Reason::OutOfMemory);
        }
        eachOfTheName([&](SectionEntry& section) {
            if (!section.Edited.Held()) {
                return;
            }
            std::vector<ModelKey>& keys = section.Edited.Keys();
            const auto kept = std::remove_if(keys.begin(), keys.end(), [&](const ModelKey& key) {
                return NamesEqual(KeyOf(key.line), Key);
            });
            if (kept != keys.end()) {
                changed = true;
                keys.erase(kept, keys.end());
                section.KeyLineCount = static_cast<std::int32_t>(keys.size());
                KeysChanged(section);
            }
        });
        // The section "" is its key lines; without them nothing in the file stands for it.
        if (!Sections.empty() && Headless(Sections.front()) && Sections.front().KeyLineCount == 0) {
            Sections.erase(Sections.begin());
            --SectCount_;
            SectionsMoved();
        }
    }
    CountKeys();
    if (Mode_) {
        return Save();
    }
    return changed ? Succeed() : Fail(Reason::NotFound);
}

// A composed line keeps the kind it was composed as, even where its text reads as another kind (a
// key ";k" makes the line ";k=v"): the rebuild after a save must take it for the model's line and
// drop it, or every save would add one more copy.
Halvet::LineRef Halvet::StoreEdit(std::string_view text, LineKind kind, LineEnd end) {
    return store_.AddEdit(text, kind, end);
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
        if (section.Edited.Held()) {
            if (section.Edited.Header().InEditStore()) {
                live.push_back(&section.Edited.Header());
            }
            for (ModelKey& key : section.Edited.Keys()) {
                if (key.line.InEditStore()) {
                    live.push_back(&key.line);
                }
            }
        }
    }
    store_.CompactEdits(live);
    // Doubling the threshold keeps the work of compacting linear in the bytes edits add.
    compactEditsAt_ = std::max(kFirstEditCompaction, 2 * store_.EditBytes());
} catch (const std::bad_alloc&) {
    // Compacting only reclaims memory; the edit stands without it.
}
