#pragma once

// The commands that change FILE: set, add, delete and merge. Each is all or nothing: it checks
// every key first, makes every change in memory under one exclusive lock, and saves once.

#include <span>
#include <string>

#include "options.hpp"
#include "outcome.hpp"

namespace halvet::cli {

// set SECTION KEY VALUE [KEY VALUE]...
Outcome SetValues(const std::string& file, const Options& options,
                  std::span<const std::string> operands, std::string& out);

// add SECTION KEY VALUE [KEY VALUE]...: one more line of each key.
Outcome AddValues(const std::string& file, const Options& options,
                  std::span<const std::string> operands, std::string& out);

// delete SECTION [KEY]...: the keys, or without keys every section of the name.
Outcome DeleteEntries(const std::string& file, const Options& options,
                      std::span<const std::string> operands, std::string& out);

// merge [SECTION]: every key of the INI text on standard input, set in the section it stands in,
// or in SECTION for the keys above the text's first header.
Outcome MergeInput(const std::string& file, const Options& options,
                   std::span<const std::string> operands, std::string& out);

}  // namespace halvet::cli
