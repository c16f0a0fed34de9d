// What the steps share of the dialects' rules: the names and values of lines read by them, how
// names compare and hash, and whether a composed line reads back as composed.

#include "dialect.hpp"

#include <algorithm>

#include "halvet/detail/name_index.hpp"
#include "value_text.hpp"

namespace halvet::detail::grammar {

namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool IsGitNameChar(char c) { return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '-'; }

// What git-config(1) takes: a section of letters, digits and "-" (before a "." that begins the
// subsection, which may hold anything but a line end or NUL), and a key of letters, digits and "-"
// that begins with a letter. Anything else makes git refuse the whole file.
bool GitTakesSection(std::string_view name) {
    const std::size_t dot = name.find('.');
    const std::string_view section = name.substr(0, dot);
    return !section.empty() && std::all_of(section.begin(), section.end(), IsGitNameChar) &&
           (dot == std::string_view::npos || name.find('\0') == std::string_view::npos);
}

bool GitTakesKey(std::string_view key) {
    return !key.empty() && IsAsciiLetter(key.front()) &&
           std::all_of(key.begin(), key.end(), IsGitNameChar);
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A name's bytes as they compare: folded, and without those that do not count. Git's section
// names are read as "section.subsection" from either form, "remote \"origin\"" or
// "remote.origin": the section part in any case, the subsection as written (unescaped); but a
// header's old form "[a.B]" is "a.b" to git, its subsection folded too (header says that name is
// a header's inside, not a name asked for).
class NameBytes {
public:
    NameBytes(const Dialect& dialect, bool ignoreCase, bool section, std::string_view name,
              bool header = false)
        : name_(name),
          fold_(ignoreCase || (section ? dialect.foldSectionCase : dialect.foldKeyCase)),
          dropBlanks_(dialect.dropNameBlanks),
          dash_(!section && dialect.dashIsUnderscore),
          git_(section && dialect.grammar == Halvet::Grammar::Git) {
        if (git_) {
            // In a header's inside the subsection is quoted: "remote \"origin\"". A plain name
            // splits at its first ".": the part after it is the subsection.
            const std::size_t quote = name_.find('"');
            const std::size_t dot = name_.find('.');
            quoted_ =
                quote != std::string_view::npos && (dot == std::string_view::npos || quote < dot);
            const std::size_t split = quoted_ ? quote : dot;
            partEnd_ = split == std::string_view::npos ? name_.size() : split;
            oldForm_ = header && !quoted_;
        }
    }

    // The next byte, false at the end.
    bool Next(char& c) {
        while (at_ < name_.size()) {
            if (git_ && at_ >= partEnd_) {
                return NextSubsection(c);
            }
            c = name_[at_++];
            if (dropBlanks_ && common::IsBlank(c)) {
                continue;
            }
            if (git_ && common::IsBlank(c)) {
                continue;  // the blanks between the section part and its quoted subsection
            }
            if (fold_ || (git_ && at_ <= partEnd_)) {
                c = AsciiLower(c);
            }
            if (dash_ && c == '-') {
                c = '_';
            }
            return true;
        }
        return false;
    }

private:
    bool NextSubsection(char& c) {
        if (at_ == partEnd_) {
            ++at_;  // the quote or the "."
            c = '.';
            return true;
        }
        if (!quoted_) {
            c = oldForm_ ? AsciiLower(name_[at_++]) : name_[at_++];
            return true;
        }
        char next = name_[at_++];
        if (next == '"') {
            at_ = name_.size();  // the closing quote
            return false;
        }
        if (next == '\\' && at_ < name_.size()) {
            next = name_[at_++];
        }
        c = next;
        return true;
    }

    std::string_view name_;
    std::size_t at_ = 0;
    std::size_t partEnd_ = 0;
    bool fold_;
    bool dropBlanks_;
    bool dash_;
    bool git_;
    bool quoted_ = false;
    bool oldForm_ = false;
};

// a is a header's inside where section; so is b where bothHeaders.
bool NamesEqual(const Dialect& dialect, bool ignoreCase, bool section, std::string_view a,
                std::string_view b, bool bothHeaders = false) {
    NameBytes left(dialect, ignoreCase, section, a, section);
    NameBytes right(dialect, ignoreCase, section, b, section && bothHeaders);
    for (;;) {
        char x = 0;
        char y = 0;
        const bool more = left.Next(x);
        if (more != right.Next(y)) {
            return false;
        }
        if (!more) {
            return true;
        }
        if (x != y) {
            return false;
        }
    }
}

// Names of the plain kind hash as the exact grammar hashes them; the others byte by byte.
std::uint64_t NameHash(const Dialect& dialect, bool ignoreCase, bool section, std::string_view name,
                       bool header = false) {
    const bool fold = section ? dialect.foldSectionCase : dialect.foldKeyCase;
    const bool plain = !dialect.dropNameBlanks &&
                       !(section && dialect.grammar == Halvet::Grammar::Git) &&
                       !(!section && dialect.dashIsUnderscore);
    if (plain) {
        return HashName(name, ignoreCase || fold);
    }
    NameBytes bytes(dialect, ignoreCase, section, name, header);
    std::uint64_t hash = 0xCBF29CE484222325U;
    char c = 0;
    while (bytes.Next(c)) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3U;
    }
    return HashName(std::string_view(reinterpret_cast<const char*>(&hash), sizeof hash), false);
}

}  // namespace

