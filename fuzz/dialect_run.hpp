// The fuzz target's run in a dialect: an input whose first byte is 0xF5 to 0xFD names one of the
// dialects that have a reference (reference_dialect.hpp); its next bytes are the file, its back
// the steps, as in the grammars' run (driver.cpp).

#pragma once

#include <string>
#include <string_view>

namespace halvet::fuzz {

// Whether the input names a dialect.
bool NamesDialect(std::string_view input);
void RunDialect(std::string_view input, const std::string& path);

}  // namespace halvet::fuzz
