/*
 * Builds the help and version texts as strings and leaves the printing to the caller. The help is
 * put together from top to bottom: fixed prose, a table of commands, examples, a table of options,
 * then more fixed prose. Both tables come from the lists that Commands() and OptionForms() return,
 * so an entry added there shows up here by itself, while the prose between them has to be kept in
 * step by hand. One helper turns an entry into the left column of its row, and AppendRow lays that
 * out beside the summary.
 */
#include "usage.hpp"

#include <algorithm>
#include <string_view>

#include "commands.hpp"
#include "options.hpp"

namespace halvet::cli {

namespace {

// The fixed start takes 12 characters, so with HelpText's command column of 30 a name and its
// operands have 18 left before the summary moves to the next line.
std::string Synopsis(const CommandForm& form) {
    std::string synopsis = "halvet FILE ";
    synopsis.append(form.name);
    if (!form.operands.empty()) {
        synopsis.append(" ").append(form.operands);
    }
    return synopsis;
}

// The left column of an option's row; its length also sets the width of the whole option table, so
// HelpText calls this twice for each option.
std::string OptionUsage(const OptionForm& form) {
    std::string usage;
    if (!form.shortName.empty()) {
        usage.append(form.shortName).append(", ");
    }
    usage.append(form.name);
    // A value that may be left out carries its own "=" inside the brackets, so it follows the name
    // with nothing between. This test has to come before the one for other values, which would put
    // a separator in front.
    if (form.value.starts_with('[')) {
        usage.append(form.value);  // "[=SUFFIX]"
    } else if (!form.value.empty()) {
        // A choice between fixed words is joined with "=", any other value with a blank: "A|B"
        // gives "--name=A|B", "SECONDS" gives "--wait SECONDS".
        usage.append(form.value.find('|') == std::string_view::npos ? " " : "=");
        usage.append(form.value);
    }
    return usage;
}

// Two columns: the first padded to width, the second's later lines indented to it; a first column
// wider than width puts the second on the next line.
void AppendRow(std::string& text, const std::string& left, std::string_view right,
               std::size_t width) {
    text.append("  ").append(left);
    // The second column starts after width + 4 characters either way. With width 30, a left side
    // of 12 gets 20 blanks (2 + 12 + 20 = 34), and one of 30 still gets 2. The branch also keeps
    // the unsigned subtraction below from wrapping around.
    if (left.size() > width) {
        text.append("\n").append(width + 4, ' ');
    } else {
        text.append(width + 2 - left.size(), ' ');
    }
    // right shrinks past each line feed, so end is searched anew in what remains. The last line is
    // left for the append after the loop, which ends the row; a summary therefore needs no line
    // feed of its own at the end.
    for (std::size_t end = right.find('\n'); end != std::string_view::npos;
         end = right.find('\n')) {
        text.append(right.substr(0, end)).append("\n").append(width + 4, ' ');
        right.remove_prefix(end + 1);
    }
    text.append(right).append("\n");
}

}  // namespace

std::string HelpText() {
    // Wide enough for most synopses, narrow enough to leave their summaries room in 80 columns.
    constexpr std::size_t kCommandWidth = 30;

    // The adjacent literals form one string, so each line needs its own "\n" and is wrapped by
    // hand.
    std::string text =
        "Usage: halvet [OPTIONS] [--] FILE COMMAND [--] [ARGUMENTS]\n"
        "       halvet --help | --version\n"
        "\n"
        "Reads, queries and edits a settings file of [section] lines, key=value lines\n"
        "and ';' comments; every comment and blank line is kept when the file is saved.\n"
        "\n"
        "Every command reads FILE as the program that owns such files reads it: by the\n"
        "dialect of FILE's name (python for setup.cfg and tox.ini, git for .gitconfig\n"
        "and .git/config, systemd for units, php for php.ini, ...), which 'halvet FILE\n"
        "dialect' prints with the rule that chose it, or by the one --dialect names. A\n"
        "name that says nothing gets the generic dialect, which refuses an edit of a\n"
        "line that the programs read differently. In the common grammar (--dialect\n"
        "common) blanks around names and values are no part of them, lines may be\n"
        "indented, '#' and ';' begin comments, deeper-indented lines continue a value\n"
        "(get joins them with line feeds, set and delete take them with the key), keys\n"
        "above the first header are the section \"\", and of two keys or sections of one\n"
        "name the last is in effect. set changes only the value's bytes, and a new key\n"
        "is written like the key line above it. For example, on a php.ini that holds\n"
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
        AppendRow(text, Synopsis(form), form.summary, kCommandWidth);
    }
    text.append("\nExamples:\n");
    for (const CommandForm& form : Commands()) {
        // An example is stored without the program name and without a line end; both are added
        // here.
        text.append("  halvet ").append(form.example).append("\n");
    }
    text.append(
        "  halvet app.ini set server offset -5\n"
        "  halvet --check --diff app.ini set server port 8082\n"
        "  halvet --format=sh app.ini list server\n"
        "\n"
        "Options, before FILE only (from FILE on, every argument is taken as it is):\n");
    // The widest option has to be known before the first row is written, hence two passes over the
    // table. With the maximum as width, no option's summary is pushed to the next line.
    std::size_t optionWidth = 0;
    for (const OptionForm& form : OptionForms()) {
        optionWidth = std::max(optionWidth, OptionUsage(form).size());
    }
    for (const OptionForm& form : OptionForms()) {
        AppendRow(text, OptionUsage(form), form.summary, optionWidth);
    }
    // "--" is no entry of the option table, so its row is added by hand, at the same width.
    AppendRow(text, "--", "ends the options, for a FILE that begins with '-'", optionWidth);
    // Which commands take which option is written out here, apart from each OptionForm's use, and
    // the exit statuses apart from ExitStatus: a change to either needs the same change in this
    // text.
    text.append(
        "A '--' right after COMMAND is dropped as well; any other '--' is an operand,\n"
        "so 'get s -- k' reads the key '--' with the default 'k'. --check, --diff,\n"
        "--backup and --exit-code serve set, add, delete and merge; --uncomment and\n"
        "--existing set and merge; --all set and delete; --value-pattern and\n"
        "--fixed-value set --all, delete and get-all; --format list and dialect (ini\n"
        "or json there); --prefix and --skip-invalid list with --format=sh; --type get\n"
        "and get-all; --missing-ok every command but set, add, merge and lock; --shared\n"
        "lock; any other command refuses them.\n"
        "\n"
        "Names and values are printed as the grammar reads them, one a line.\n"
        "set, delete and merge change only the lines they edit; every other line keeps\n"
        "its bytes and its line end, new lines end as most lines of FILE do, and a new\n"
        "FILE ends its lines as this system's text files do. An edit that leaves FILE's\n"
        "bytes as they are writes nothing. Each edit is all or nothing: FILE is locked\n"
        "(flock) from before reading it until it is saved once, and a refused key\n"
        "refuses the whole call. The other commands lock FILE shared. Other scripts\n"
        "take part through lock, which runs COMMAND under the edits' lock (--shared: the\n"
        "queries'), following FILE to the new file each save puts in its place, as\n"
        "flock FILE cannot.\n"
        "\n"
        "Exit status: 0 done; 1 not found; 2 usage error;\n"
        "             3 the file could not be read or written, or stayed locked;\n"
        "             4 with --check or --exit-code: done, and FILE changed (or would);\n"
        "             lock: COMMAND's status (128+N for signal N; 127 not found, 126\n"
        "             not runnable).\n");
    return text;
}

// The first piece is a std::string so that + joins text; two bare literals cannot be added.
std::string VersionText() { return std::string("halvet ") + HALVET_VERSION + "\n"; }

}  // namespace halvet::cli
