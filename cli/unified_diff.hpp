#pragma once

// The change of a file as a unified diff, the form that patch -p1 and git apply take.

#include <string>
#include <string_view>

namespace halvet::cli {

// The diff from before to after of the file named name (relative to the folder that patch -p1 and
// git apply run in), with three lines of context: "--- a/name" ("--- /dev/null" when the file did
// not exist), "+++ b/name", each ended by a tab when name holds a blank and quoted as git quotes
// it when it holds a control byte or a quote, then the hunks of a shortest diff (Myers'; past a
// budget of some hundred million steps, a part still left is shown removed and added whole).
// Lines are cut at LF, as patch cuts them, so a CR stays part of its line; a last line without an
// LF is followed by "\ No newline at end of file". "" when before and after are equal.
std::string UnifiedDiff(std::string_view name, bool existed, std::string_view before,
                        std::string_view after);

// The name of file in a diff's header: its path from the current folder, with "/" between names;
// false, with why, for a file outside that folder, which patch -p1 and git apply run in would not
// reach.
bool DiffName(const std::string& file, std::string& name, std::string& why);

}  // namespace halvet::cli
