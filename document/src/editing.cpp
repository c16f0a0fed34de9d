// The edits change the section model only; the raw lines take the changes when the document is
// saved.

#include <algorithm>
#include <array>
#include <new>
#include <optional>
#include <utility>

#include "grammar/dialect.hpp"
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
    return CheckSetting(SectionName, KeyName, Value, nullptr);
}

Halvet::Error Halvet::CheckSetting(std::string_view SectionName, std::string_view KeyName,
                                   std::string_view Value,
                                   std::optional<std::string>* writtenOut) const {
    const auto refused = [](Argument argument, Refusal refusal) {
        return Error{Reason::TextRefused, 0, argument, refusal};
    };
    // A CR or LF would end the composed line early when the file is read again, and what follows
    // would read back as other sections and keys.
    const std::array<std::pair<Argument, std::string_view>, 3> texts{
        {{Argument::SectionName, SectionName},
         {Argument::KeyName, KeyName},
         {Argument::Value, Value}}};
    // A dialect whose program continues values writes a value's LF as it does (WriteValue).
    const bool valueLines = InDialect() && modelGrammar_ != Grammar::Common;
    for (const auto& [argument, text] : texts) {
        if (HoldsLineEnd(text) && !(valueLines && argument == Argument::Value)) {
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
    if (InDialect()) {
        if (const Error names =
                halvet::detail::grammar::WhyNotReadBack(Rules(), SectionName, KeyName, Value);
            names.reason != Reason::None || !valueLines) {
            return names;
        }
        std::string written;
        Refusal why = Refusal::None;
        if (!WrittenValue(Value, {}, written, why)) {
            return refused(Argument::Value, why);
        }
        if (written.size() > kMaxLine - 1 - KeyName.size()) {
            return refused(Argument::Value, Refusal::TooLong);
        }
        if (writtenOut != nullptr) {
            *writtenOut = std::move(written);
        }
        return {};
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

// SetValue's own checks of its texts: in the exact grammar by design only a line that would not
// stay one line, or could not be written or read, is refused; in the common grammar also one that
// would read back as something else, which would change other settings or come back under another
// name. Reason::None when they pass.
Halvet::Error Halvet::CheckEdit(std::string_view SectionName, std::string_view KeyName,
                                std::string_view Value, std::optional<std::string>* written) const {
    if (Path_.empty()) {
        return Error{Reason::NoPath};
    }
    if (const Error refused = CheckSetting(SectionName, KeyName, Value, written);
        refused.reason != Reason::None &&
        (InDialect() || refused.refusal == Refusal::LineBreak ||
         refused.refusal == Refusal::NotUtf8 || refused.refusal == Refusal::TooLong)) {
        return refused;
    }
    if (!KeyName.empty() && HeaderHoldsKey(SectionName, KeyName)) {
        return Error{Reason::Ambiguous};
    }
    return {};
}

// The section that SetValue sets the key in and, when it holds the key, the number of the line it
// replaces there (else -1). Of namesakes the first is in effect by design, even a section without
// key lines; in the common grammar the last, whose key line GetValue reads.
Halvet::KeyPlace Halvet::SetTarget(std::string_view SectionName, std::string_view KeyName) const {
    if (LastInEffect()) {
        KeyPlace place = FindKey(SectionName, KeyName);
        if (place.section < 0) {
            place.section = FindSect(SectionName);
        }
        return place;
    }
    KeyPlace place{FindSect(SectionName), -1};
    if (place.section >= 0) {
        place.key = FindKeyIn(place.section, KeyName, false);
    }
    return place;
}

// A new key line after the last key line of section target, or, with target -1, a new section at
// the end (the section "" of the common grammar above the first header). Throws std::bad_alloc
// before the model changes.
bool Halvet::AddKeyLine(std::int32_t target, std::string_view SectionName, std::string_view KeyName,
                        std::string_view Value, const std::optional<std::string>& written) {
    constexpr std::uint64_t kMaxLine = halvet::detail::LineStore::kMaxLineSize;
    const Error tooLong{Reason::TextRefused, 0, Argument::Value, Refusal::TooLong};
    if (target >= 0) {
        SectionEntry& section = Sections[static_cast<std::size_t>(target)];
        if (section.KeyLineCount == kMaxCount || keyTotal_ == kMaxCount) {
            return Fail(Reason::TooLarge);
        }
        // The new line goes right below the section's last key line, whose value would take it
        // in where a backslash ends it.
        if (section.KeyLineCount > 0 &&
            Ambiguous(KeyOfSection(section, section.KeyLineCount - 1))) {
            return Fail(Reason::Ambiguous);
        }
        const std::string added = ComposeKeyLine(target, KeyName, Value, written);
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
        return true;
    }
    if (SectCount_ == kMaxCount || keyTotal_ == kMaxCount) {
        return Fail(Reason::TooLarge);
    }
    const std::string added = ComposeKeyLine(-1, KeyName, Value, written);
    if (added.size() > kMaxLine) {
        return Fail(tooLong);
    }
    SectionEntry entry;
    entry.KeyLineCount = 1;
    std::vector<ModelKey> keys{{StoreEdit(added, LineKind::Key, lineEnd_)}};
    if (InDialect() && SectionName.empty()) {
        // The section "" is the key lines above the first header, never a "[]" header.
        entry.Edited.Hold(std::move(keys));
        Sections.insert(Sections.begin(), std::move(entry));
        ++SectCount_;
        SectionsMoved();
    } else {
        entry.Edited.Hold(
            std::move(keys),
            StoreEdit(MakeSectionLine(InDialect() ? halvet::detail::grammar::HeaderInsideFor(
                                                        Rules(), SectionName)
                                                  : std::string(SectionName)),
                      LineKind::Section, lineEnd_));
        Sections.push_back(std::move(entry));
        ++SectCount_;
        IndexAddedSection();
    }
    ++keyTotal_;
    return true;
}

// Each step that allocates comes before the model takes its result, so a failed allocation leaves
// the model as it was.
bool Halvet::SetValue(std::string_view SectionName, std::string_view KeyName,
                      std::string_view Value) try {
    std::optional<std::string> written;  // the value as the check wrote it, for a new line
    if (const Error refused = CheckEdit(SectionName, KeyName, Value, &written);
        refused.reason != Reason::None) {
        return Fail(refused);
    }
    const KeyPlace place = SetTarget(SectionName, KeyName);
    LinesChanged();  // from here on the model may change
    if (place.key >= 0) {
        SectionEntry& section = Sections[static_cast<std::size_t>(place.section)];
        const LineRef line = KeyOfSection(section, place.key);
        if (Ambiguous(line)) {
            return Fail(Reason::Ambiguous);
        }
        const std::string replacement = ReplacedKeyLine(line, Value);
        if (replacement.size() > halvet::detail::LineStore::kMaxLineSize) {
            return Fail(Error{Reason::TextRefused, 0, Argument::Value, Refusal::TooLong});
        }
        // The new line takes the old one's place and line end, none for a last line that had none
        // (the save gives it one if it is no longer last), and stands for the line the old one
        // stood for.
        std::vector<ModelKey>& keys = EditKeys(section);
        ModelKey& key = keys[static_cast<std::size_t>(place.key)];
        key.line = StoreEdit(replacement, LineKind::Key, line.End());
        key.replaced = true;
    } else if (place.section >= 0 && Uncomment_ && KeepsLayout() &&
               UncommentKey(place.section, KeyName, Value)) {
        // The key took the place of a line that held it commented out.
    } else if (!AddKeyLine(place.section, SectionName, KeyName, Value, written)) {
        return false;
    }
    CompactEditsIfWasteful();
    return Mode_ ? Save() : Succeed();
} catch (const std::bad_alloc&) {
    return Fail(Reason::OutOfMemory);
}

bool Halvet::AddValue(std::string_view SectionName, std::string_view KeyName,
                      std::string_view Value) try {
    if (const Error refused = CheckEdit(SectionName, KeyName, Value);
        refused.reason != Reason::None) {
        return Fail(refused);
    }
    if (!AddOneMore(SectionName, KeyName, Value)) {
        return false;
    }
    CompactEditsIfWasteful();
    return Mode_ ? Save() : Succeed();
} catch (const std::bad_alloc&) {
    return Fail(Reason::OutOfMemory);
}

bool Halvet::AddOneMore(std::string_view SectionName, std::string_view KeyName,
                        std::string_view Value) {
    const std::int32_t target = SetTarget(SectionName, KeyName).section;
    LinesChanged();
    return AddKeyLine(target, SectionName, KeyName, Value);
}

bool Halvet::Delete(std::string_view Section, std::string_view Key) {
    if (!Key.empty()) {
        return DeleteAll(Section, Key);
    }
    if (SectCount_ <= 0) {
        return Fail(Reason::NotFound);
    }
    if (HeaderHoldsKey(Section, {})) {
        return Fail(Reason::Ambiguous);
    }
    // Where a backslash goes on to the next line (systemd, samba, git), the header below a line
    // that ends in one, and the line below the section's last, belong to a value there.
    if (InDialect() && Rules().refusesAmbiguous) {
        for (const SectionEntry& section : Sections) {
            if (!SectionNamesEqual(NameOf(section), Section)) {
                continue;
            }
            const bool lastContinues = section.KeyLineCount > 0 &&
                                       halvet::detail::grammar::EndsInBackslash(
                                           halvet::detail::grammar::LastLineOf(Text(
                                               KeyOfSection(section, section.KeyLineCount - 1))),
                                           false);
            if (lastContinues || (!Headless(section) && Ambiguous(HeaderOf(section)))) {
                return Fail(Reason::Ambiguous);
            }
        }
    }
    LinesChanged();
    const auto kept =
        std::remove_if(Sections.begin(), Sections.end(), [&](const SectionEntry& section) {
            if (!SectionNamesEqual(NameOf(section), Section)) {
                return false;
            }
            KeysChanged(section);  // its key names' table freed
            return true;
        });
    Sections.erase(kept, Sections.end());
    const bool changed = Sections.size() < static_cast<std::size_t>(SectCount_);
    SectCount_ = static_cast<std::int32_t>(Sections.size());
    if (changed) {
        SectionsMoved();
    }
    CountKeys();
    if (Mode_) {
        return Save();
    }
    return changed ? Succeed() : Fail(Reason::NotFound);
}

bool Halvet::DeleteAll(std::string_view Section, std::string_view Key, const ValueMatch& Matches) {
    if (SectCount_ <= 0) {
        return Fail(Reason::NotFound);
    }
    if (HeaderHoldsKey(Section, Key)) {
        return Fail(Reason::Ambiguous);
    }
    bool matched = false;
    if (!EditMatching(Section, Key, Matches, nullptr, matched)) {
        return false;
    }
    if (Mode_) {
        return Save();
    }
    return matched ? Succeed() : Fail(Reason::NotFound);
}

bool Halvet::SetAll(std::string_view SectionName, std::string_view KeyName, std::string_view Value,
                    const ValueMatch& Matches) try {
    if (const Error refused = CheckEdit(SectionName, KeyName, Value);
        refused.reason != Reason::None) {
        return Fail(refused);
    }
    bool matched = false;
    if (!EditMatching(SectionName, KeyName, Matches, &Value, matched)) {
        return false;
    }
    // As git config --replace-all: with no line to replace, the key is added.
    if (!matched && !AddOneMore(SectionName, KeyName, Value)) {
        return false;
    }
    CompactEditsIfWasteful();
    return Mode_ ? Save() : Succeed();
} catch (const std::bad_alloc&) {
    return Fail(Reason::OutOfMemory);
}

// The key lines named Key whose value Matches accepts (every one when it is empty), in the
// sections of the name up to the first of them without key lines (in the common grammar in all
// of them): removed, but for the last of them, which a Value replaces (keeping its place, as git
// config --replace-all does) when one is given. matched tells whether any line matched. Everything
// that allocates, and every call of Matches, comes before the first change, so that a failure
// leaves the model as it was.
bool Halvet::EditMatching(std::string_view Section, std::string_view Key, const ValueMatch& Matches,
                          const std::string_view* Value, bool& matched) try {
    std::vector<KeyPlace> found;
    bool ambiguous = false;
    for (std::int32_t s = 0; s < SectCount_; ++s) {
        const SectionEntry& section = Sections[static_cast<std::size_t>(s)];
        if (!SectionNamesEqual(NameOf(section), Section)) {
            continue;
        }
        // By design a namesake without key lines ends the search; in the common grammar the key
        // leaves every section of the name, so that no namesake of it comes into effect.
        if (section.KeyLineCount <= 0) {
            if (InDialect()) {
                continue;
            }
            break;
        }
        VisitKeys(section, [&](std::int32_t k, LineRef line) {
            if (KeyNamesEqual(KeyOf(line), Key) && (!Matches || Matches(ValueIn(line)))) {
                found.push_back({s, k});
                ambiguous = ambiguous || Ambiguous(line);
            }
            return false;
        });
    }
    matched = !found.empty();
    if (!matched) {
        return true;
    }
    if (ambiguous) {
        return Fail(Reason::Ambiguous);
    }
    std::string replacement;
    const KeyPlace kept = Value != nullptr ? found.back() : KeyPlace{};
    if (Value != nullptr) {
        const SectionEntry& section = Sections[static_cast<std::size_t>(kept.section)];
        const LineRef line = KeyOfSection(section, kept.key);
        replacement = ReplacedKeyLine(line, *Value);
        if (replacement.size() > halvet::detail::LineStore::kMaxLineSize) {
            return Fail(Error{Reason::TextRefused, 0, Argument::Value, Refusal::TooLong});
        }
    }
    LineRef keptLine;
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (i == 0 || found[i].section != found[i - 1].section) {
            EditKeys(Sections[static_cast<std::size_t>(found[i].section)]);
        }
    }
    if (Value != nullptr) {
        const SectionEntry& section = Sections[static_cast<std::size_t>(kept.section)];
        keptLine = StoreEdit(replacement, LineKind::Key,
                             section.Edited.Keys()[static_cast<std::size_t>(kept.key)].line.End());
    }
    // Nothing below allocates or fails.
    LinesChanged();
    for (std::size_t begin = 0; begin < found.size();) {
        const std::int32_t s = found[begin].section;
        std::size_t end = begin;
        while (end < found.size() && found[end].section == s) {
            ++end;
        }
        SectionEntry& section = Sections[static_cast<std::size_t>(s)];
        std::vector<ModelKey>& keys = section.Edited.Keys();
        std::size_t out = 0;
        std::size_t next = begin;
        for (std::size_t k = 0; k < keys.size(); ++k) {
            if (next < end && static_cast<std::size_t>(found[next].key) == k) {
                ++next;
                if (Value == nullptr || s != kept.section || found[next - 1].key != kept.key) {
                    continue;  // removed
                }
                // The new line takes the old one's place and line end, and stands for the line
                // the old one stood for.
                keys[k].line = keptLine;
                keys[k].replaced = true;
            }
            if (out != k) {
                keys[out] = keys[k];
            }
            ++out;
        }
        keys.resize(out);
        section.KeyLineCount = static_cast<std::int32_t>(out);
        KeysChanged(section);
        begin = end;
    }
    // The section "" is its key lines; without them nothing in the file stands for it.
    if (!Sections.empty() && Headless(Sections.front()) && Sections.front().KeyLineCount == 0) {
        Sections.erase(Sections.begin());
        --SectCount_;
        SectionsMoved();
    }
    CountKeys();
    return true;
} catch (const std::bad_alloc&) {
    return Fail(Reason::OutOfMemory);
}

// A composed line keeps the kind it was composed as, even where its text reads as another kind (a
// key ";k" makes the line ";k=v"): the rebuild after a save must take it for the model's line and
// drop it, or every save would add one more copy.
Halvet::LineRef Halvet::StoreEdit(std::string_view text, LineKind kind, LineEnd end) {
    const LineRef line = store_.AddEdit(text, kind, end);
    if (const std::size_t mark = text.find_first_not_of(" \t");
        kind == LineKind::Key && mark != std::string_view::npos &&
        (text[mark] == ';' || text[mark] == '#')) {
        commentLikeKey_ = true;
    }
    return line;
}

void Halvet::CompactEditsIfWasteful() try {
    if (store_.EditBytes() < compactEditsAt_) {
        return;
    }
    std::vector<LineRef*> live;
    std::size_t liveBytes = 0;  // a line referred to twice counts twice
    const auto keep = [&](LineRef& line) {
        if (line.InEditStore()) {
            live.push_back(&line);
            liveBytes += line.Size();
        }
    };
    for (LineRef& line : Lines) {
        keep(line);
    }
    for (SectionEntry& section : Sections) {
        if (section.Edited.Held()) {
            keep(section.Edited.Header());
            for (ModelKey& key : section.Edited.Keys()) {
                keep(key.line);
            }
        }
    }
    // Edits that add lines waste nothing: then a copy of them would win back little of the
    // store, at the cost of sorting every line.
    if (liveBytes < store_.EditBytes() / 4 * 3) {
        store_.CompactEdits(live);
    }
    // Doubling the threshold keeps the work of compacting linear in the bytes edits add.
    compactEditsAt_ = std::max(kFirstEditCompaction, 2 * store_.EditBytes());
} catch (const std::bad_alloc&) {
    // Compacting only reclaims memory; the edit stands without it.
}
