#include "lock_command.hpp"

#include <halvet/halvet.hpp>

#include "child_process.hpp"
#include "document_file.hpp"
#include "message_text.hpp"

namespace halvet::cli {

Outcome RunLocked(const std::string& file, const Options& options,
                  std::span<const std::string> operands, std::string& /*out*/) {
    // An exclusive lock makes a missing FILE, as set does, so that scripts that append to it
    // and the tool's saves take turns from the first; a FILE that the command then leaves empty
    // goes again. The lock's descriptor is not inherited (close-on-exec): a command that outlives
    // the tool holds nothing.
    HalvetLock lock;
    const HalvetLock::Kind kind =
        options.shared ? HalvetLock::Kind::Shared : HalvetLock::Kind::Create;
    if (lock.Lock(file, kind, options.wait) != HalvetLock::Status::Held) {
        const Halvet::Error& error = lock.LastError();
        return Failure(ExitStatus::FileError,
                       file + ": " +
                           FailureText(error,
                                       kind == HalvetLock::Kind::Create &&
                                           error.reason == Halvet::Reason::Missing,
                                       options.wait));
    }
    const ChildOutcome ran = RunChild(operands);
    lock.Unlock();
    Outcome outcome{static_cast<ExitStatus>(ran.status), {}};
    if (!ran.error.empty()) {
        outcome.message = file + ": cannot run " + Quoted(operands[0]) + ": " + ran.error;
    }
    return outcome;
}

}  // namespace halvet::cli
