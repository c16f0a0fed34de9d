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
    std::size_t found = Lines.size();
    std::int32_t keysBefore = 0;  // the section's key lines above the one found
    std::int32_t keysSeen = 0;
    CommentedOut parts;
    CommentedOut foundParts;
    for (std::size_t i = at + 1; i < Lines.size() && Lines[i].Kind() != LineKind::Section; ++i) {
        if (Lines[i].Kind() == LineKind::Key) {
            ++keysSeen;
        } else if (Lines[i].Kind() == LineKind::Other && Split(Text(Lines[i]), parts) &&
                   !IsSectionLine(parts.keyLine) && IsKeyLine(parts.keyLine) &&
                   KeyNameOf(parts.keyLine) == KeyName) {
            found = i;
            foundParts = parts;
            keysBefore = keysSeen;
        }
    }
    if (found == Lines.size() || section.KeyLineCount == INT32_MAX) {
        return false;
    }
    // The key and the blanks around "=" as the line has them, then the new value.
    const std::string_view keyLine = foundParts.keyLine;
    const std::size_t equals = keyLine.find('=');
    const std::size_t valueAt =
        std::min(keyLine.find_first_not_of(kBlanks, equals + 1), keyLine.size());
    std::string text;
    text.reserve(foundParts.indentation.size() + valueAt + Value.size());
    text.append(foundParts.indentation).append(keyLine.substr(0, valueAt)).append(Value);
    if (text.size() > halvet::detail::LineStore::kMaxLineSize) {
        return false;
    }
    const LineRef line = StoreEdit(text, LineKind::Key, Lines[found].End(), false);
    section.KeyLines.resize(static_cast<std::size_t>(section.KeyLineCount));
    section.KeyLines.insert(section.KeyLines.begin() + keysBefore, line);
    ++section.KeyLineCount;
    Lines[found] = line;
    // The line stands in the lines as if the last rebuild had put it there.
    editMark_ = store_.EditBytes();
    return true;
}
