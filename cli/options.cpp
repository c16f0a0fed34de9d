/*
 * Turns the text of command-line options into fields of Options, driven by one constant table that
 * also carries the help texts. FindOption matches an argument against the table's rows and hands
 * back the row, with any value joined to it by '='. Apply then either sets the bool member the row
 * points to or calls the row's handler, which parses the value and stores it. A handler answers
 * with "" when it took the value and otherwise with a message quoting the refused text. Nothing is
 * kept between calls except what lands in the caller's Options.
 */
#include "options.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <system_error>

namespace halvet::cli {

namespace {

// A number of seconds, fractions allowed, or "inf" (also "infinity", in any case) for a wait
// without end, which a number too large for the clock is too; false for anything else. Plain
// digits and a point only: strtod alone would take signs, blanks, "nan" and hexadecimal too.
bool ParseSeconds(std::string_view text, std::chrono::milliseconds& wait) {
    // The copy serves twice: its case can be folded, and it ends in a NUL, which strtod needs and
    // a string_view does not promise.
    std::string lower(text);
    for (char& c : lower) {
        // Folded by hand for ASCII alone, so the locale has no say: "INF" becomes "inf".
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    if (lower == "inf" || lower == "infinity") {
        wait = std::chrono::milliseconds::max();
        return true;
    }
    // No letter or sign is in the set, so "1e3", "0x10" and "-1" all stop here. Empty text must
    // too: strtod would consume nothing of it, and the check of end below would take that for a
    // complete read.
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string_view::npos) {
        return false;
    }
    char* end = nullptr;
    const double seconds = std::strtod(lower.c_str(), &end);
    // The character set still lets several points or a lone one through. For "1.2.3" strtod stops
    // after "1.2", and for "." it consumes nothing, so end falls short of the text's end in both.
    // The comparison is written negated so that a NaN would fail it too.
    if (end != lower.c_str() + lower.size() || !(seconds >= 0)) {
        return false;
    }
    // 2^63, the first number of milliseconds the count cannot hold (and a huge number of digits
    // reads as infinity).
    constexpr double kBeyond = 9223372036854775808.0;
    const double milliseconds = seconds * 1000;
    // This must come before the cast below: converting a double that int64_t cannot hold is
    // undefined behaviour.
    if (milliseconds >= kBeyond) {
        wait = std::chrono::milliseconds::max();
        return true;
    }
    // Rounded up by hand: std::ceil would cost every run the loading of libm.
    auto whole = static_cast<std::int64_t>(milliseconds);
    // The cast cuts off the fraction, so "0.0001", a tenth of a millisecond, would become 0, which
    // means failing at once; it becomes 1 instead. "1.5" gives exactly 1500 and stays. The
    // increment cannot overflow, as doubles from 2^52 up have no fraction.
    if (static_cast<double>(whole) < milliseconds) {
        ++whole;
    }
    wait = std::chrono::milliseconds(whole);
    return true;
}

// ParseSeconds writes its result only on success, so a refused value leaves options.wait as it
// was.
std::string Wait(std::string_view value, Options& options) {
    if (!ParseSeconds(value, options.wait)) {
        return "--wait takes a number of seconds or inf, not '" + std::string(value) + "'";
    }
    return {};
}

std::string Threads(std::string_view value, Options& options) {
    int count = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), count);
    // from_chars takes no blanks or '+' but does take a '-', hence the test for a negative count.
    // It stops at the first character that is no digit, so "4x" is caught by end, and a number too
    // large for int by error.
    if (value.empty() || error != std::errc() || end != value.data() + value.size() || count < 0) {
        return "--threads takes a whole number from 0 on, not '" + std::string(value) + "'";
    }
    options.threads = count;
    return {};
}

// Names match exactly, case included: "JSON" is refused.
std::string Format(std::string_view value, Options& options) {
    if (value == "ini") {
        options.format = OutputFormat::Ini;
    } else if (value == "sh") {
        options.format = OutputFormat::Shell;
    } else if (value == "json") {
        options.format = OutputFormat::Json;
    } else {
        return "--format takes ini, sh or json, not '" + std::string(value) + "'";
    }
    return {};
}

std::string Type(std::string_view value, Options& options) {
    if (value == "bool") {
        options.type = ValueType::Bool;
    } else if (value == "int") {
        options.type = ValueType::Int;
    } else if (value == "float") {
        options.type = ValueType::Float;
    } else {
        return "--type takes bool, int or float, not '" + std::string(value) + "'";
    }
    return {};
}

