#pragma once

// The commands of the tool, each a row of one table that the argument parser and the help text
// share.

#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "document_file.hpp"
#include "outcome.hpp"

namespace halvet::cli {

struct CommandForm {
    std::string_view name;
    std::string_view operands;  // as the usage shows them, e.g. "SECTION KEY [DEFAULT]"
    std::size_t minOperands;
    std::size_t maxOperands;
    std::string_view summary;
    std::string_view example;  // the arguments of one call, FILE first
    // Runs the command on file, read as options say; what it prints goes to out, one name or
    // value a line.
    Outcome (*run)(const std::string& file, const DocumentOptions& options,
                   std::span<const std::string> operands, std::string& out);
};

std::span<const CommandForm> Commands();

// The command of that name, or nullptr.
const CommandForm* FindCommand(std::string_view name);

}  // namespace halvet::cli
