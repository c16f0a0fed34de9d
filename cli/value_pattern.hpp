#pragma once

// --value-pattern and --fixed-value, as git config names them: which lines of a key set --all,
// delete and get-all take, by their values.

#include <halvet/halvet.hpp>
#include <string>
#include <string_view>

#include "options.hpp"

namespace halvet::cli {

// The test of options' --value-pattern (every value when none was given) into match: a POSIX
// extended regular expression found anywhere in the value, as git config's value-pattern is,
// and one that begins with "!" takes the values it does not find; with --fixed-value the value
// equal to the pattern's text. "" on success, else why the pattern was refused.
std::string ValueTest(const Options& options, Halvet::ValueMatch& match);

}  // namespace halvet::cli
