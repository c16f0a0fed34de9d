// The model read through its grammar: the names and values of its lines, how names compare, which
// of several namesakes is in effect, and how a new key line is composed.

#include "grammar/dialect.hpp"
#include "grammar/value_text.hpp"
#include "halvet/halvet.hpp"
#include "line_grammar_common.hpp"

namespace common = halvet::detail::common;
namespace grammar = halvet::detail::grammar;

const grammar::Dialect& Halvet::Rules() const { return grammar::DialectFor(modelGrammar_); }

bool Halvet::LastInEffect() const { return InDialect() && Rules().lastInEffect && !FirstNamesake_; }

bool Halvet::Merges() const { return InDialect() && Rules().mergeSections; }

bool Halvet::SectionNamesEqual(std::string_view a, std::string_view b) const {
    if (!InDialect() && !IgnoreCase_) {
        return a == b;
    }
    return grammar::SectionNamesEqual(Rules(), IgnoreCase_, a, b);
}

bool Halvet::KeyNamesEqual(std::string_view a, std::string_view b) const {
    if (!InDialect() && !IgnoreCase_) {
        return a == b;
    }
    return grammar::KeyNamesEqual(Rules(), IgnoreCase_, a, b);
}

std::uint64_t Halvet::SectionHash(std::string_view name) const {
    return InDialect() ? grammar::SectionNameHash(Rules(), IgnoreCase_, name)
                       : halvet::detail::HashName(name, IgnoreCase_);
}

std::uint64_t Halvet::KeyHash(std::string_view name) const {
    return InDialect() ? grammar::KeyNameHash(Rules(), IgnoreCase_, name)
                       : halvet::detail::HashName(name, IgnoreCase_);
}

bool Halvet::Ambiguous(LineRef keyLine) const {
    if (!InDialect() || !Rules().refusesAmbiguous) {
        return false;
    }
    if (grammar::IsAmbiguous(Text(keyLine))) {
        return true;
    }
    // A key line right below a line that ends in a backslash: that line's value goes on over it
    // for systemd, samba and git.
    if (keyLine.InEditStore() || keyLine.Offset() == 0) {
        return false;
    }
    const std::string_view before = store_.FileView().substr(0, keyLine.Offset());
    std::string_view above = before;
    if (above.ends_with("\r\n")) {
        above.remove_suffix(2);
    } else if (above.ends_with('\n') || above.ends_with('\r')) {
        above.remove_suffix(1);
    }
    return grammar::EndsInBackslash(grammar::LastLineOf(above));
}

std::string_view Halvet::KeyOf(LineRef keyLine) const {
    const std::string_view text = Text(keyLine);
    return InDialect() ? grammar::KeyNameOf(Rules(), text) : KeyNameOf(text);
}

std::string Halvet::ValueIn(LineRef keyLine) const {
    const std::string_view text = Text(keyLine);
    if (!InDialect()) {
        return std::string(ValueOf(text));
    }
    // The common grammar's and the generic dialect's value: configparser's lines (its units hold
    // the comment lines its value passes over); a program's dialect: as its program reads it.
    if (modelGrammar_ == Grammar::Common || modelGrammar_ == Grammar::Generic) {
        return grammar::ValueOf(Rules(), text);
    }
    const std::size_t at = grammar::DelimiterAt(Rules(), grammar::FirstLineOf(text));
    if (at == std::string_view::npos) {
        return {};  // a key without a value: git's true, an option of MariaDB's
    }
    return grammar::ReadValue(modelGrammar_, text.substr(at + 1)).value;
}

bool Halvet::WrittenValue(std::string_view value, std::string_view indent, std::string& text,
                          Refusal& why) const {
    if (!InDialect()) {
        text = value;
        return true;
    }
    // Continuation lines stand deeper than their key line.
    std::string deeper(indent);
    deeper += "    ";
    return grammar::WriteValue(modelGrammar_, value, halvet::detail::LineEndBytes(lineEnd_), deeper,
                               text, why);
}

