// halvet: reads, queries and edits a settings file from the command line.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <span>
#include <string>

#include "arguments.hpp"
#include "outcome.hpp"
#include "system.hpp"
#include "usage.hpp"

namespace {

using halvet::cli::ExitStatus;
using halvet::cli::Invocation;
using halvet::cli::Outcome;

Outcome Run(const Invocation& call, std::string& out) {
    switch (call.request) {
        case Invocation::Request::ShowHelp:
            out = halvet::cli::HelpText();
            return halvet::cli::Done();
        case Invocation::Request::ShowVersion:
            out = halvet::cli::VersionText();
            return halvet::cli::Done();
        case Invocation::Request::RunCommand:
            return call.command->run(call.file, call.options, call.operands, out);
        case Invocation::Request::Invalid:
            break;
    }
    return halvet::cli::Failure(ExitStatus::UsageError, call.error);
}

// A script reading $(halvet ...) must not take a cut-off answer for the whole one.
Outcome Print(const std::string& out) {
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
        const int error = errno;
        return halvet::cli::Failure(ExitStatus::FileError,
                                    std::string("standard output: ") + std::strerror(error));
    }
    return halvet::cli::Done();
}

}  // namespace

int main(int argc, char** argv) try {
    halvet::cli::PrepareStandardStreams();
    const std::span<const char* const> args(argv, static_cast<std::size_t>(argc));
    const Invocation call = halvet::cli::ParseArguments(args.empty() ? args : args.subspan(1));
    std::string out;
    Outcome outcome;
    try {
        outcome = Run(call, out);
    } catch (const std::bad_alloc&) {
        // The class reports running out of memory as a failed read or write; this is the tool's
        // own, named with FILE as every failure of a command is.
        out.clear();
        outcome = halvet::cli::Failure(ExitStatus::FileError,
                                       call.file + ": " + halvet::cli::SystemErrorText(ENOMEM));
    }
    if (const Outcome printed = Print(out); !Failed(outcome) && Failed(printed)) {
        outcome = printed;
    }
    // The lock command passes on its command's status, which says nothing of its own.
    if (Failed(outcome) && !outcome.message.empty()) {
        // When stderr fails too, there is nowhere left to tell.
        static_cast<void>(std::fprintf(stderr, "halvet: %s\n", outcome.message.c_str()));
    }
    return static_cast<int>(outcome.status);
} catch (const std::bad_alloc&) {
    // The class reports running out of memory as a failed read or write; this is the tool's own.
    static_cast<void>(std::fputs("halvet: out of memory\n", stderr));
    return static_cast<int>(ExitStatus::FileError);
}
