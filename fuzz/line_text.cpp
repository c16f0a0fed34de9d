/*
 * Cuts text by blanks and line ends without copying: the views that Trim and LinesOf return point
 * into the caller's text, which must outlive them.
 */
#include "line_text.hpp"

namespace halvet::fuzz {

std::string_view Trim(std::string_view text) {
    const std::size_t begin = text.find_first_not_of(kBlanks);
    if (begin == std::string_view::npos) {
        // This view has no place in text, so a caller must check for empty before using its data()
        // as a position.
        return {};
    }
    return text.substr(begin, text.find_last_not_of(kBlanks) - begin + 1);
}

std::size_t Indent(std::string_view line) {
    const std::size_t first = line.find_first_not_of(kBlanks);
    return first == std::string_view::npos ? line.size() : first;
}

std::vector<std::string_view> LinesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    while (true) {
        const std::size_t end = text.find_first_of("\r\n");
        // Pushed before the end test, so there is at least one line: "" gives one empty line,
        // "a\n" gives "a" and "".
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) {
            return lines;
        }
        text.remove_prefix(end + (text.substr(end).starts_with("\r\n") ? 2 : 1));
    }
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

}  // namespace halvet::fuzz
