// The pieces of a line that every grammar's reference cuts the same way.

#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace halvet::fuzz {

// Blanks are space and tab in every grammar.
constexpr std::string_view kBlanks = " \t";

std::string_view Trim(std::string_view text);
// The blanks that start the line: all of it for a line of blanks.
std::size_t Indent(std::string_view line);
// The lines of a key's text, without their ends.
std::vector<std::string_view> LinesOf(std::string_view text);
char Lower(char c);

}  // namespace halvet::fuzz
