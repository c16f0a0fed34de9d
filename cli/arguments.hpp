#pragma once

// The command line: options, then FILE, the command and its operands.

#include <span>
#include <string>
#include <vector>

#include "commands.hpp"
#include "options.hpp"

namespace halvet::cli {

struct Invocation {
    enum class Request { RunCommand, ShowHelp, ShowVersion, Invalid };

    Request request = Request::Invalid;
    std::string file;
    const CommandForm* command = nullptr;
    std::vector<std::string> operands;
    Options options;
    std::string error;  // for Invalid: what is wrong, naming FILE when there is one
};

// Parses the arguments after the program name. Until FILE, an argument that begins with "-" (other
// than "-" itself) is an option of OptionForms(), and "--help" and "--version" win over everything
// after them; a "--" there ends the options and is dropped. From FILE on every argument is an
// operand, with one exception: one "--" right after the command is dropped too, for scripts that
// end options there. Any other "--" is an operand, such as a key named "--".
Invocation ParseArguments(std::span<const char* const> args);

}  // namespace halvet::cli
