// The texts of values as each dialect's program reads and writes them. Each reading follows its
// program's own scanner (the comments say where one surprises), each writing the program's own
// writer where it has one.

#include "grammar/value_text.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace halvet::detail::grammar {

namespace {

using Grammar = Halvet::Grammar;
using Refusal = Halvet::Refusal;
constexpr std::size_t kNone = std::string_view::npos;

// The lines of raw without their line ends (CR LF, CR or LF), with where each begins in raw.
struct Line {
    std::string_view text;
    std::size_t at;
};
std::vector<Line> LinesOf(std::string_view raw) {
    std::vector<Line> lines;
    std::size_t begin = 0;
    for (std::size_t i = 0; i <= raw.size(); ++i) {
        if (i == raw.size() || raw[i] == '\n' || raw[i] == '\r') {
            lines.push_back({raw.substr(begin, i - begin), begin});
            if (i + 1 < raw.size() && raw[i] == '\r' && raw[i + 1] == '\n') {
                ++i;
            }
            begin = i + 1;
        }
    }
    return lines;
}

bool IsSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

// C's isspace in the C locale: space, \t, \n, \v, \f, \r.
bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

template <class Blank>
std::string_view Trim(std::string_view text, Blank blank) {
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool HoldsLineBreak(std::string_view value) { return value.find_first_of("\r\n") != kNone; }

bool Refuse(Refusal& why, Refusal refusal) {
    why = refusal;
    return false;
}

// ---- Python's str.strip(): ASCII blanks, \x1c-\x1f and Unicode's white space, in UTF-8.

// The size of the white space character that begins text, or 0.
std::size_t PythonSpaceAtFront(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(0);
    if (first == ' ' || (first >= 0x09 && first <= 0x0d) || (first >= 0x1c && first <= 0x1f)) {
        return 1;
    }
    if (first == 0xc2 && text.size() >= 2) {  // U+0085, U+00A0
        return byte(1) == 0x85 || byte(1) == 0xa0 ? 2 : 0;
    }
    if (text.size() < 3) {
        return 0;
    }
    const unsigned char second = byte(1);
    const unsigned char third = byte(2);
    if (first == 0xe1) {  // U+1680
        return second == 0x9a && third == 0x80 ? 3 : 0;
    }
    if (first == 0xe2 && second == 0x80) {  // U+2000-U+200A, U+2028, U+2029, U+202F
        return (third >= 0x80 && third <= 0x8a) || third == 0xa8 || third == 0xa9 || third == 0xaf
                   ? 3
                   : 0;
    }
    if (first == 0xe2 && second == 0x81) {  // U+205F
        return third == 0x9f ? 3 : 0;
    }
    if (first == 0xe3) {  // U+3000
        return second == 0x80 && third == 0x80 ? 3 : 0;
    }
    return 0;
}

// The size of the white space character that ends text, or 0.
std::size_t PythonSpaceAtBack(std::string_view text) {
    for (std::size_t size = 1; size <= 3 && size <= text.size(); ++size) {
        if (PythonSpaceAtFront(text.substr(text.size() - size)) == size) {
            return size;
        }
    }
    return 0;
}

std::string_view PythonStrip(std::string_view text) {
    while (const std::size_t size = PythonSpaceAtFront(text)) {
        text.remove_prefix(size);
    }
    while (const std::size_t size = PythonSpaceAtBack(text)) {
        text.remove_suffix(size);
    }
    return text;
}

// ---- The readings.

// The common grammar's: the key line's value trimmed, then each further line trimmed, joined by LF.
ValueRead ReadCommon(std::string_view raw) {
    ValueRead read;
    bool first = true;
    for (const Line& line : LinesOf(raw)) {
        if (!first) {
            read.value += '\n';
        }
        read.value += Trim(line.text, IsSpaceOrTab);
        first = false;
    }
    return read;
}

// configparser (no inline comments): each line stripped; a comment line inside the value is
// skipped, a blank one kept as an empty line; the joined value stripped at its end, which drops
// blank lines there.
ValueRead ReadPython(std::string_view raw) {
    ValueRead read;
    const std::vector<Line> lines = LinesOf(raw);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view text = PythonStrip(lines[i].text);
        if (i > 0) {
            if (text.starts_with('#') || text.starts_with(';')) {
                continue;
            }
            read.value += '\n';
        }
        read.value += text;
    }
    while (const std::size_t size = PythonSpaceAtBack(read.value)) {
        read.value.resize(read.value.size() - size);
    }
    return read;
}

// git-config(1): ";" and "#" outside quotes begin a comment anywhere; quotes may stand anywhere and
// are dropped; the escapes \" \\ \n \t \b; a backslash before the line end joins the next line;
// blanks outside quotes are trimmed at the ends and each one inside read as a space (a tab too).
// Only LF and CR LF end git's lines: a lone CR is a blank to it.
ValueRead ReadGit(std::string_view raw) {
    const auto isGitSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    ValueRead read;
    std::string& value = read.value;
    bool quoted = false;
    std::size_t trimTo = kNone;  // where the value ends if only blanks follow
    for (std::size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') {
            c = raw[++i];
        }
        if (c == '\n') {
            break;  // an unclosed quote: git refuses the file
        }
        if (isGitSpace(c) && !quoted) {
            if (trimTo == kNone) {
                trimTo = value.size();
            }
            if (!value.empty()) {
                value += ' ';
            }
            continue;
        }
        if (!quoted && (c == ';' || c == '#')) {
            read.commentAt = i;
            break;
        }
        trimTo = kNone;
        if (c == '\\') {
            if (i + 1 == raw.size()) {
                break;  // a backslash at the end of the file: git drops it
            }
            // The escaped character; a CR LF after the backslash is the line end.
            std::size_t next = i + 1;
            if (raw[next] == '\r' && next + 1 < raw.size() && raw[next + 1] == '\n') {
                ++next;
            }
            i = next;
            const char escaped = raw[next];
            switch (escaped) {
                case '\n':
                    continue;
                case 't':
                    value += '\t';
                    continue;
                case 'b':
                    value += '\b';
                    continue;
                case 'n':
                    value += '\n';
                    continue;
                case '\\':
                case '"':
                    value += escaped;
                    continue;
                default:
                    // Git refuses the file; the text is kept as it stands.
                    value += '\\';
                    value += escaped;
                    continue;
            }
        }
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        value += c;
    }
    if (trimTo != kNone) {
        value.resize(trimTo);
    }
    return read;
}

