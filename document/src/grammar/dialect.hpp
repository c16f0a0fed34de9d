#pragma once

// A dialect: the reading rules of one program's settings files, which every step that reads or
// composes a line asks (the cut, the model's names and values, the edits, uncommenting and the
// rebuild). Each dialect's rules stand in a file of their own (common.cpp, python.cpp, git.cpp,
// ...); what the steps share of them is here. The exact grammar is no dialect: it keeps its own
// tests (line_grammar_exact.hpp).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "halvet/detail/line_store.hpp"
#include "halvet/halvet.hpp"
#include "line_grammar_common.hpp"

namespace halvet::detail::grammar {

// How a value goes on past its key line.
enum class Continuation : std::uint8_t {
    None,       // not at all
    Indent,     // on the lines indented deeper than the key line (configparser)
    Backslash,  // on the line after one that ends in a backslash
};

struct Dialect {
    Halvet::Grammar grammar = Halvet::Grammar::Common;
    Continuation continuation = Continuation::Indent;
    // The marks of a comment line, at its first non-blank.
    bool hashComments = true;
    bool semicolonComments = true;
    // Comment lines inside a continued value neither end it nor join it (configparser, systemd).
    bool commentsInsideValues = true;
    // ":" delimits a key too: the first of "=" and ":" in the line does (configparser).
    bool colonDelimits = false;
    // A line that is no comment, no header and holds no delimiter is a key without a value
    // (git's boolean true, an option of MariaDB's).
    bool bareKeys = false;
    // What may follow a header's "]": nothing but blanks (false), or anything (configparser,
    // which takes the last "]" of the line as the header's end; git and inih, which take a
    // comment there).
    bool headerTail = false;
    // Names compared ignoring the case of ASCII letters.
    bool foldSectionCase = false;
    bool foldKeyCase = false;
    // Blanks inside names are no part of them ("max log size" is "maxlogsize": Samba).
    bool dropNameBlanks = false;
    // "-" and "_" alike in key names (MariaDB).
    bool dashIsUnderscore = false;
    // Repeated sections are one section (their keys read together).
    bool mergeSections = true;
    // Of namesakes the last is in effect (the Windows profile functions: the first).
    bool lastInEffect = true;
    // Lines that begin with "!" are directives ("!include"): no key, never removed.
    bool directives = false;
    // Lines the dialects read differently are refused by the edits (Reason::Ambiguous).
    bool refusesAmbiguous = false;
};

// The rules of each dialect, one file each.
const Dialect& CommonDialect();
const Dialect& PythonDialect();
const Dialect& GitDialect();
const Dialect& SystemdDialect();
const Dialect& DesktopDialect();
const Dialect& PhpDialect();
const Dialect& MysqlDialect();
const Dialect& SambaDialect();
const Dialect& WindowsDialect();
const Dialect& GenericDialect();

// The rules of grammar; the common one's for Exact, which is no dialect.
const Dialect& DialectFor(Halvet::Grammar grammar);

// What the cut asks of a dialect once per line, copied into it once per load: a few flags that
// stay in registers.
struct LineRules {
    bool hash;
    bool semicolon;
    bool colon;
    bool bare;
    bool headerTail;
    bool directives;
    bool commentsInside;

    static LineRules Of(const Dialect& dialect) {
        return {dialect.hashComments,        dialect.semicolonComments,
                dialect.colonDelimits,       dialect.bareKeys,
                dialect.headerTail,          dialect.directives,
                dialect.commentsInsideValues};
    }

    [[nodiscard]] bool IsCommentMark(char c) const {
        return (c == '#' && hash) || (c == ';' && semicolon) || (c == '!' && directives);
    }

