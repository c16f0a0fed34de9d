#pragma once

// The command line: options, then FILE, the command and its operands.

#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "commands.hpp"

namespace halvet::cli {

struct Invocation {
    enum class Request { RunCommand, ShowHelp, ShowVersion, Invalid };

    Request request = Request::Invalid;
    std::string file;
    const CommandForm* command = nullptr;
    std::vector<std::string> operands;
    DocumentOptions options;  // how FILE is read: the lock's wait, the grammar, its switches
    std::string error;        // for Invalid: what is wrong, naming FILE when there is one
};

// Parses the arguments after the program name. Before FILE and before "--", an argument that
// begins with "-" (other than "-" itself) is an option, and "--help" and "--version" win over
// everything after them. From FILE on every argument is an operand; the first "--" is dropped.
// "--wait SECONDS" (or "--wait=SECONDS") sets how long to wait for another process's lock on FILE,
// HalvetLock::kDefaultWait unless given; 0 fails at once. FILE is read in the common grammar unless
// "--exact" asks for the designed one; "--ignore-case" and "--first" turn on the class's switches.
Invocation ParseArguments(std::span<const char* const> args);

}  // namespace halvet::cli