const Dialect& DialectFor(Halvet::Grammar grammar) {
    using Grammar = Halvet::Grammar;
    switch (grammar) {
        case Grammar::Python:
            return PythonDialect();
        case Grammar::Git:
            return GitDialect();
        case Grammar::Systemd:
            return SystemdDialect();
        case Grammar::Desktop:
            return DesktopDialect();
        case Grammar::Php:
            return PhpDialect();
        case Grammar::Mysql:
            return MysqlDialect();
        case Grammar::Samba:
            return SambaDialect();
        case Grammar::Windows:
            return WindowsDialect();
        case Grammar::Generic:
            return GenericDialect();
        case Grammar::Exact:
        case Grammar::Common:
            break;
    }
    return CommonDialect();
}

std::size_t DelimiterAt(const Dialect& dialect, std::string_view keyLine) {
    return dialect.colonDelimits ? keyLine.find_first_of("=:") : keyLine.find('=');
}

std::string_view FirstLineOf(std::string_view unit) { return common::FirstLineOf(unit); }

std::string_view SectionNameOf(const Dialect& dialect, std::string_view header) {
    const std::string_view text = common::TrimBlanks(header);
    if (text.size() < 2) {
        return {};
    }
    // configparser and Wine's profile functions end the name at the line's last "]"; the others
    // at the first (git's outside the quotes of its subsection).
    std::size_t close = text.size() - 1;
    using Grammar = Halvet::Grammar;
    const bool toLast = dialect.grammar == Grammar::Common || dialect.grammar == Grammar::Python ||
                        dialect.grammar == Grammar::Generic || dialect.grammar == Grammar::Windows;
    if (!dialect.headerTail) {
        // systemd and GLib: the line ends in "]", and all before it is the name.
    } else if (toLast) {
        close = text.rfind(']');
    } else {
        bool quoted = false;
        for (std::size_t i = 1; i < text.size(); ++i) {
            if (text[i] == '\\' && quoted) {
                ++i;
            } else if (text[i] == '"' && dialect.grammar == Grammar::Git) {
                quoted = !quoted;
            } else if (text[i] == ']' && !quoted) {
                close = i;
                break;
            }
        }
    }
    return common::TrimBlanks(text.substr(1, close - 1));
}

std::string SectionNameRead(const Dialect& dialect, std::string_view inside) {
    if (dialect.grammar != Halvet::Grammar::Git) {
        return std::string(inside);
    }
    // As git lists it, and as the lookups compare it, so that FindSect finds what GetSect names.
    std::string name;
    NameBytes bytes(dialect, false, true, inside, true);
    char c = 0;
    while (bytes.Next(c)) {
        name += c;
    }
    return name;
}

std::string HeaderInsideFor(const Dialect& dialect, std::string_view name) {
    return dialect.grammar == Halvet::Grammar::Git ? GitHeaderInside(name) : std::string(name);
}

std::string_view LastLineOf(std::string_view unit) {
    const std::size_t end = unit.find_last_of("\r\n");
    return end == std::string_view::npos ? unit : unit.substr(end + 1);
}

std::string_view KeyNameOf(const Dialect& dialect, std::string_view unit) {
    const std::string_view keyLine = FirstLineOf(unit);
    return common::TrimBlanks(keyLine.substr(0, DelimiterAt(dialect, keyLine)));
}

common::ValueSpan ValueSpanOf(const Dialect& dialect, std::string_view keyLine) {
    const std::size_t delimiter = DelimiterAt(dialect, keyLine);
    if (delimiter == std::string_view::npos) {
        return {keyLine.size(), keyLine.size()};
    }
    std::size_t begin = delimiter + 1;
    while (begin < keyLine.size() && common::IsBlank(keyLine[begin])) {
        ++begin;
    }
    std::size_t end = keyLine.size();
    while (end > begin && common::IsBlank(keyLine[end - 1])) {
        --end;
    }
    return {begin, end};
}

