#pragma once

// The exact grammar's tests of a line, inline because loading runs them once per line of a file of
// millions. Every test is exact on bytes: no quoting, escaping or trimming.

#include <cstddef>
#include <string_view>

#include "halvet/detail/line_store.hpp"

namespace halvet::detail::exact {

// The kind of a line of size bytes that begins with first and ends with last (any bytes when it
// is empty, which holds no "=") and holds an "=" or not, as the scan found: "[...]" is a header,
// else a line that holds "=" and does not begin with ";" a key line. Written with & rather than &&,
// because the kinds of a file's lines follow no pattern that a branch predictor could learn.
inline LineKind KindByEnds(char first, char last, std::size_t size, bool holdsEquals) {
    const auto bit = [](bool test) { return static_cast<unsigned>(test); };
    const bool header = (bit(size >= 2) & bit(first == '[') & bit(last == ']')) != 0;
    const bool key = (bit(holdsEquals) & bit(first != ';')) != 0;
    return header ? LineKind::Section : (key ? LineKind::Key : LineKind::Other);
}

inline LineKind KindOf(std::string_view line, bool holdsEquals) {
    return line.empty() ? KindByEnds('\0', '\0', 0, holdsEquals)
                        : KindByEnds(line.front(), line.back(), line.size(), holdsEquals);
}

inline bool IsHeader(std::string_view line) { return KindOf(line, false) == LineKind::Section; }

// Whether a line that holds "=" or not would be a key line, were it no header.
inline bool IsKeyLineHolding(std::string_view line, bool holdsEquals) {
    return holdsEquals && !line.starts_with(';');
}

}  // namespace halvet::detail::exact
