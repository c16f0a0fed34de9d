// Uncomment: a key that its section lacks takes the place of a line that holds it commented out,
// as configuration tools enable a documented default ("#Storage=auto" in journald.conf).

#include <algorithm>
#include <cstdint>
#include <string>

#include "halvet/halvet.hpp"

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
    std::size_t at = 0;
    while (at < Lines.size() && !Lines[at].SamePlace(section.HeaderLine)) {
        ++at;
    }
    if (at == Lines.size()) {
        return false;
    }
    // The grammar reads "#Storage=auto" as the key "#Storage", and "; Storage = auto" as a comment
    // whose key would be "Storage ": a commented-out key line is told by its name with the mark
    // and the blanks around it left out.
    const auto holdsKey = [&](std::string_view line) {
        CommentedOut parts;
        return Split(line, parts) && !IsSectionLine(parts.keyLine) &&
               parts.keyLine.find('=') != std::string_view::npos &&
               TrimmedEnd(KeyNameOf(parts.keyLine)) == KeyName;
    };
    std::size_t found = Lines.size();
    bool foundKeyLine = false;    // the line found is one of the section's key lines
    std::int32_t keysBefore = 0;  // the section's key lines above the one found
    std::int32_t keysSeen = 0;
    for (std::size_t i = at + 1; i < Lines.size() && Lines[i].Kind() != LineKind::Section; ++i) {
        const LineKind kind = Lines[i].Kind();
        if ((kind == LineKind::Key || kind == LineKind::Other) && holdsKey(Text(Lines[i]))) {
            found = i;
            foundKeyLine = kind == LineKind::Key;
            keysBefore = keysSeen;
        }
        keysSeen += kind == LineKind::Key ? 1 : 0;
    }
    if (found == Lines.size() || section.KeyLineCount == INT32_MAX) {
        return false;
    }
    // The key line as SetValue composes it: blanks around "=" would be part of the name or value.
    const std::string text = MakeKeyLine(KeyName, Value);
    if (text.size() > halvet::detail::LineStore::kMaxLineSize) {
        return false;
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
