#pragma once

// How a run of the tool ends: its exit status and, on failure, the one line it writes to stderr.

#include <string>
#include <utility>

namespace halvet::cli {

// Changed only where the caller asked for it (--check, --exit-code): 0 stays "done" for scripts
// that know no other success.
enum class ExitStatus : int { Done = 0, NotFound = 1, UsageError = 2, FileError = 3, Changed = 4 };

struct Outcome {
    ExitStatus status = ExitStatus::Done;
    std::string message;  // without the program name and the line end; empty when done
};

inline Outcome Done() { return {}; }

// Done, and FILE changed (or, with --check, would change).
inline Outcome Changed() { return {ExitStatus::Changed, {}}; }

inline Outcome Failure(ExitStatus status, std::string message) {
    return {status, std::move(message)};
}

inline bool Failed(const Outcome& outcome) {
    return outcome.status != ExitStatus::Done && outcome.status != ExitStatus::Changed;
}

}  // namespace halvet::cli