std::int32_t Halvet::FindSect(std::string_view SectionName) const {
    if (SectionsIndexed()) {
        return IndexedSect(SectionName, LastInEffect());
    }
    std::int32_t found = -1;
    for (std::int32_t i = 0; i < SectCount_; ++i) {
        if (SectionNamesEqual(NameOf(Sections[static_cast<std::size_t>(i)]), SectionName)) {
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
    if (InDialect() && !Merges()) {
        // Only the section of the name in effect holds its keys: a repeated section replaces the
        // one before (PHP), or is not read (the Windows profile functions).
        const std::int32_t section = FindSect(SectionName);
        const std::int32_t found = section < 0 ? -1 : FindKeyIn(section, KeyName, last);
        return found < 0 ? KeyPlace{} : KeyPlace{section, found};
    }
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
        if (!SectionNamesEqual(NameOf(section), SectionName)) {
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
            halvet::detail::HashKey(KeyHash(KeyName), owner), owner,
            [&](const halvet::detail::NameSlot& candidate) {
                return candidate.first < section.KeyLineCount &&
                       KeyNamesEqual(KeyOf(KeyOfSection(section, candidate.first)), KeyName);
            });
        return slot == nullptr ? -1 : last ? slot->last : slot->first;
    }
    // Walked in order either way; of the last in effect the last match counts.
    std::int32_t found = -1;
    VisitKeys(section, [&](std::int32_t k, LineRef line) {
        if (KeyNamesEqual(KeyOf(line), KeyName)) {
            found = k;
            return !last;
        }
        return false;
    });
    return found;
}

namespace {

// The parts of a key line's style: its indentation, the blanks before its delimiter, the
// delimiter, and the blanks after it.
struct KeyStyle {
    std::string_view indent;
    std::string_view before;
    std::string_view delimiter = "=";
    std::string_view after;
};

KeyStyle StyleOf(const grammar::Dialect& rules, std::string_view keyLine) {
    KeyStyle style;
    const std::size_t at = grammar::DelimiterAt(rules, keyLine);
    if (at == std::string_view::npos) {
        return style;
    }
    style.indent = keyLine.substr(0, common::IndentOf(keyLine));
    std::size_t keyEnd = at;
    while (keyEnd > style.indent.size() && common::IsBlank(keyLine[keyEnd - 1])) {
        --keyEnd;
    }
    style.before = keyLine.substr(keyEnd, at - keyEnd);
    style.delimiter = keyLine.substr(at, 1);
    const std::size_t valueBegin = grammar::ValueSpanOf(rules, keyLine).begin;
    style.after = keyLine.substr(at + 1, valueBegin - (at + 1));
    return style;
}

}  // namespace

std::string Halvet::ComposeKeyLine(std::int32_t section, std::string_view key,
                                   std::string_view value) const {
    if (!InDialect()) {
        return MakeKeyLine(key, value);
    }
    // The style of the section's last key line that has a delimiter, else of the document's.
    std::string_view model;
    const auto styled = [&](const SectionEntry& entry) {
        for (std::int32_t k = entry.KeyLineCount - 1; k >= 0 && model.empty(); --k) {
            const std::string_view line = grammar::FirstLineOf(Text(KeyOfSection(entry, k)));
            if (grammar::DelimiterAt(Rules(), line) != std::string_view::npos) {
                model = line;
            }
        }
    };
    if (section >= 0) {
        styled(Sections[static_cast<std::size_t>(section)]);
    }
    for (std::int32_t i = SectCount_ - 1; i >= 0 && model.empty(); --i) {
        styled(Sections[static_cast<std::size_t>(i)]);
    }
    KeyStyle style = StyleOf(Rules(), model);
    std::string written;
    Refusal why = Refusal::None;
    if (!WrittenValue(value, style.indent, written, why)) {
        written = value;  // CheckSetting refused it before any edit came here
    }
    value = written;
    if (key.empty()) {
        style.before = {};  // they would indent the line, deeper than the key line it copies
    }
    if (value.empty()) {
        style.after = {};  // no blanks left at the end of the line
    }
    std::string line;
    line.reserve(style.indent.size() + key.size() + style.before.size() + 1 + style.after.size() +
                 value.size());
    line.append(style.indent)
        .append(key)
        .append(style.before)
        .append(style.delimiter)
        .append(style.after)
        .append(value);
    return line;
}

std::string Halvet::ReplacedKeyLine(LineRef line, std::string_view Value) const {
    if (!InDialect()) {
        return MakeKeyLine(KeyNameOf(Text(line)), Value);
    }
    // The line keeps all but its value's bytes (an inline comment after them too), and the lines
    // that continued the value go. An empty value's place takes the blanks that stand before the
    // delimiter, as "packages =" is spaced.
    const std::string_view keyLine = grammar::FirstLineOf(Text(line));
    common::ValueSpan span = grammar::ValueSpanOf(Rules(), keyLine);
    const std::size_t at = grammar::DelimiterAt(Rules(), keyLine);
    if (at != std::string_view::npos && modelGrammar_ != Grammar::Common &&
        modelGrammar_ != Grammar::Generic) {
        const std::size_t comment =
            grammar::ReadValue(modelGrammar_, keyLine.substr(at + 1)).commentAt;
        if (comment != std::string_view::npos && at + 1 + comment >= span.begin) {
            span.end = at + 1 + comment;
            while (span.end > span.begin && common::IsBlank(keyLine[span.end - 1])) {
                --span.end;
            }
        }
    }
    std::string written;
    Refusal why = Refusal::None;
    if (!WrittenValue(Value, keyLine.substr(0, common::IndentOf(keyLine)), written, why)) {
        written = Value;  // CheckSetting refused it before any edit came here
    }
    std::string_view gap;
    std::string_view delimiter;
    if (at == std::string_view::npos) {
        delimiter = " = ";  // a key without a value (git's true, an option) gains one
    } else if (span.begin == span.end && !written.empty() &&
               !common::IsBlank(keyLine[span.begin - 1])) {
        gap = StyleOf(Rules(), keyLine).before;
    }
    const std::string_view after = keyLine.substr(span.end);
    std::string replacement;
    replacement.reserve(keyLine.size() + delimiter.size() + gap.size() + written.size() + 1);
    replacement.append(keyLine.substr(0, span.begin)).append(delimiter).append(gap).append(written);
    if (span.begin == span.end && !after.empty() && !written.empty() &&
        !common::IsBlank(after.front())) {
        replacement += ' ';  // "k = ; c" set: the comment stays apart from the value
    }
    replacement.append(after);
    return replacement;
}
