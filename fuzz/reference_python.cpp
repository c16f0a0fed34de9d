// Python's configparser without interpolation: "#" and ";" comment lines, "=" or ":" (the first
// of them) between key and value, keys in any case; "[" at a line's start and the line's last "]"
// a header whatever follows (its name trimmed of blanks, spaces and tabs); a line indented deeper
// than its key line goes on with the value, past comment lines (no part of it) and blank lines (its
// empty lines, when a deeper line follows); repeated sections read as one, the last line of a key
// in effect.

#include <array>
#include <cstddef>
#include <string>

#include "line_text.hpp"
#include "reference_dialect.hpp"

namespace halvet::fuzz {

namespace {

// The length of the white space character at the front of text, as Python's str.isspace has
// them (ASCII's, \x1c to \x1f and Unicode's, in UTF-8), or 0.
std::size_t SpaceAt(std::string_view text) {
    static constexpr std::array<std::string_view, 19> kWide = {
        "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
        "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
        "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
        "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
    if (text.empty()) {
        return 0;
    }
    const auto c = static_cast<unsigned char>(text.front());
    if (c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F)) {
        return 1;
    }
    for (const std::string_view wide : kWide) {
        if (text.starts_with(wide)) {
            return wide.size();
        }
    }
    return 0;
}

// The white space characters before the first other one, counted as Python counts them.
std::size_t Indent(std::string_view line) {
    std::size_t count = 0;
    while (const std::size_t size = SpaceAt(line)) {
        line.remove_prefix(size);
        ++count;
    }
    return count;
}

// As Python's str.strip().
std::string_view Strip(std::string_view text) {
    while (const std::size_t size = SpaceAt(text)) {
        text.remove_prefix(size);
    }
    for (bool more = true; more;) {
        more = false;
        for (std::size_t size = 1; size <= 3 && size <= text.size(); ++size) {
            if (SpaceAt(text.substr(text.size() - size)) == size) {
                text.remove_suffix(size);
                more = true;
                break;
            }
        }
    }
    return text;
}

class Python final : public DialectReference {
public:
    [[nodiscard]] Reading Read(const std::vector<std::string>& lines) const override {
        Reading reading;
        ReadKey* key = nullptr;  // the key whose value a deeper line goes on with
        std::size_t keyIndent = 0;
        std::size_t blanks = 0;  // blank lines since the value's last line
        for (const std::string& line : lines) {
            const std::string_view text = Strip(line);
            if (text.empty()) {
                ++blanks;
                continue;
            }
            if (text.front() == '#' || text.front() == ';') {
                continue;
            }
            const std::size_t indent = Indent(line);
            if (key != nullptr && indent > keyIndent) {
                key->value += std::string(blanks + 1, '\n');
                key->value += text;
                blanks = 0;
                continue;
            }
            blanks = 0;
            key = nullptr;
            if (text.front() == '[' && text.find(']') != std::string_view::npos) {
                reading.sections.push_back(
                    {std::string(Trim(text.substr(1, text.rfind(']') - 1))), {}});
                continue;
            }
            const std::size_t delimiter = text.find_first_of("=:");
            if (delimiter == std::string_view::npos) {
                continue;  // configparser refuses the file here
            }
            if (reading.sections.empty()) {
                reading.sections.push_back({"", {}});
            }
            auto& keys = reading.sections.back().keys;
            keys.push_back({std::string(Strip(text.substr(0, delimiter))),
                            std::string(Strip(text.substr(delimiter + 1)))});
            key = &keys.back();
            keyIndent = indent;
        }
        return reading;
    }
    [[nodiscard]] bool SameSection(std::string_view a, std::string_view b) const override {
        return a == b;
    }
    [[nodiscard]] bool SameKey(std::string_view a, std::string_view b) const override {
        return SameAsciiFolded(a, b);
    }
};

}  // namespace

const DialectReference& PythonReference() {
    static const Python dialect;
    return dialect;
}

}  // namespace halvet::fuzz
