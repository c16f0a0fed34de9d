#pragma once

// The commands of the tool, each a row of one table that the argument parser and the help text
// share.

#include <cstddef>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "options.hpp"
#include "outcome.hpp"

namespace halvet::cli {

struct CommandForm {
    std::string_view name;
    std::string_view operands;  // as the usage shows them, e.g. "SECTION KEY [DEFAULT]"
    std::size_t minOperands;
    std::size_t maxOperands;
    std::size_t repeatGroup;  // operands beyond minOperands come in groups of this many; 0: none
    OptionUse kind;           // Edits, Sets or Lists for the options that serve it; else Any
    std::string_view summary;
    std::string_view example;  // the arguments of one call, FILE first
    // Runs the command on file as options say; what it prints goes to out, one name or value a
    // line unless the command's format says otherwise.
    Outcome (*run)(const std::string& file, const Options& options,
                   std::span<const std::string> operands, std::string& out);
};

constexpr std::size_t kAnyNumber = std::numeric_limits<std::size_t>::max();

std::span<const CommandForm> Commands();

// The command of that name, or nullptr.
const CommandForm* FindCommand(std::string_view name);

// Whether an option of that use serves the command.
bool Serves(const CommandForm& command, OptionUse use);

}  // namespace halvet::cli