// systemd.syntax(7): a line that ends with an odd run of backslashes goes on in the next, the
// backslash read as a space; comment lines between are skipped; the whole trimmed of " \t\n\r".
// Quotes and escapes are each setting's own.
ValueRead ReadSystemd(std::string_view raw) {
    ValueRead read;
    const std::vector<Line> lines = LinesOf(raw);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view text = lines[i].text;
        if (i > 0) {
            const std::string_view start = Trim(text, IsSpaceOrTab);
            if (start.starts_with('#') || start.starts_with(';')) {
                continue;
            }
        }
        read.value += text;
        std::size_t backslashes = 0;
        while (backslashes < read.value.size() &&
               read.value[read.value.size() - 1 - backslashes] == '\\') {
            ++backslashes;
        }
        if (backslashes % 2 == 0) {
            break;
        }
        read.value.back() = ' ';
    }
    const auto isSystemdSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    };
    read.value = std::string(Trim(read.value, isSystemdSpace));
    return read;
}

// A backslash escape's letter and the byte it stands for.
struct Escape {
    char letter;
    char byte;
};
constexpr std::array<Escape, 5> kDesktopEscapes{
    {{'s', ' '}, {'n', '\n'}, {'t', '\t'}, {'r', '\r'}, {'\\', '\\'}}};
constexpr std::array<Escape, 8> kMysqlEscapes{{{'n', '\n'},
                                               {'t', '\t'},
                                               {'r', '\r'},
                                               {'b', '\b'},
                                               {'s', ' '},
                                               {'"', '"'},
                                               {'\'', '\''},
                                               {'\\', '\\'}}};

// text with the escapes of the table undone; any other escape, and a lone backslash at the end,
// stay as they stand.
template <std::size_t kCount>
std::string Unescaped(std::string_view text, const std::array<Escape, kCount>& escapes) {
    std::string value;
    value.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            value += text[i];
            continue;
        }
        const char letter = text[++i];
        const auto* const known = std::find_if(escapes.begin(), escapes.end(),
                                               [&](const Escape& e) { return e.letter == letter; });
        if (known != escapes.end()) {
            value += known->byte;
        } else {
            value += '\\';
            value += letter;
        }
    }
    return value;
}

