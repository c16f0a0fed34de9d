// Python's configparser without interpolation: "#" and ";" comment lines, "=" or ":" (the first
// of them) between key and value, keys in any case; "[" at a line's start and the line's last "]"
// a header whatever follows; a line indented deeper than its key line goes on with the value,
// past comment lines (no part of it) and blank lines (its empty lines, when a deeper line follows);
// repeated sections read as one, the last line of a key in effect.

#include <cstddef>
#include <string>

#include "line_text.hpp"
#include "reference_dialect.hpp"

namespace halvet::fuzz {

namespace {

class Python final : public DialectReference {
public:
    [[nodiscard]] Reading Read(const std::vector<std::string>& lines) const override {
        Reading reading;
        ReadKey* key = nullptr;  // the key whose value a deeper line goes on with
        std::size_t keyIndent = 0;
        std::size_t blanks = 0;  // blank lines since the value's last line
        for (const std::string& line : lines) {
            const std::string_view text = Trim(line);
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
            keys.push_back({std::string(Trim(text.substr(0, delimiter))),
                            std::string(Trim(text.substr(delimiter + 1)))});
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
