/*
 * Turns the argument list into one Invocation in two passes. The first walks the arguments once,
 * applying each option as it is met and gathering the rest as positional strings; the second reads
 * those as FILE, command and operands and checks them against the command's form. Options are
 * checked against the command only in the second pass, since they come before it on the line. The
 * first problem found ends the parse with an Invocation that carries the error text.
 */
#include "arguments.hpp"

#include <string_view>

#include "dialect_choice.hpp"

namespace halvet::cli {

namespace {

constexpr std::string_view kTryHelp = " (try 'halvet --help')";

// The request is left at its default, Invalid, so setting the error text is enough.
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

std::string Usage(const std::string& file, const CommandForm& command) {
    std::string usage = file + ": usage: halvet FILE ";
    usage.append(command.name);
    if (!command.operands.empty()) {
        usage.append(" ").append(command.operands);
    }
    return usage;
}

// With minOperands 1 and repeatGroup 2, counts 1, 3 and 5 pass (up to maxOperands) and 2 fails.
// The range test comes first so that the unsigned subtraction cannot wrap, and a repeatGroup of 0
// is caught before the remainder would divide by it.
bool OperandCountFits(const CommandForm& command, std::size_t count) {
    if (count < command.minOperands || count > command.maxOperands) {
        return false;
    }
    return command.repeatGroup == 0 || (count - command.minOperands) % command.repeatGroup == 0;
}

}  // namespace

Invocation ParseArguments(std::span<const char* const> args) {
    std::vector<std::string> positional;
    // Options stand before FILE only: after it every argument is an operand, so that a value such
    // as "-h" is stored rather than taken for a request. One "--" is dropped where a script puts it
    // to end the options: before FILE, or right after the command. Anywhere else it is an operand,
    // or "delete SECTION --" would delete the whole section instead of the key "--".
    Options options;
    std::vector<const OptionForm*> given;
    bool optionsEnded = false;
    bool droppedAfterCommand = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view text(args[i]);
        if (text == "--" && !optionsEnded) {
            optionsEnded = true;
            continue;
        }
        // Two positionals mean that FILE and the command have just been read; the flag lets a
        // second "--" there through as an operand.
        if (text == "--" && positional.size() == 2 && !droppedAfterCommand) {
            droppedAfterCommand = true;
            continue;
        }
        // A lone "-" is too short to be an option, so it becomes FILE.
        if (optionsEnded || text.size() < 2 || text[0] != '-') {
            positional.emplace_back(text);
            optionsEnded = true;
            continue;
        }
        std::string_view value;
        bool hasValue = false;
        const OptionForm* option = FindOption(text, value, hasValue);
        if (option == nullptr) {
            return Invalid("unknown option '" + std::string(text) + "'; '--' ends the options");
        }
        // A value form that starts with "[" is optional: it never consumes the next argument.
        if (!option->value.empty() && !hasValue && !option->value.starts_with('[')) {
            if (i + 1 >= args.size()) {
                return Invalid(std::string(option->name) + " needs " + std::string(option->value));
            }
            // The next argument is taken whatever it looks like, even "--" or one that begins with
            // "-".
            value = args[++i];
        }
        if (std::string error = Apply(*option, value, options); !error.empty()) {
            return Invalid(std::move(error));
        }
        if (options.help) {
            return Request(Invocation::Request::ShowHelp);
        }
        if (options.version) {
            return Request(Invocation::Request::ShowVersion);
        }
        given.push_back(option);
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
    for (const OptionForm* option : given) {
        if (!Serves(*call.command, option->use)) {
            return Invalid(call.file + ": " + std::string(option->name) + " does not serve " +
                           std::string(call.command->name));
        }
    }
    // The 2 are FILE and the command; the size check above keeps this from wrapping.
    if (!OperandCountFits(*call.command, positional.size() - 2)) {
        return Invalid(Usage(call.file, *call.command));
    }
    if (std::string error = ChooseGrammar(call.file, options); !error.empty()) {
        return Invalid(call.file + ": " + error);
    }
    // The strings are moved out, so positional must not be read after this.
    call.operands.assign(std::make_move_iterator(positional.begin() + 2),
                         std::make_move_iterator(positional.end()));
    call.options = options;
    call.request = Invocation::Request::RunCommand;
    return call;
}

}  // namespace halvet::cli
