#include "arguments.hpp"

#include <string_view>

namespace halvet::cli {

namespace {

constexpr std::string_view kTryHelp = " (try 'halvet --help')";

Invocation Invalid(std::string error) {
    Invocation invalid;
    error.append(kTryHelp);
    invalid.error = std::move(error);
    return invalid;
}

Invocation Request(Invocation::Request request) {
    Invocation call;
    call.request = request;
    return call;
}

}  // namespace

Invocation ParseArguments(std::span<const char* const> args) {
    std::vector<std::string> positional;
    // Options stand before FILE only: after it every argument is an operand, so that a value such
    // as "-h" is stored rather than taken for a request. The first "--" is dropped wherever it
    // stands, as getopt does.
    bool optionsEnded = false;
    bool dashDashDropped = false;
    for (const char* arg : args) {
        const std::string_view text(arg);
        if (text == "--" && !dashDashDropped) {
            dashDashDropped = true;
            optionsEnded = true;
        } else if (optionsEnded || text.size() < 2 || text[0] != '-') {
            positional.emplace_back(text);
            optionsEnded = true;
        } else if (text == "--help" || text == "-h") {
            return Request(Invocation::Request::ShowHelp);
        } else if (text == "--version") {
            return Request(Invocation::Request::ShowVersion);
        } else {
            return Invalid("unknown option '" + std::string(text) + "'; '--' ends the options");
        }
    }

    if (positional.empty()) {
        return Invalid("missing FILE and command");
    }
    Invocation call;
    call.file = std::move(positional[0]);
    if (call.file.empty()) {
        return Invalid("the FILE name is empty");
    }
    if (positional.size() < 2) {
        return Invalid(call.file + ": missing command");
    }
    call.command = FindCommand(positional[1]);
    if (call.command == nullptr) {
        return Invalid(call.file + ": unknown command '" + positional[1] + "'");
    }
    const std::size_t operandCount = positional.size() - 2;
    if (operandCount < call.command->minOperands || operandCount > call.command->maxOperands) {
        std::string usage = call.file + ": usage: halvet FILE ";
        usage.append(call.command->name);
        if (!call.command->operands.empty()) {
            usage.append(" ").append(call.command->operands);
        }
        return Invalid(usage);
    }
    call.operands.assign(std::make_move_iterator(positional.begin() + 2),
                         std::make_move_iterator(positional.end()));
    call.request = Invocation::Request::RunCommand;
    return call;
}

}  // namespace halvet::cli
