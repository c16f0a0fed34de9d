#pragma once

// The options that stand before FILE: one table that the parser, the help text and the tests read.

#include <algorithm>
#include <chrono>
#include <halvet/halvet.hpp>
#include <span>
#include <string>
#include <string_view>

namespace halvet::cli {

enum class OutputFormat { Ini, Shell, Json };

// What get and get-all read a value as: its text, or a boolean, integer or number as git config's
// --type reads one.
enum class ValueType { Text, Bool, Int, Float };

// What the options of one command line chose.
struct Options {
    bool help = false;     // --help: wins over every argument after it
    bool version = false;  // --version: likewise
    std::chrono::milliseconds wait = HalvetLock::kDefaultWait;  // for other processes' locks
    bool check = false;                                         // an edit writes nothing
    bool diff = false;                                          // an edit prints its diff
    bool exitCode = false;                                      // an edit that changes exits 4
    bool uncomment = false;  // set takes the place of a commented-out line of the key
    bool missingOk = false;  // a missing FILE reads as empty, and delete of nothing succeeds
    bool existing = false;   // set and merge change keys that are there, and add nothing
    OutputFormat format = OutputFormat::Ini;
    ValueType type = ValueType::Text;
    std::string prefix;         // --format=sh names P_KEY
    bool skipInvalid = false;   // --format=sh leaves out keys that make no safe shell name
    bool exact = false;         // --exact: FILE read by the designed grammar
    bool dialectGiven = false;  // --dialect NAME was given
    Halvet::Grammar dialect = Halvet::Grammar::Generic;  // its NAME
    Halvet::Grammar grammar = Halvet::Grammar::Common;   // FILE is read by (ChooseGrammar)
    bool ignoreCase = false;                             // names compared ignoring ASCII case
    bool firstNamesake = false;                          // the first of two namesakes in effect
    int threads = 0;            // for FILE's read and save, as Halvet::Threads
    bool all = false;           // set and delete take every line of the key
    bool valuePattern = false;  // --value-pattern: only the lines whose value matches pattern
    std::string pattern;
    bool fixedValue = false;       // pattern is a value to equal, not a regular expression
    std::string backup;            // --backup: the suffix of the copy of the old FILE, "" for none
    std::string_view grammarRule;  // the rule that chose grammar
    bool shared = false;           // lock takes the queries' shared lock, not the edits' one
};

// Whether two section or key names are one, as --ignore-case says: ASCII case ignored, or not.
inline bool SameName(const Options& options, std::string_view a, std::string_view b) {
    const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return a.size() == b.size() &&
           (!options.ignoreCase ? a == b
                                : std::equal(a.begin(), a.end(), b.begin(),
                                             [&](char x, char y) { return lower(x) == lower(y); }));
}

// The grammar FILE is read by, as ChooseGrammar (dialect_choice.hpp) chose it.
inline Halvet::Grammar GrammarOf(const Options& options) { return options.grammar; }

// Which commands an option serves; on any other it is a usage error rather than ignored. Lookups:
// every command but set, add, merge and lock (the queries and delete); Gets: get and get-all;
// AllLines: set and delete; ValueLines: set, delete and get-all; Locks: lock.
enum class OptionUse { Any, Edits, Sets, Lists, Lookups, Gets, AllLines, ValueLines, Locks };

struct OptionForm {
    std::string_view name;       // "--wait"
    std::string_view shortName;  // "-h", or empty
    // The value's name in the usage ("SECONDS"), empty for a switch; "[=NAME]" for a value that
    // may be left out, and is then given as "".
    std::string_view value;
    OptionUse use;
    std::string_view summary;  // for the help, lines after the first indented by the help
    bool Options::*flag;       // what a switch turns on, or nullptr
    // For an option with a value: records it in options; the text of the usage error when value is
    // not one it takes.
    std::string (*apply)(std::string_view value, Options& options);
};

std::span<const OptionForm> OptionForms();

// Records option (and its value) in options; the text of the usage error, or "".
std::string Apply(const OptionForm& option, std::string_view value, Options& options);

// The option that an argument names, as "--name", "--name=VALUE" or the short name; nullptr for
// none. value gets what follows "=", and hasValue whether there was one.
const OptionForm* FindOption(std::string_view argument, std::string_view& value, bool& hasValue);

}  // namespace halvet::cli
