#pragma once

// halvet FILE lock -- COMMAND [ARG]...: COMMAND run under the lock that the tool's edits take.

#include <span>
#include <string>

#include "options.hpp"
#include "outcome.hpp"

namespace halvet::cli {

// Locks file as the edits do (--shared: as the queries do), waiting up to options.wait, runs
// operands as a command while holding it, and ends with the command's exit status (see
// RunChild). A lock that cannot be had is ExitStatus::FileError, as for the other commands.
Outcome RunLocked(const std::string& file, const Options& options,
                  std::span<const std::string> operands, std::string& out);

}  // namespace halvet::cli