// GLib's GKeyFile: blanks after "=" dropped, those at the end kept; no comments after a value;
// the escapes \s \n \t \r \\ (any other, and a lone backslash at the end, make
// g_key_file_get_string fail; the text is kept as it stands).
ValueRead ReadDesktop(std::string_view raw) {
    ValueRead read;
    std::string_view text = LinesOf(raw).front().text;
    while (!text.empty() && IsSpaceOrTab(text.front())) {
        text.remove_prefix(1);
    }
    read.value = Unescaped(text, kDesktopEscapes);
    return read;
}

// parse_ini_file with INI_SCANNER_RAW: ";" begins a comment; when the value begins with a double
// quote, only a ";" after the last double quote does. Blanks and tabs trimmed, then one pair of
// double quotes around the whole dropped. Single quotes and backslashes are kept as they stand.
ValueRead ReadPhp(std::string_view raw) {
    ValueRead read;
    const Line line = LinesOf(raw).front();
    std::size_t begin = 0;
    while (begin < line.text.size() && IsSpaceOrTab(line.text[begin])) {
        ++begin;
    }
    std::string_view text = line.text.substr(begin);
    const std::size_t nul = text.find('\0');
    text = text.substr(0, nul);
    const bool quoteFirst = text.starts_with('"');
    std::size_t semicolon = kNone;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ';' && semicolon == kNone) {
            semicolon = i;
        } else if (text[i] == '"' && quoteFirst) {
            semicolon = kNone;
        }
    }
    if (semicolon != kNone) {
        read.commentAt = line.at + begin + semicolon;
        text = text.substr(0, semicolon);
    }
    text = Trim(text, IsSpaceOrTab);
    if (text.size() > 1 && text.front() == '"' && text.back() == '"') {
        text = text.substr(1, text.size() - 2);
    }
    read.value = text;
    return read;
}

// MariaDB's option files: "#" outside quotes begins a comment anywhere; trimmed of isspace in
// Latin-1, which holds the byte 0xA0 (so "voilà" in UTF-8 loses its last byte); one pair of the
// same quote around the whole dropped; then, inside quotes or not, the escapes \n \t \r \b \s \" \'
// \\ (any other is kept with its backslash, as is a backslash at the end).
ValueRead ReadMysql(std::string_view raw) {
    const auto isMysqlSpace = [](char c) {
        return IsCSpace(c) || static_cast<unsigned char>(c) == 0xa0;
    };
    ValueRead read;
    std::string_view text = LinesOf(raw).front().text;
    char quote = 0;
    bool escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if ((c == '\'' || c == '"') && !escaped) {
            if (quote == 0) {
                quote = c;
            } else if (quote == c) {
                quote = 0;
            }
        }
        if (quote == 0 && c == '#') {
            read.commentAt = i;
            text = text.substr(0, i);
            break;
        }
        escaped = quote != 0 && c == '\\' && !escaped;
    }
    text = Trim(text, isMysqlSpace);
    if (text.size() > 1 && (text.front() == '"' || text.front() == '\'') &&
        text.front() == text.back()) {
        text = text.substr(1, text.size() - 2);
    }
    read.value = Unescaped(text, kMysqlEscapes);
    return read;
}

// Samba's smb.conf as testparm reads it: a backslash that ends a line (blanks may follow it) is
// dropped and the next line goes on, comment marks and all; trimmed of isspace; and each run of
// blanks inside read as its first blank. No comments after a value, no quotes, no escapes.
ValueRead ReadSamba(std::string_view raw) {
    ValueRead read;
    std::string joined;
    for (const Line& line : LinesOf(raw)) {
        joined += line.text;
        std::size_t end = joined.size();
        while (end > 0 && IsCSpace(joined[end - 1])) {
            --end;
        }
        if (end == 0 || joined[end - 1] != '\\') {
            break;
        }
        joined.resize(end - 1);
    }
    const std::string_view text = Trim(std::string_view(joined), IsCSpace);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == 0 || !IsCSpace(text[i]) || !IsCSpace(text[i - 1])) {
            read.value += text[i];
        }
    }
    return read;
}

// Wine's profile functions trim isspace and Ctrl-Z (0x1a, an old end of file mark).
bool IsWindowsSpace(char c) { return IsCSpace(c) || c == '\x1a'; }

