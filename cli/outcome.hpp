#pragma once

// How a run of the tool ends: its exit status and, on failure, the one line it writes to stderr.

#include <string>
#include <utility>

namespace halvet::cli {

enum class ExitStatus : int { Done = 0, NotFound = 1, UsageError = 2, FileError = 3 };

struct Outcome {
    ExitStatus status = ExitStatus::Done;
    std::string message;  // without the program name and the line end; empty when done
};

inline Outcome Done() { return {}; }

inline Outcome Failure(ExitStatus status, std::string message) {
    return {status, std::move(message)};
}

inline bool Failed(const Outcome& outcome) { return outcome.status != ExitStatus::Done; }

}  // namespace halvet::cli