std::string Prefix(std::string_view value, Options& options) {
    const auto letter = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    };
    // Only the prefix itself is checked here; the name it forms with a key is checked when the
    // keys are listed. An empty prefix has to be refused because an empty options.prefix stands
    // for no prefix at all.
    if (value.empty() || !letter(value.front()) ||
        !std::all_of(value.begin(), value.end(),
                     [&](char c) { return letter(c) || (c >= '0' && c <= '9'); })) {
        return "--prefix takes a shell name (letters, digits, '_', no digit first), not '" +
               std::string(value) + "'";
    }
    options.prefix = value;
    return {};
}

std::string ValuePattern(std::string_view value, Options& options) {
    // A flag of its own, since an empty pattern is accepted and could not be told from no pattern
    // by the text alone.
    options.valuePattern = true;
    options.pattern = value;
    return {};
}

// Every grammar's name, in the enum's order: "exact, common, ..., samba, windows or generic".
std::string GrammarNames() {
    std::string names;
    constexpr auto kLast = Halvet::Grammar::Generic;
    // Stepping by one relies on the enumerators being consecutive from Exact to Generic. A grammar
    // added after Generic is left out of the message until kLast is moved.
    for (auto g = Halvet::Grammar::Exact; g <= kLast;
         g = static_cast<Halvet::Grammar>(static_cast<int>(g) + 1)) {
        names.append(g == Halvet::Grammar::Exact ? ""
                     : g == kLast                ? " or "
                                                 : ", ")
            .append(Halvet::GrammarName(g));
        // Leaves before the increment, so g is never given a value past the last enumerator.
        if (g == kLast) {
            break;
        }
    }
    return names;
}

std::string Dialect(std::string_view value, Options& options) {
    if (!Halvet::GrammarNamed(value, options.dialect)) {
        return "--dialect takes " + GrammarNames() + ", not '" + std::string(value) + "'";
    }
    // Set only once the name is known, and separate from the dialect so that an explicit choice
    // can be told from the default.
    options.dialectGiven = true;
    return {};
}

// A suffix that keeps the copy beside FILE, in its folder, under another name.
std::string Backup(std::string_view value, Options& options) {
    // An empty suffix would give the copy FILE's own name, so "~" takes its place.
    options.backup = value.empty() ? "~" : value;
    if (value.find('/') != std::string_view::npos || value.find('\\') != std::string_view::npos) {
        return "--backup takes a suffix without '/' or '\\', not '" + std::string(value) + "'";
    }
    return {};
}

static_assert(HalvetLock::kDefaultWait == std::chrono::seconds(10), "the help of --wait says 10");

