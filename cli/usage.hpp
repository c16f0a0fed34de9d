#pragma once

// The texts of --help and --version.

#include <string>

namespace halvet::cli {

// The usage of every command with one example each, the options and the exit statuses.
std::string HelpText();

// "halvet" and the project's version, on one line.
std::string VersionText();

}  // namespace halvet::cli
