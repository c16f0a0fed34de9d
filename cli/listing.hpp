#pragma once

// list's three forms of a document's keys. None lets a value start a line or a shell command of
// its own: INI values hold no line end, shell values are single-quoted, JSON strings escaped.

#include <cstdint>
#include <halvet/halvet.hpp>
#include <string>
#include <vector>

#include "options.hpp"

namespace halvet::cli {

// Appends the sections numbered in sections, in their order, with all their keys, to out in
// options.format. As INI text, in the common grammar, the section "" goes first without a header
// and a value of several lines goes on over lines indented below its key, as the grammar reads
// them back. As shell assignments, each key's variable is the key, or with options.prefix P the
// name P_KEY with the key's '.', '-' and blanks made '_'; without a prefix, a name that the shell
// reads or sets itself (PATH, IFS, PS1, ...) is refused as a key that is no shell name is. Returns
// "" or, when a text cannot be given in that form (such a key, a text that is not UTF-8 for
// JSON), the reason, naming the text; out is then unspecified. With options.skipInvalid such a
// key is left out instead, and skipped gets a line that says so.
std::string ListKeys(const Halvet& doc, const std::vector<std::int32_t>& sections,
                     const Options& options, std::string& out, std::vector<std::string>& skipped);

}  // namespace halvet::cli
