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
        "Every command reads FILE as most programs read their settings (the common grammar):\n"
        "blanks around names and values are no part of them, lines may be indented, '#' and\n"
        "';' begin comments, deeper-indented lines continue a value (get joins them with line\n"
        "feeds, set and delete take them with the key), keys above the first header are the\n"
        "section \"\", and of two keys or sections of one name the last is in effect. set\n"
        "changes only the value's bytes, and a new key is written like the key line above it.\n"
        "For example, on a php.ini that holds\n"
        "    [PHP]\n"
        "    ;memory_limit = 64M\n"
        "    memory_limit = 128M\n"
        "'halvet php.ini get PHP memory_limit' prints 128M, and 'halvet php.ini set PHP\n"
        "memory_limit 256M' makes the last line 'memory_limit = 256M'. With --exact the\n"
        "key is 'memory_limit ' and its value ' 128M', and that set adds a second line\n"
        "'memory_limit=256M' to the section.\n"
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
        "  --exact          read FILE by the designed grammar instead: every byte counts,\n"
        "                   '[' and ']' at the ends of the line make a header, a line that\n"
        "                   holds '=' and begins with no ';' is a key, the first namesake wins\n"
        "  --ignore-case    compare section and key names ignoring ASCII case\n"
        "  --first          the first of two keys or sections of one name is in effect\n"
        "  --version        show the version\n"
        "  --wait SECONDS   wait so long for another process that holds FILE locked\n");
    text.append("                   (default ")
        .append(std::to_string(HalvetLock::kDefaultWait.count() / 1000))
        .append("; 0 fails at once)\n");
    text.append(
        "  --               end the options, for a FILE that begins with '-'; the first '--'\n"
        "                   is dropped wherever it stands\n"
        "\n"
        "Names and values are printed as the grammar reads them, one a line.\n"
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
