#pragma once

// The change of a file as a unified diff, the form that patch -p1 and git apply take.

#include <string>
#include <string_view>

namespace halvet::cli {

// The diff from before to after of the file named name, with three lines of context: "--- a/name"
// ("--- /dev/null" when the file did not exist), "+++ b/name", then the hunks. Lines are cut at
// LF, as patch cuts them, so a CR stays part of its line; a last line without an LF is followed by
// "\ No newline at end of file". "" when before and after are equal.
std::string UnifiedDiff(std::string_view name, bool existed, std::string_view before,
                        std::string_view after);

}  // namespace halvet::cli
