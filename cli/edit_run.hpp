#pragma once

// What every edit command shares: FILE locked from before the read until the save, the edit made
// in memory, and FILE written only when its bytes change, and never with --check.

#include <functional>
#include <halvet/halvet.hpp>
#include <string>

#include "options.hpp"
#include "outcome.hpp"

namespace halvet::cli {

// Loads file under kind's lock (Create: a missing file is an empty document), applies edit and,
// unless edit fails or --check is given, saves the document when its bytes differ from the
// file's; an edit that fails writes nothing. With --diff, out gets the change as a unified diff.
// Returns edit's failure, a load or save failure, or Done; Changed instead of Done when the file
// changed (or would) and --check or --exit-code asked to be told.
Outcome RunEdit(const std::string& file, const Options& options, HalvetLock::Kind kind,
                const std::function<Outcome(Halvet&)>& edit, std::string& out);

}  // namespace halvet::cli
