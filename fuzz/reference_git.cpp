// git-config(1): "#" and ";" comment lines and comments after a value outside its quotes; a header
// "[section]" or "[section \"subsection\"]", read as "section.subsection" with the section part
// in lower case, of letters, digits, "-" and "." (a key may follow on the header's line); "key =
// value", indented or not, and a key alone (true, the value ""); in a value the blanks at its ends
// go, each blank inside it outside quotes reads as a space, quotes come off, \" \\ \n \t \b are
// escapes and a backslash at the line's end goes on with the next line, whatever it holds. Section
// parts and keys compare in any case, subsections as written; repeated sections read as one, the
// last line of a key in effect.

#include <algorithm>
#include <cstddef>
#include <string>

#include "line_text.hpp"
#include "reference_dialect.hpp"

namespace halvet::fuzz {

namespace {

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// The value from text on, as git's parse_value reads it, over the lines after a backslash at a
// line's end; line is moved to the value's last line.
ReadKey ValueFrom(const std::vector<std::string>& lines, std::size_t& line, std::string_view text) {
    ReadKey key;
    bool quote = false;
    bool comment = false;
    std::size_t spaces = 0;
    std::size_t at = 0;
    for (;;) {
        if (at == text.size()) {
            key.readable = key.readable && !quote;
            return key;
        }
        const char c = text[at++];
        if (comment) {
            continue;
        }
        if (IsSpace(c) && !quote) {
            spaces += key.value.empty() ? 0 : 1;
            continue;
        }
        if (!quote && (c == ';' || c == '#')) {
            comment = true;
            continue;
        }
        key.value.append(spaces, ' ');
        spaces = 0;
        if (c == '\\') {
            if (at == text.size()) {
                if (line + 1 == lines.size()) {
                    key.readable = key.readable && !quote;
                    return key;
                }
                text = lines[++line];
                at = 0;
                continue;
            }
            const char escaped = text[at++];
            switch (escaped) {
                case 't':
                    key.value += '\t';
                    break;
                case 'b':
                    key.value += '\b';
                    break;
                case 'n':
                    key.value += '\n';
                    break;
                case '\\':
                case '"':
                    key.value += escaped;
                    break;
                default:
                    key.readable = false;  // git refuses an unknown escape
                    break;
            }
            continue;
        }
        if (c == '"') {
            quote = !quote;
            continue;
        }
        key.value += c;
    }
}

// A letter, then letters, digits and "-".
bool IsKeyName(std::string_view name) {
    if (name.empty() || !IsAlpha(name.front())) {
        return false;
    }
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return IsAlpha(c) || (c >= '0' && c <= '9') || c == '-'; });
}

class Git final : public DialectReference {
public:
    [[nodiscard]] Reading Read(const std::vector<std::string>& lines) const override {
        Reading reading;
        for (std::size_t line = 0; line < lines.size(); ++line) {
            std::string_view text = lines[line];
            text.remove_prefix(Indent(text));
            if (!text.empty() && text.front() == '[') {
                const std::size_t end = Header(reading, text);
                if (end == std::string_view::npos) {
                    reading.refused = true;
                    continue;
                }
                text.remove_prefix(end);
                text.remove_prefix(Indent(text));
                const bool more = !text.empty() && text.front() != '#' && text.front() != ';';
                if (more && !IsAlpha(text.front())) {
                    reading.refused = true;  // a key begins with a letter
                    continue;
                }
            }
            if (text.empty() || text.front() == '#' || text.front() == ';') {
                continue;
            }
            const std::size_t equals = text.find('=');
            if (reading.sections.empty()) {
                reading.sections.push_back({"", {}});
            }
            ReadKey key;
            if (equals != std::string_view::npos) {
                key = ValueFrom(lines, line, text.substr(equals + 1));
            }
            key.name = std::string(Trim(text.substr(0, equals)));
            reading.refused = reading.refused || !IsKeyName(key.name);
            reading.sections.back().keys.push_back(std::move(key));
        }
        return reading;
    }
    // Section parts and keys in any case, subsections as written.
    [[nodiscard]] bool SameSection(std::string_view a, std::string_view b) const override {
        const std::size_t dotA = a.find('.');
        const std::size_t dotB = b.find('.');
        return SameAsciiFolded(a.substr(0, dotA), b.substr(0, dotB)) &&
               (dotA == std::string_view::npos) == (dotB == std::string_view::npos) &&
               (dotA == std::string_view::npos || a.substr(dotA) == b.substr(dotB));
    }
    [[nodiscard]] bool SameKey(std::string_view a, std::string_view b) const override {
        return SameAsciiFolded(a, b);
    }

private:
    // A header at the start of text: its section added, and where the line goes on after it;
    // npos for one git refuses.
    static std::size_t Header(Reading& reading, std::string_view text) {
        std::string name;
        std::size_t at = 1;
        while (at < text.size() && text[at] != ']' && !IsSpace(text[at])) {
            const char c = text[at++];
            if (!IsAlpha(c) && !(c >= '0' && c <= '9') && c != '-' && c != '.') {
                return std::string_view::npos;
            }
            name += Lower(c);
        }
        if (at < text.size() && IsSpace(text[at])) {
            at += Indent(text.substr(at));
            if (at == text.size() || text[at] != '"') {
                return std::string_view::npos;
            }
            name += '.';
            for (++at; at < text.size() && text[at] != '"'; ++at) {
                if (text[at] == '\\' && at + 1 < text.size()) {
                    ++at;
                }
                name += text[at];
            }
            if (at == text.size() || at + 1 == text.size() || text[at + 1] != ']') {
                return std::string_view::npos;
            }
            ++at;
        }
        if (at == text.size() || name.empty()) {
            return std::string_view::npos;
        }
        reading.sections.push_back({name, {}});
        return at + 1;
    }
};

}  // namespace

const DialectReference& GitReference() {
    static const Git dialect;
    return dialect;
}

}  // namespace halvet::fuzz