    // The kind of a line that continues no value: a comment, a blank line or a line that is none
    // of the others is an other line, "[...]" a header, a line that holds a delimiter (or any,
    // where bare keys are keys) a key line. holdsEquals says whether it holds "=", as the scan
    // found.
    [[nodiscard]] LineKind KindOf(std::string_view line, bool holdsEquals) const {
        const std::string_view text =
            line.empty() || common::IsBlank(line.front()) || common::IsBlank(line.back())
                ? common::TrimBlanks(line)
                : line;
        if (text.empty() || IsCommentMark(text.front())) {
            return LineKind::Other;
        }
        if (text.front() == '[' && text.size() >= 2 &&
            (text.back() == ']' || (headerTail && text.find(']') != std::string_view::npos))) {
            return LineKind::Section;
        }
        if (holdsEquals || bare || (colon && text.find(':') != std::string_view::npos)) {
            return LineKind::Key;
        }
        return LineKind::Other;
    }

    // Whether a line is a comment line or blank: inside a continued value it is skipped.
    [[nodiscard]] bool IsSkipped(std::string_view line) const {
        const std::size_t indent = common::IndentOf(line);
        return indent == line.size() || IsCommentMark(line[indent]);
    }
};

// Whether a line ends in a backslash (before any line end): the next line goes on with it.
inline bool EndsInBackslash(std::string_view line) { return line.ends_with('\\'); }

// The key line's delimiter: the first "=" (or ":" where it delimits), npos for a bare key.
std::size_t DelimiterAt(const Dialect& dialect, std::string_view keyLine);

// The lines of a key unit, one at a time: the key line, then the lines that continue its value.
std::string_view FirstLineOf(std::string_view unit);

// The name inside the brackets of a header line, trimmed (up to its last "]" where the dialect
// allows text after it).
std::string_view SectionNameOf(const Dialect& dialect, std::string_view header);

// The section's name as the dialect's program gives it: git's "remote \"origin\"" is
// "remote.origin". Throws std::bad_alloc.
std::string SectionNameRead(const Dialect& dialect, std::string_view inside);
// The inside of a header for a section name: git's "remote.origin" is "remote \"origin\"".
// Throws std::bad_alloc.
std::string HeaderInsideFor(const Dialect& dialect, std::string_view name);

// The last line of a key unit: its key line, or the last line that continues its value.
std::string_view LastLineOf(std::string_view unit);

// The name of a key unit, trimmed.
std::string_view KeyNameOf(const Dialect& dialect, std::string_view unit);

// Where the value stands in a key line: from the first non-blank after the delimiter to the last
// non-blank; an empty value stands at the end of the line, after any blanks.
common::ValueSpan ValueSpanOf(const Dialect& dialect, std::string_view keyLine);

// The value of a key unit as the dialect's program reads it.
std::string ValueOf(const Dialect& dialect, std::string_view unit);

// Whether two section names (or two key names) are one, by the dialect's rules and ignoreCase.
bool SectionNamesEqual(const Dialect& dialect, bool ignoreCase, std::string_view a,
                       std::string_view b);
bool KeyNamesEqual(const Dialect& dialect, bool ignoreCase, std::string_view a, std::string_view b);
// Their hashes, alike for names that compare equal.
std::uint64_t SectionNameHash(const Dialect& dialect, bool ignoreCase, std::string_view name);
std::uint64_t KeyNameHash(const Dialect& dialect, bool ignoreCase, std::string_view name);

// Whether a key unit of the generic dialect holds what the dialects read differently: a line
// that continues its value (an indented line, a trailing backslash), a ";" or "#" after its value,
// a quoted value.
bool IsAmbiguous(std::string_view unit);

// Whether line, right below a key unit whose last line is above and whose key line is keyLine,
// would read as the rest of its value.
bool Continues(const Dialect& dialect, std::string_view keyLine, std::string_view above,
               std::string_view line);

// Whether a key line composed of these texts, and a header of this name, read back as them:
// Reason::None when they do, else TextRefused with the text and why not.
Halvet::Error WhyNotReadBack(const Dialect& dialect, std::string_view section, std::string_view key,
                             std::string_view value);

}  // namespace halvet::detail::grammar