// In each row exactly one of the last two fields is set: a bool member for an option without a
// value, a handler for one whose third field describes a value. Apply relies on this. Line breaks
// in the help texts are placed by hand.
constexpr std::array kOptions{
    OptionForm{"--help", "-h", "", OptionUse::Any, "show this help", &Options::help, nullptr},
    OptionForm{"--version", "", "", OptionUse::Any, "show the version", &Options::version, nullptr},
    OptionForm{
        "--exact", "", "", OptionUse::Any,
        "read FILE by the designed grammar instead: every byte\ncounts, '[' and ']' at the "
        "ends of the line make a\nheader, a line that holds '=' and begins with no ';'\nis a "
        "key, the first namesake wins",
        &Options::exact, nullptr},
    OptionForm{"--dialect", "", "NAME", OptionUse::Any,
               "read FILE by dialect NAME, as its program reads it:\npython, git, systemd, "
               "desktop, php, mysql, samba,\nwindows, generic, common, or exact (as --exact); "
               "the\ncommand dialect tells which FILE is read by",
               nullptr, Dialect},
    OptionForm{"--ignore-case", "", "", OptionUse::Any,
               "compare section and key names ignoring ASCII case", &Options::ignoreCase, nullptr},
    OptionForm{"--first", "", "", OptionUse::Any,
               "the first of two keys or sections of one name is in\neffect",
               &Options::firstNamesake, nullptr},
    OptionForm{"--wait", "", "SECONDS", OptionUse::Any,
               "wait so long for another process that holds FILE locked\n(default 10; 0 fails at "
               "once; inf waits without end)",
               nullptr, Wait},
    OptionForm{"--threads", "", "N", OptionUse::Any,
               "read and save a large FILE on at most N threads\n(1 starts none; default 0: one "
               "a processor)",
               nullptr, Threads},
    OptionForm{"--check", "", "", OptionUse::Edits,
               "write nothing; exit 4 when the edit would change FILE,\n0 when not; fails "
               "where the edit would (no folder, no\nright to write, locked), as it would",
               &Options::check, nullptr},
    OptionForm{"--diff", "", "", OptionUse::Edits,
               "print the change as a unified diff (--- a/FILE,\n+++ b/FILE) on standard output, "
               "for patch -p1\nor git apply in this folder (FILE must lie in it)",
               &Options::diff, nullptr},
    OptionForm{"--backup", "", "[=SUFFIX]", OptionUse::Edits,
               "before an edit changes FILE, keep a copy of it as\nFILE~ (FILE and SUFFIX)",
               nullptr, Backup},
    OptionForm{"--exit-code", "", "", OptionUse::Edits,
               "exit 4 when the edit changed FILE, 0 when it had\nnothing to change",
               &Options::exitCode, nullptr},
    OptionForm{"--uncomment", "", "", OptionUse::Sets,
               "a key that its section lacks takes the place of a\ncommented-out line of that key "
               "there (\"#Storage=auto\"):\nthe last of the new value, else the last",
               &Options::uncomment, nullptr},
    OptionForm{"--existing", "", "", OptionUse::Sets,
               "set and merge change only keys that are there: a\nmissing FILE, section or key "
               "is refused, nothing\nwritten",
               &Options::existing, nullptr},
    OptionForm{"--missing-ok", "", "", OptionUse::Lookups,
               "a missing FILE reads as an empty document, and delete\nof keys or sections that "
               "are not there succeeds",
               &Options::missingOk, nullptr},
    OptionForm{"--format", "", "ini|sh|json", OptionUse::Lists,
               "list prints INI text (the default, which merge\nreads), KEY='VALUE' lines for "
               "eval, or JSON",
               nullptr, Format},
    OptionForm{"--prefix", "", "P", OptionUse::Lists,
               "with --format=sh, names the variables P_KEY, each '.',\n'-' and blank of KEY "
               "made '_'",
               nullptr, Prefix},
    OptionForm{"--skip-invalid", "", "", OptionUse::Lists,
               "with --format=sh, leaves out a key that makes no shell\nname or one of the "
               "shell's own, saying so on stderr",
               &Options::skipInvalid, nullptr},
    OptionForm{"--type", "", "bool|int|float", OptionUse::Gets,
               "get and get-all print the value as a boolean (true or\nfalse), an integer "
               "(k, m, g: 1024, 1024^2, 1024^3)\nor a number, as git config --type reads them; "
               "a value\nnot of the type is exit 2",
               nullptr, Type},
    OptionForm{"--all", "", "", OptionUse::AllLines,
               "set replaces every line of KEY by one (git config\n--replace-all), delete "
               "removes every one",
               &Options::all, nullptr},
    OptionForm{"--value-pattern", "", "REGEX", OptionUse::ValueLines,
               "set --all, delete and get-all take only the lines of\nKEY whose value REGEX (POSIX "
               "extended, as git's)\nfinds; a leading '!' takes the others",
               nullptr, ValuePattern},
    OptionForm{"--fixed-value", "", "", OptionUse::ValueLines,
               "--value-pattern is the very value to take, not a\nregular expression",
               &Options::fixedValue, nullptr},
    OptionForm{"--shared", "", "", OptionUse::Locks,
               "lock holds FILE as the queries do, beside other\nreaders, instead of as the "
               "edits do",
               &Options::shared, nullptr},
};

}  // namespace

std::span<const OptionForm> OptionForms() { return kOptions; }

std::string Apply(const OptionForm& option, std::string_view value, Options& options) {
    // A row with a flag ignores value; any other row must have a handler, as it is called
    // unchecked.
    if (option.flag != nullptr) {
        options.*option.flag = true;
        return {};
    }
    return option.apply(value, options);
}

// On a match, value is a view into argument and lives no longer than it does. Without a match the
// result is null, and value and hasValue are left untouched. Names must be written out in full;
// abbreviations are not matched.
const OptionForm* FindOption(std::string_view argument, std::string_view& value, bool& hasValue) {
    for (const OptionForm& form : kOptions) {
        // Without the test for an empty short name, an empty argument would match the first row
        // that has none.
        if (argument == form.name || (!form.shortName.empty() && argument == form.shortName)) {
            hasValue = false;
            value = {};
            return &form;
        }
        // Only options that take a value may have one joined, so "--check=1" matches nothing. The
        // size test guards the index after it. In "--format=sh" the name is 8 characters long,
        // position 8 holds '=', and the value starts at 9.
        if (!form.value.empty() && argument.size() > form.name.size() &&
            argument.starts_with(form.name) && argument[form.name.size()] == '=') {
            // True even for "--wait=", whose value is empty, which keeps it apart from "--wait"
            // alone.
            hasValue = true;
            value = argument.substr(form.name.size() + 1);
            return &form;
        }
    }
    return nullptr;
}

}  // namespace halvet::cli