// GetPrivateProfileString: trimmed, then one pair of the same quote around the whole dropped. No
// comments after a value, no escapes, no continuation.
ValueRead ReadWindows(std::string_view raw) {
    ValueRead read;
    std::string_view text = Trim(LinesOf(raw).front().text, IsWindowsSpace);
    if (text.size() > 1 && (text.front() == '"' || text.front() == '\'') &&
        text.front() == text.back()) {
        text = text.substr(1, text.size() - 2);
    }
    read.value = text;
    return read;
}

// ---- The writings.

bool WritePlain(std::string_view value, std::string& text, Refusal& why, bool trims) {
    if (HoldsLineBreak(value)) {
        return Refuse(why, Refusal::LineBreak);
    }
    if (trims && !value.empty() && (IsSpaceOrTab(value.front()) || IsSpaceOrTab(value.back()))) {
        return Refuse(why, Refusal::Blank);
    }
    text = value;
    return true;
}

// configparser's writer: each LF followed by the indent.
bool WritePython(std::string_view value, std::string_view lineEnd, std::string_view indent,
                 std::string& text, Refusal& why) {
    if (value.find('\r') != kNone) {
        return Refuse(why, Refusal::LineBreak);
    }
    std::vector<std::string_view> lines;
    for (std::size_t begin = 0;;) {
        const std::size_t end = value.find('\n', begin);
        lines.push_back(value.substr(begin, end == kNone ? kNone : end - begin));
        if (end == kNone) {
            break;
        }
        begin = end + 1;
    }
    if (lines.size() > 1 && (indent.empty() || !PythonStrip(indent).empty())) {
        return Refuse(why, Refusal::LineBreak);
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (PythonStrip(line).size() != line.size()) {
            return Refuse(why, lines.size() == 1 ? Refusal::Blank : Refusal::LineBlank);
        }
        if (i > 0 && (line.starts_with('#') || line.starts_with(';'))) {
            return Refuse(why, Refusal::LineComment);
        }
    }
    if (lines.size() > 1 && lines.back().empty()) {
        return Refuse(why, Refusal::LineBlank);  // stripped at the value's end
    }
    text.clear();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            text += lineEnd;
            text += indent;
        }
        text += lines[i];
    }
    return true;
}

// git config's writer: quoted when the value begins or ends with a space or holds ";" or "#";
// " and \ escaped, LF as \n, tab as \t. Git quotes a CR too, but a CR would end the line here.
bool WriteGit(std::string_view value, std::string& text, Refusal& why) {
    if (value.find('\r') != kNone) {
        return Refuse(why, Refusal::LineBreak);
    }
    const bool quote = (!value.empty() && (value.front() == ' ' || value.back() == ' ')) ||
                       value.find_first_of(";#") != kNone;
    text.clear();
    if (quote) {
        text += '"';
    }
    for (const char c : value) {
        switch (c) {
            case '\n':
                text += "\\n";
                break;
            case '\t':
                text += "\\t";
                break;
            case '"':
            case '\\':
                text += '\\';
                text += c;
                break;
            default:
                text += c;
                break;
        }
    }
    if (quote) {
        text += '"';
    }
    return true;
}

// Unit files have no writer: the value as it stands, where systemd reads it back so.
bool WriteSystemd(std::string_view value, std::string& text, Refusal& why) {
    if (HoldsLineBreak(value)) {
        return Refuse(why, Refusal::LineBreak);  // a continued line is read with a space
    }
    if (!value.empty() && (IsSpaceOrTab(value.front()) || IsSpaceOrTab(value.back()))) {
        return Refuse(why, Refusal::Blank);
    }
    std::size_t backslashes = 0;
    while (backslashes < value.size() && value[value.size() - 1 - backslashes] == '\\') {
        ++backslashes;
    }
    if (backslashes % 2 == 1) {
        return Refuse(why, Refusal::TrailingBackslash);
    }
    text = value;
    return true;
}

bool IsUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
        const unsigned char lead = byte(i);
        std::size_t size = 1;
        unsigned char low = 0x80;
        unsigned char high = 0xbf;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if (lead >= 0xc2 && lead <= 0xdf) {
            size = 2;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            size = 3;
            low = lead == 0xe0 ? 0xa0 : 0x80;
            high = lead == 0xed ? 0x9f : 0xbf;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            size = 4;
            low = lead == 0xf0 ? 0x90 : 0x80;
            high = lead == 0xf4 ? 0x8f : 0xbf;
        } else {
            return false;
        }
        if (i + size > text.size() || byte(i + 1) < low || byte(i + 1) > high) {
            return false;
        }
        for (std::size_t k = 2; k < size; ++k) {
            if (byte(i + k) < 0x80 || byte(i + k) > 0xbf) {
                return false;
            }
        }
        i += size;
    }
    return true;
}

