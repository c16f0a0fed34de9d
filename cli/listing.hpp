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
// them back. Returns "" or, when a text cannot be given in that form (a key that is no shell name,
// a text that is not UTF-8 for JSON), the reason, naming the text; out is then unspecified.
std::string ListKeys(const Halvet& doc, const std::vector<std::int32_t>& sections,
                     const Options& options, std::string& out);

}  // namespace halvet::cli
