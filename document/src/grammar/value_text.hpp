#pragma once

// The texts of values as each dialect's program reads and writes them: quotes, escapes, inline
// comments, the blanks it trims and how it joins continued lines. Pure functions of text, so that
// the reading, the edits and the tests share one rule for each program.

#include <cstddef>
#include <string>
#include <string_view>

#include "halvet/halvet.hpp"

namespace halvet::detail::grammar {

// What the dialect's program makes of a value's text: raw is the key unit from the first byte
// after its delimiter to its end, continuation lines included with their line ends (CR LF, CR or
// LF) as the file holds them. value: the value the program reads; commentAt: where an inline
// comment begins in raw (npos when none), so an edit can keep it.
struct ValueRead {
    std::string value;
    std::size_t commentAt = std::string_view::npos;
};
ValueRead ReadValue(Halvet::Grammar dialect, std::string_view raw);

// The text that, standing right after the delimiter and its blanks, the program reads back as
// value (quoted and escaped as the program's own writer would, only where needed; a value holding
// LF continued as the dialect continues values, each new line ended by lineEnd and indented by
// continuationIndent where the dialect continues by indentation). False, with why set, where the
// dialect has no form for the value.
bool WriteValue(Halvet::Grammar dialect, std::string_view value, std::string_view lineEnd,
                std::string_view continuationIndent, std::string& text, Halvet::Refusal& why);

// Whether value is one that every dialect writes as it stands: printable ASCII but quotes, comment
// marks and backslashes, with no blank at either end and none doubled. The generic dialect takes
// such a value at once, without writing it in each dialect to compare.
bool EveryDialectWritesAsItStands(std::string_view value);

// git: the section name of a header's inside ("remote \"origin\"" -> "remote.origin", the section
// part lower-cased, the subsection kept and unescaped; "a.B" -> "a.b") and the header's inside for
// a name ("remote.origin" -> "remote \"origin\"").
std::string GitSectionName(std::string_view inside);
std::string GitHeaderInside(std::string_view name);

}  // namespace halvet::detail::grammar