// g_key_file_set_string: \s for a space and \t for a tab that begin the value, \n, \r, \\; the
// rest as it stands. GKeyFile takes only UTF-8.
bool WriteDesktop(std::string_view value, std::string& text, Refusal& why) {
    if (!IsUtf8(value)) {
        return Refuse(why, Refusal::Utf8Only);
    }
    text.clear();
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (i == 0 && c == ' ') {
            text += "\\s";
        } else if (i == 0 && c == '\t') {
            text += "\\t";
        } else if (c == '\n') {
            text += "\\n";
        } else if (c == '\r') {
            text += "\\r";
        } else if (c == '\\') {
            text += "\\\\";
        } else {
            text += c;
        }
    }
    return true;
}

// PHP has no writer: in double quotes where the value holds ";", has blanks at an end, or is
// itself in double quotes; the raw scanner reads inside them as it stands. A quoted value may span
// lines for the normal scanner only: the raw one fails on it.
bool WritePhp(std::string_view value, std::string& text, Refusal& why) {
    if (HoldsLineBreak(value)) {
        return Refuse(why, Refusal::LineBreak);
    }
    const bool quote =
        value.find(';') != kNone ||
        (!value.empty() && (IsSpaceOrTab(value.front()) || IsSpaceOrTab(value.back()))) ||
        (value.size() > 1 && value.front() == '"' && value.back() == '"');
    text = quote ? "\"" + std::string(value) + "\"" : std::string(value);
    return true;
}

// MariaDB has no writer: backslashes escaped, LF, CR as \n, \r; in double quotes (its own escaped)
// where the value holds "#", has blanks at an end (0xA0 among them), or is itself in quotes.
bool WriteMysql(std::string_view value, std::string& text, Refusal& /*why*/) {
    const auto isMysqlSpace = [](char c) {
        return IsCSpace(c) || static_cast<unsigned char>(c) == 0xa0;
    };
    const bool quote =
        value.find('#') != kNone ||
        (!value.empty() && (isMysqlSpace(value.front()) || isMysqlSpace(value.back()))) ||
        (value.size() > 1 && (value.front() == '"' || value.front() == '\'') &&
         value.front() == value.back());
    text.clear();
    if (quote) {
        text += '"';
    }
    for (const char c : value) {
        if (c == '\n') {
            text += "\\n";
        } else if (c == '\r') {
            text += "\\r";
        } else if (c == '\\' || (quote && c == '"')) {
            text += '\\';
            text += c;
        } else {
            text += c;
        }
    }
    if (quote) {
        text += '"';
    }
    return true;
}

// smb.conf has no writer: the value as it stands, where testparm reads it back so.
bool WriteSamba(std::string_view value, std::string& text, Refusal& why) {
    if (HoldsLineBreak(value)) {
        return Refuse(why, Refusal::LineBreak);  // a continued line is joined, with no LF
    }
    if (!value.empty() && (IsCSpace(value.front()) || IsCSpace(value.back()))) {
        return Refuse(why, Refusal::Blank);
    }
    for (std::size_t i = 1; i < value.size(); ++i) {
        if (IsCSpace(value[i]) && IsCSpace(value[i - 1])) {
            return Refuse(why, Refusal::BlankRun);
        }
    }
    if (value.ends_with('\\')) {
        return Refuse(why, Refusal::TrailingBackslash);
    }
    text = value;
    return true;
}

// WritePrivateProfileString writes the value as it stands, and a value with blanks at its ends
// reads back without them; in double quotes, which the reading drops, it keeps them.
bool WriteWindows(std::string_view value, std::string& text, Refusal& why) {
    if (HoldsLineBreak(value)) {
        return Refuse(why, Refusal::LineBreak);
    }
    const bool quote =
        (!value.empty() && (IsWindowsSpace(value.front()) || IsWindowsSpace(value.back()))) ||
        (value.size() > 1 && (value.front() == '"' || value.front() == '\'') &&
         value.front() == value.back());
    text = quote ? "\"" + std::string(value) + "\"" : std::string(value);
    return true;
}

