// Uncomment: a key that its section lacks takes the place of a line that holds it commented out,
// as configuration tools enable a documented default ("#Storage=auto" in journald.conf).

#include <algorithm>
#include <cstdint>
#include <string>

#include "grammar/dialect.hpp"
#include "halvet/halvet.hpp"
#include "line_grammar_common.hpp"
#include "line_grammar_exact.hpp"
#include "model_counts.hpp"

namespace common = halvet::detail::common;
namespace grammar = halvet::detail::grammar;

namespace {

constexpr std::string_view kBlanks = " \t";

// The parts of a commented-out key line: its indentation before the mark, and the key line after
// the mark and the blanks that follow it.
struct CommentedOut {
    std::string_view indentation;
    std::string_view keyLine;
};

bool Split(std::string_view line, CommentedOut& parts) {
    const std::size_t mark = line.find_first_not_of(kBlanks);
    if (mark == std::string_view::npos || (line[mark] != '#' && line[mark] != ';')) {
        return false;
    }
    const std::size_t text = line.find_first_not_of(kBlanks, mark + 1);
    if (text == std::string_view::npos) {
        return false;
    }
    parts.indentation = line.substr(0, mark);
    parts.keyLine = line.substr(text);
    return true;
}

std::string_view TrimmedEnd(std::string_view text) {
    const std::size_t last = text.find_last_not_of(kBlanks);
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

}  // namespace

bool Halvet::UncommentKey(std::int32_t sectionNo, std::string_view KeyName,
                          std::string_view Value) {
    // The common grammar reads a commented-out key line as a comment, and the key line after the
    // mark by its own rules. The exact one reads "#Storage=auto" as the key "#Storage", and
    // "; Storage = auto" as a comment whose key would be "Storage ": there the line is told by its
    // name with the mark and the blanks around it left out.
    const auto holdsKey = [&](LineRef line, CommentedOut& parts) {
        if (line.Kind() == LineKind::Section || (InDialect() && line.Kind() == LineKind::Key) ||
            !Split(Text(line), parts)) {
            return false;
        }
        const bool holdsEquals = parts.keyLine.find('=') != std::string_view::npos;
        if (InDialect()) {
            return grammar::LineRules::Of(Rules()).KindOf(parts.keyLine, holdsEquals) ==
                       LineKind::Key &&
                   grammar::DelimiterAt(Rules(), parts.keyLine) != std::string_view::npos &&
                   KeyNamesEqual(grammar::KeyNameOf(Rules(), parts.keyLine), KeyName);
        }
        return halvet::detail::exact::KindOf(parts.keyLine, holdsEquals) == LineKind::Key &&
               KeyNamesEqual(TrimmedEnd(KeyNameOf(parts.keyLine)), KeyName);
    };
    // A line that the key could take stands under the section's header, up to the next header
    // that a section still stands for (the lines after a deleted section's header come under this
    // one when the lines are rebuilt), or in the exact grammar is an edit's key line that reads as
    // commented out. When none is there, nothing is rebuilt: a rebuild for each of many sets
    // would make them quadratic.
    if (InDialect() || !commentLikeKey_) {
        const SectionEntry& before = Sections[static_cast<std::size_t>(sectionNo)];
        std::size_t from = Lines.size();  // a new section has no line of Lines yet
        if (Headless(before)) {
            from = 0;
        } else if (before.HeaderId != kNoLine) {
            from = std::size_t{before.HeaderId} + 1;
        }
        std::size_t to = Lines.size();
        for (std::size_t next = static_cast<std::size_t>(sectionNo) + 1; next < Sections.size();
             ++next) {
            if (Sections[next].HeaderId != kNoLine) {
                to = Sections[next].HeaderId;
                break;
            }
        }
        CommentedOut parts;
        std::size_t i = from;
        while (i < to && !holdsKey(Lines[i], parts)) {
            ++i;
        }
        if (i >= to) {
            return false;
        }
    }
    // After a rebuild the lines hold every line of the model where the next save writes it, so a
    // place among them is a place in the file.
    RebuildLines();
    SectionEntry& section = Sections[static_cast<std::size_t>(sectionNo)];
    // The section "" of the common grammar has no header: its lines begin the file.
    std::size_t begin = 0;
    if (!Headless(section)) {
        if (section.HeaderId == kNoLine) {
            return false;
        }
        begin = std::size_t{section.HeaderId} + 1;
    }
    // Of several such lines the last holding the very value wins (";extension=mysqli" among
    // php.ini's hints), else the last.
    const auto holdsValue = [&](std::string_view keyLine) {
        if (!InDialect()) {
            return ValueOf(keyLine) == Value;
        }
        const common::ValueSpan span = grammar::ValueSpanOf(Rules(), keyLine);
        return keyLine.substr(span.begin, span.end - span.begin) == Value;
    };
    std::size_t found = Lines.size();
    bool foundValue = false;
    bool foundKeyLine = false;  // the line found is one of the section's key lines
    CommentedOut parts;
    CommentedOut foundParts;
    for (std::size_t i = begin; i < Lines.size() && Lines[i].Kind() != LineKind::Section; ++i) {
        if (holdsKey(Lines[i], parts)) {
            const bool value = holdsValue(parts.keyLine);
            if (value || !foundValue) {
                found = i;
                foundValue = value;
                foundParts = parts;
                foundKeyLine = Lines[i].Kind() == LineKind::Key;
            }
        }
    }
    if (found == Lines.size() || section.KeyLineCount == halvet::detail::kMaxCount ||
        keyTotal_ == halvet::detail::kMaxCount) {
        return false;
    }
    // In the common grammar the line keeps its indentation and what stands around "=", the key
    // spelt as the file spells it; in the exact one blanks there would be part of the name or the
    // value.
    std::string text;
    const std::string_view keyLine = foundParts.keyLine;
    if (InDialect()) {
        const std::size_t valueAt = Value.empty() ? grammar::DelimiterAt(Rules(), keyLine) + 1
                                                  : grammar::ValueSpanOf(Rules(), keyLine).begin;
        std::string written;
        Refusal why = Refusal::None;
        if (!WrittenValue(Value, foundParts.indentation, written, why)) {
            return false;
        }
        text.append(foundParts.indentation).append(keyLine.substr(0, valueAt)).append(written);
    } else {
        text = MakeKeyLine(TrimmedEnd(KeyNameOf(keyLine)), Value);
    }
    if (text.size() > halvet::detail::LineStore::kMaxLineSize) {
        return false;
    }
    // An indented line would read as the rest of the value of a key line right above it, and one
    // indented deeper below it as the rest of its own: then the key goes where new keys go.
    if (InDialect()) {
        if (found > 0 && Lines[found - 1].Kind() == LineKind::Key &&
            grammar::Continues(Rules(), grammar::FirstLineOf(Text(Lines[found - 1])),
                               grammar::LastLineOf(Text(Lines[found - 1])), text)) {
            return false;
        }
        if (found + 1 < Lines.size() &&
            grammar::Continues(Rules(), text, text, grammar::FirstLineOf(Text(Lines[found + 1])))) {
            return false;
        }
    }
    // The rebuild left every section's key lines in Lines; a comment that becomes one changes the
    // numbers of the key lines after it.
    const LineRef line = StoreEdit(text, LineKind::Key, Lines[found].End());
    if (!foundKeyLine) {
        std::size_t keys = 1;
        for (const SectionEntry& each : Sections) {
            keys += static_cast<std::size_t>(each.KeyLineCount);
        }
        keyIndex_.reserve(keys / kKeyIndexStep + 1);
    }
    Lines[found] = line;
    KeysChanged(section);  // a key line in the middle, or one of another name
    if (found == endlessKey_ && line.End() != LineEnd::None) {
        endlessKey_ = kNoLine;  // the model's line takes the end that Lines holds
    }
    if (!foundKeyLine) {
        ++section.KeyLineCount;
        ++keyTotal_;
        IndexKeys();
    }
    return true;
}

// Numbers the key lines of Lines as a rebuild leaves them: every key line from the first header on
// (from the top in the common grammar) is one of the sections', in their order.
void Halvet::IndexKeys() {
    std::size_t keys = 0;
    for (const SectionEntry& each : Sections) {
        keys += static_cast<std::size_t>(each.KeyLineCount);
    }
    IndexKeyLines(Lines, InDialect(), keys, keyIndex_);
    std::uint32_t first = 0;
    for (SectionEntry& each : Sections) {
        each.FirstKey = first;
        first += static_cast<std::uint32_t>(each.KeyLineCount);
    }
}
