#pragma once

// The common grammar: lines as most programs read their settings files. Blanks (space, tab) at the
// ends of a line and around names and values are no part of them; ";" and "#" begin comments; a
// key's value goes on over the lines indented deeper than its key line. A key line held with the
// lines that continue its value is one text with their line ends inside it: a key unit.

#include <cstddef>
#include <string>
#include <string_view>

#include "halvet/detail/line_store.hpp"
#include "halvet/halvet.hpp"

namespace halvet::detail::common {

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Where the first CR or LF stands, or npos: a plain loop, where find_first_of("\r\n") would call
// memchr for every byte.
inline std::size_t LineEndIn(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            return i;
        }
    }
    return std::string_view::npos;
}

// The number of blanks the line begins with.
inline std::size_t IndentOf(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && IsBlank(line[i])) {
        ++i;
    }
    return i;
}

inline std::string_view TrimBlanks(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && IsBlank(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

// The kind of a line that continues no value, by its text trimmed: a comment or a blank line is an
// other line, "[...]" a header, a line that holds "=" a key line (holdsEquals says whether it
// does, as the scan found). Inline, because loading runs it once per line of a file of millions.
inline LineKind KindOf(std::string_view line, bool holdsEquals) {
    // Most lines have no blank at either end: their ends decide without a trim.
    const std::string_view text =
        line.empty() || IsBlank(line.front()) || IsBlank(line.back()) ? TrimBlanks(line) : line;
    if (text.empty() || text.front() == ';' || text.front() == '#') {
        return LineKind::Other;
    }
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
        return LineKind::Section;
    }
    return holdsEquals ? LineKind::Key : LineKind::Other;
}

// Whether line, right below a key line indented by keyIndent or below a line that continues its
// value, continues that value: it is not blank, no comment, and indented deeper.
inline bool Continues(std::string_view line, std::size_t keyIndent) {
    const std::size_t indent = IndentOf(line);
    return indent > keyIndent && indent < line.size() && line[indent] != ';' && line[indent] != '#';
}

// The name inside the brackets of a header line, trimmed.
std::string_view SectionNameOf(std::string_view header);

// The name of a key unit: what stands before the first "=", trimmed.
std::string_view KeyNameOf(std::string_view unit);

// The key line of a key unit, without the lines that continue its value.
std::string_view FirstLineOf(std::string_view unit);

// Where the value stands in a key line: from the first non-blank after the first "=" to the last
// non-blank; an empty value stands at the end of the line, after any blanks.
struct ValueSpan {
    std::size_t begin;
    std::size_t end;
};
ValueSpan ValueSpanOf(std::string_view keyLine);

// The value of a key unit: the key line's value, then each further line trimmed, joined by LF.
std::string ValueOf(std::string_view unit);

// Whether a key line composed of these texts, and a header of this name, read back as them:
// Reason::None when they do, else TextRefused with the text and why not. Line breaks are the
// caller's.
Halvet::Error WhyNotReadBack(std::string_view section, std::string_view key,
                             std::string_view value);

}  // namespace halvet::detail::common
