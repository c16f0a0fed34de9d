#pragma once

// A command that the tool runs and waits for, its exit status passed on as a shell passes it on.

#include <span>
#include <string>

namespace halvet::cli {

struct ChildOutcome {
    // The command's exit status; 128 + N when signal N ended it; 127 when it was not found and 126
    // when it was found but could not be run, as a shell says (error then says why).
    int status = 0;
    std::string error;  // the system's words on why the command could not be run; "" when it ran
};

// Runs command (its name looked up in PATH unless it holds a separator) with the tool's standard
// streams and environment, and waits for it to end. It inherits no descriptor or handle that the
// tool holds but those streams. While it runs, a request to end the tool (SIGTERM, SIGHUP, SIGINT
// and the like sent to the tool alone; Ctrl+C on Windows) is passed on to the command, and the
// tool goes on waiting for it: what the tool holds is let go of only when the command has ended.
ChildOutcome RunChild(std::span<const std::string> command);

}  // namespace halvet::cli