// The generic dialect writes a value only where every dialect's program reads it back as it
// stands.
bool WriteGeneric(std::string_view value, std::string& text, Refusal& why) {
    if (EveryDialectWritesAsItStands(value)) {
        text = value;
        return true;
    }
    constexpr std::array<Grammar, 8> kDialects{Grammar::Python,  Grammar::Git,    Grammar::Systemd,
                                               Grammar::Desktop, Grammar::Php,    Grammar::Mysql,
                                               Grammar::Samba,   Grammar::Windows};
    for (const Grammar dialect : kDialects) {
        std::string written;
        Refusal refusal = Refusal::None;
        if (!WriteValue(dialect, value, "\n", "", written, refusal)) {
            return Refuse(why, refusal == Refusal::LineBreak || refusal == Refusal::Blank
                                   ? refusal
                                   : Refusal::DialectsDiffer);
        }
        if (written != value) {
            return Refuse(why, Refusal::DialectsDiffer);
        }
    }
    text = value;
    return true;
}

}  // namespace

bool EveryDialectWritesAsItStands(std::string_view value) {
    if (value.empty() || value.front() == ' ' || value.back() == ' ') {
        return false;
    }
    char before = '\0';
    for (const char c : value) {
        const bool plain =
            c > ' ' && c < '\x7f' && c != '"' && c != '\'' && c != ';' && c != '#' && c != '\\';
        if (!plain && !(c == ' ' && before != ' ')) {
            return false;
        }
        before = c;
    }
    return true;
}

ValueRead ReadValue(Halvet::Grammar dialect, std::string_view raw) {
    switch (dialect) {
        case Grammar::Exact:
            return {std::string(raw)};
        case Grammar::Python:
            return ReadPython(raw);
        case Grammar::Git:
            return ReadGit(raw);
        case Grammar::Systemd:
            return ReadSystemd(raw);
        case Grammar::Desktop:
            return ReadDesktop(raw);
        case Grammar::Php:
            return ReadPhp(raw);
        case Grammar::Mysql:
            return ReadMysql(raw);
        case Grammar::Samba:
            return ReadSamba(raw);
        case Grammar::Windows:
            return ReadWindows(raw);
        case Grammar::Common:
        case Grammar::Generic:
            break;
    }
    return ReadCommon(raw);
}

bool WriteValue(Halvet::Grammar dialect, std::string_view value, std::string_view lineEnd,
                std::string_view continuationIndent, std::string& text, Halvet::Refusal& why) {
    switch (dialect) {
        case Grammar::Exact:
            return WritePlain(value, text, why, false);
        case Grammar::Common:
            return WritePlain(value, text, why, true);
        case Grammar::Python:
            return WritePython(value, lineEnd, continuationIndent, text, why);
        case Grammar::Git:
            return WriteGit(value, text, why);
        case Grammar::Systemd:
            return WriteSystemd(value, text, why);
        case Grammar::Desktop:
            return WriteDesktop(value, text, why);
        case Grammar::Php:
            return WritePhp(value, text, why);
        case Grammar::Mysql:
            return WriteMysql(value, text, why);
        case Grammar::Samba:
            return WriteSamba(value, text, why);
        case Grammar::Windows:
            return WriteWindows(value, text, why);
        case Grammar::Generic:
            return WriteGeneric(value, text, why);
    }
    return Refuse(why, Refusal::DialectsDiffer);
}

std::string GitSectionName(std::string_view inside) {
    const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    std::string name;
    std::size_t i = 0;
    for (; i < inside.size() && !IsSpaceOrTab(inside[i]); ++i) {
        name += lower(inside[i]);
    }
    while (i < inside.size() && IsSpaceOrTab(inside[i])) {
        ++i;
    }
    if (i == inside.size() || inside[i] != '"') {
        return name;
    }
    name += '.';
    for (++i; i < inside.size() && inside[i] != '"'; ++i) {
        if (inside[i] == '\\' && i + 1 < inside.size()) {
            ++i;
        }
        name += inside[i];
    }
    return name;
}

std::string GitHeaderInside(std::string_view name) {
    const std::size_t dot = name.find('.');
    std::string inside;
    for (const char c : name.substr(0, dot)) {
        inside += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    if (dot == kNone) {
        return inside;
    }
    inside += " \"";
    for (const char c : name.substr(dot + 1)) {
        if (c == '"' || c == '\\') {
            inside += '\\';
        }
        inside += c;
    }
    inside += '"';
    return inside;
}

}  // namespace halvet::detail::grammar
