#pragma once

// Which grammar FILE is read by: --dialect, --exact, or the dialect that FILE's name gives; and the
// command that tells which and why.

#include <span>
#include <string>

#include "options.hpp"
#include "outcome.hpp"

namespace halvet::cli {

// Chooses the grammar of file into options.grammar and options.grammarRule: the one --dialect or
// --exact names, or else the default, the dialect of file's name (Halvet::GrammarFor, asked of the
// path made absolute and normal, lexically, so that a relative path counts the folders it stands
// in). The text of the usage error when --dialect and --exact disagree, or "".
std::string ChooseGrammar(const std::string& file, Options& options);

// The command dialect: the grammar in effect and the rule that chose it, one line each (with
// --format=json, one JSON object). Reads no file.
Outcome ShowDialect(const std::string& file, const Options& options,
                    std::span<const std::string> operands, std::string& out);

}  // namespace halvet::cli