std::string ValueOf(const Dialect& dialect, std::string_view unit) {
    const std::string_view keyLine = FirstLineOf(unit);
    const common::ValueSpan span = ValueSpanOf(dialect, keyLine);
    std::string value(keyLine.substr(span.begin, span.end - span.begin));
    const LineRules rules = LineRules::Of(dialect);
    const bool backslash = dialect.continuation == Continuation::Backslash;
    std::string_view rest = unit.substr(keyLine.size());
    while (!rest.empty()) {
        // Past the line end: CR LF, CR or LF.
        const std::size_t endSize = rest.starts_with("\r\n") ? 2 : 1;
        rest.remove_prefix(endSize);
        const std::size_t next = common::LineEndIn(rest);
        const std::string_view line = rest.substr(0, next);
        rest.remove_prefix(next == std::string_view::npos ? rest.size() : next);
        if (dialect.commentsInsideValues && rules.IsSkipped(line) &&
            common::IndentOf(line) != line.size()) {
            continue;  // a comment line: no part of the value
        }
        if (backslash) {
            // The backslash that continued the line above goes; systemd puts a space there.
            if (value.ends_with('\\')) {
                value.pop_back();
            }
            if (dialect.grammar == Halvet::Grammar::Systemd) {
                value += ' ';
            }
            value += common::TrimBlanks(line);
        } else {
            value += '\n';
            value += common::TrimBlanks(line);
        }
    }
    return value;
}

bool SectionNamesEqual(const Dialect& dialect, bool ignoreCase, std::string_view a,
                       std::string_view b, bool bothHeaders) {
    return NamesEqual(dialect, ignoreCase, true, a, b, bothHeaders);
}

bool KeyNamesEqual(const Dialect& dialect, bool ignoreCase, std::string_view a,
                   std::string_view b) {
    return NamesEqual(dialect, ignoreCase, false, a, b);
}

std::uint64_t SectionNameHash(const Dialect& dialect, bool ignoreCase, std::string_view name,
                              bool header) {
    return NameHash(dialect, ignoreCase, true, name, header);
}

std::uint64_t KeyNameHash(const Dialect& dialect, bool ignoreCase, std::string_view name) {
    return NameHash(dialect, ignoreCase, false, name);
}

bool IsAmbiguous(std::string_view unit) {
    const std::string_view keyLine = FirstLineOf(unit);
    if (keyLine.size() != unit.size()) {
        return true;  // an indented line below it: a key of its own for git and systemd
    }
    const common::ValueSpan span = ValueSpanOf(GenericDialect(), keyLine);
    const std::string_view value = keyLine.substr(span.begin, span.end - span.begin);
    return value.ends_with('\\') || value.find_first_of(";#") != std::string_view::npos ||
           value.starts_with('"') || value.starts_with('\'');
}

bool Continues(const Dialect& dialect, std::string_view keyLine, std::string_view above,
               std::string_view line) {
    switch (dialect.continuation) {
        case Continuation::None:
            return false;
        case Continuation::Backslash:
            return EndsInBackslash(above, dialect.backslashEscapes);
        case Continuation::Indent:
            break;
    }
    const std::size_t indent = common::IndentOf(line);
    return indent > common::IndentOf(keyLine) && indent < line.size() &&
           !LineRules::Of(dialect).IsCommentMark(line[indent]);
}

Halvet::Error WhyNotReadBack(const Dialect& dialect, std::string_view section, std::string_view key,
                             std::string_view value) {
    using Argument = Halvet::Argument;
    using Refusal = Halvet::Refusal;
    if (dialect.grammar == Halvet::Grammar::Common) {
        return common::WhyNotReadBack(section, key, value);
    }
    // The names' part here; the value's is WriteValue's, which quotes or escapes what needs it.
    const auto refused = [](Argument argument, Refusal refusal) {
        return Halvet::Error{Halvet::Reason::TextRefused, 0, argument, refusal};
    };
    const auto hasBlankEnds = [](std::string_view text) {
        return !text.empty() && (common::IsBlank(text.front()) || common::IsBlank(text.back()));
    };
    if (hasBlankEnds(section)) {
        return refused(Argument::SectionName, Refusal::Blank);
    }
    if (hasBlankEnds(key)) {
        return refused(Argument::KeyName, Refusal::Blank);
    }
    if (key.find('=') != std::string_view::npos ||
        (dialect.colonDelimits && key.find(':') != std::string_view::npos)) {
        return refused(Argument::KeyName, Refusal::EqualsInKey);
    }
    if (!key.empty() && LineRules::Of(dialect).IsCommentMark(key.front())) {
        return refused(Argument::KeyName, Refusal::CommentKey);
    }
    // configparser reads "[k = v" as a key; every other program reads a line that begins with
    // "[" as a header, or refuses the file for it.
    if (key.starts_with('[') &&
        (dialect.grammar != Halvet::Grammar::Python || key.find(']') != std::string_view::npos ||
         value.find(']') != std::string_view::npos)) {
        return refused(Argument::KeyName, Refusal::HeaderLine);
    }
    if (dialect.grammar == Halvet::Grammar::Git) {
        if (!GitTakesSection(section)) {
            return refused(Argument::SectionName, Refusal::NameChars);
        }
        if (!GitTakesKey(key)) {
            return refused(Argument::KeyName, Refusal::NameChars);
        }
    }
    return {};
}

}  // namespace halvet::detail::grammar
