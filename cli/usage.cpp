#include "usage.hpp"

#include <algorithm>
#include <halvet/halvet.hpp>
#include <string_view>

#include "commands.hpp"

namespace halvet::cli {

namespace {

std::string Synopsis(const CommandForm& form) {
    std::string synopsis = "halvet FILE ";
    synopsis.append(form.name);
    if (!form.operands.empty()) {
        synopsis.append(" ").append(form.operands);
    }
    return synopsis;
}

}  // namespace

std::string HelpText() {
    std::size_t width = 0;
    for (const CommandForm& form : Commands()) {
        width = std::max(width, Synopsis(form).size());
    }

    std::string text =
        "Usage: halvet [OPTIONS] [--] FILE COMMAND [ARGUMENTS]\n"
        "       halvet --help | --version\n"
        "\n"
        "Reads, queries and edits a settings file of [section] lines, key=value lines and ';'\n"
        "comments; every comment and blank line is kept when the file is saved.\n"
        "\n"
        "Commands:\n";
    for (const CommandForm& form : Commands()) {
        const std::string synopsis = Synopsis(form);
        text.append("  ").append(synopsis).append(width + 2 - synopsis.size(), ' ');
        text.append(form.summary).append("\n");
    }
    text.append("\nExamples:\n");
    for (const CommandForm& form : Commands()) {
        text.append("  halvet ").append(form.example).append("\n");
    }
    text.append(
        "  halvet app.ini set server offset -5\n"
        "\n"
        "Options (before FILE only: from FILE on, every argument is taken as it is):\n"
        "  -h, --help       show this help\n"
        "  --version        show the version\n"
        "  --wait SECONDS   wait so long for another process that holds FILE locked\n");
    text.append("                   (default ")
        .append(std::to_string(HalvetLock::kDefaultWait.count() / 1000))
        .append("; 0 fails at once)\n");
    text.append(
        "  --               end the options, for a FILE that begins with '-'; the first '--'\n"
        "                   is dropped wherever it stands\n"
        "\n"
        "Names and values are printed as they stand in the file, one a line.\n"
        "set and delete change only the lines they edit; every other line keeps its bytes\n"
        "and its line end, and new lines end as most lines of FILE do. They lock FILE\n"
        "(flock) from before reading it until it is saved; the other commands lock it shared.\n"
        "\n"
        "Exit status: 0 done; 1 not found; 2 usage error;\n"
        "             3 the file could not be read or written, or stayed locked.\n");
    return text;
}

std::string VersionText() { return std::string("halvet ") + HALVET_VERSION + "\n"; }

}  // namespace halvet::cli
