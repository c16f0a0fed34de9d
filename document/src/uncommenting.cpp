// Uncomment: a key that its section lacks takes the place of a line that holds it commented out,
// as configuration tools enable a documented default ("#Storage=auto" in journald.conf).

#include <algorithm>
#include <cstdint>
#include <string>

#include "halvet/halvet.hpp"
#include "line_grammar_common.hpp"

namespace common = halvet::detail::common;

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
    // After a rebuild the lines hold every line of the model where the next save writes it, so a
    // place among them is a place in the file.
    RebuildLines();
    SectionEntry& section = Sections[static_cast<std::size_t>(sectionNo)];
    // The section "" of the common grammar has no header: its lines begin the file.
    std::size_t begin = 0;
    if (!Headless(section)) {
        while (begin < Lines.size() && !Lines[begin].SamePlace(section.HeaderLine)) {
            ++begin;
        }
        if (begin == Lines.size()) {
            return false;
        }
        ++begin;
    }
    // The common grammar reads a commented-out key line as a comment, and the key line after the
    // mark by its own rules. The exact one reads "#Storage=auto" as the key "#Storage", and
    // "; Storage = auto" as a comment whose key would be "Storage ": there the line is told by its
    // name with the mark and the blanks around it left out.
    const auto holdsKey = [&](LineRef line, CommentedOut& parts) {
        if (line.Kind() == LineKind::Section || (Common() && line.Kind() == LineKind::Key) ||
            !Split(Text(line), parts)) {
            return false;
        }
        const bool holdsEquals = parts.keyLine.find('=') != std::string_view::npos;
        if (Common()) {
            return common::KindOf(parts.keyLine, holdsEquals) == LineKind::Key &&
                   NamesEqual(common::KeyNameOf(parts.keyLine), KeyName);
        }
        return holdsEquals && !IsSectionLine(parts.keyLine) &&
               NamesEqual(TrimmedEnd(KeyNameOf(parts.keyLine)), KeyName);
    };
    std::size_t found = Lines.size();
    bool foundKeyLine = false;    // the line found is one of the section's key lines
    std::int32_t keysBefore = 0;  // the section's key lines above the one found
    std::int32_t keysSeen = 0;
    CommentedOut parts;
    CommentedOut foundParts;
    for (std::size_t i = begin; i < Lines.size() && Lines[i].Kind() != LineKind::Section; ++i) {
        if (holdsKey(Lines[i], parts)) {
            found = i;
            foundParts = parts;
            foundKeyLine = Lines[i].Kind() == LineKind::Key;
            keysBefore = keysSeen;
        }
        keysSeen += Lines[i].Kind() == LineKind::Key ? 1 : 0;
    }
    if (found == Lines.size() || section.KeyLineCount == INT32_MAX) {
        return false;
    }
    // In the common grammar the line keeps its indentation and what stands around "=", the key
    // spelt as the file spells it; in the exact one blanks there would be part of the name or the
    // value.
    std::string text;
    const std::string_view keyLine = foundParts.keyLine;
    if (Common()) {
        const std::size_t valueAt =
            Value.empty() ? keyLine.find('=') + 1 : common::ValueSpanOf(keyLine).begin;
        text.append(foundParts.indentation).append(keyLine.substr(0, valueAt)).append(Value);
    } else {
        text = MakeKeyLine(TrimmedEnd(KeyNameOf(keyLine)), Value);
    }
    if (text.size() > halvet::detail::LineStore::kMaxLineSize) {
        return false;
    }
    // An indented line would read as the rest of the value of a key line right above it, and one
    // indented deeper below it as the rest of its own: then the key goes where new keys go.
    if (Common()) {
        if (found > 0 && Lines[found - 1].Kind() == LineKind::Key &&
            common::Continues(text,
                              common::IndentOf(common::FirstLineOf(Text(Lines[found - 1]))))) {
            return false;
        }
        if (found + 1 < Lines.size() &&
            common::Continues(common::FirstLineOf(Text(Lines[found + 1])),
                              common::IndentOf(text))) {
            return false;
        }
    }
    const LineRef line = StoreEdit(text, LineKind::Key, Lines[found].End(), false);
    section.KeyLines.resize(static_cast<std::size_t>(section.KeyLineCount));
    if (foundKeyLine) {
        section.KeyLines[static_cast<std::size_t>(keysBefore)] = line;
    } else {
        section.KeyLines.insert(section.KeyLines.begin() + keysBefore, line);
        ++section.KeyLineCount;
    }
    Lines[found] = line;
    // The line stands in the lines as if the last rebuild had put it there.
    editMark_ = store_.EditBytes();
    return true;
}
