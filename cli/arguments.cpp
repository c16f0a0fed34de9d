#include "arguments.hpp"

#include <cstdlib>
#include <halvet/halvet.hpp>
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

// A number of seconds, fractions allowed, up to a day; false for anything else. Plain digits and
// a point only: strtod alone would take signs, blanks, "inf" and hexadecimal too.
bool ParseSeconds(std::string_view text, std::chrono::milliseconds& wait) {
    constexpr double kLongest = 24.0 * 60 * 60;
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string_view::npos) {
        return false;
    }
    const std::string digits(text);
    char* end = nullptr;
    const double seconds = std::strtod(digits.c_str(), &end);
    if (end != digits.c_str() + digits.size() || !(seconds >= 0 && seconds <= kLongest)) {
        return false;
    }
    // Rounded up by hand: std::ceil would cost every run the loading of libm.
    const double milliseconds = seconds * 1000;
    auto whole = static_cast<std::int64_t>(milliseconds);
    if (static_cast<double>(whole) < milliseconds) {
        ++whole;
    }
    wait = std::chrono::milliseconds(whole);
    return true;
}

}  // namespace

Invocation ParseArguments(std::span<const char* const> args) {
    std::vector<std::string> positional;
    // Options stand before FILE only: after it every argument is an operand, so that a value such
    // as "-h" is stored rather than taken for a request. One "--" is dropped where a script puts it
    // to end the options: before FILE, or right after the command. Anywhere else it is an operand,
    // or "delete SECTION --" would delete the whole section instead of the key "--".
    DocumentOptions options;
    bool optionsEnded = false;
    bool dashDashDropped = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view text(args[i]);
        constexpr std::string_view kWait = "--wait";
        const bool endsOptions = positional.empty() || positional.size() == 2;
        if (text == "--" && !dashDashDropped && endsOptions) {
            dashDashDropped = true;
            optionsEnded = true;
        } else if (optionsEnded || text.size() < 2 || text[0] != '-') {
            positional.emplace_back(text);
            optionsEnded = true;
        } else if (text == "--help" || text == "-h") {
            return Request(Invocation::Request::ShowHelp);
        } else if (text == "--version") {
            return Request(Invocation::Request::ShowVersion);
        } else if (text == "--exact") {
            options.grammar = Halvet::Grammar::Exact;
        } else if (text == "--ignore-case") {
            options.ignoreCase = true;
        } else if (text == "--first") {
            options.firstNamesake = true;
        } else if (text == kWait || text.starts_with("--wait=")) {
            std::string_view seconds;
            if (text.size() > kWait.size()) {
                seconds = text.substr(kWait.size() + 1);
            } else if (i + 1 < args.size()) {
                seconds = args[++i];
            } else {
                return Invalid("--wait needs a number of seconds");
            }
            if (!ParseSeconds(seconds, options.wait)) {
                return Invalid("--wait takes a number of seconds from 0 to 86400, not '" +
                               std::string(seconds) + "'");
            }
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
    call.options = options;
    call.request = Invocation::Request::RunCommand;
    return call;
}

}  // namespace halvet::cli
