// systemd.syntax(7): "#" and ";" comment lines, skipped also among the lines of a continued value;
// a line that ends in an unescaped backslash goes on with the next, the backslash read as a space;
// "[name]" a header only where the line ends in its "]"; "key=value" with the blanks around both
// trimmed, an indented one a key of its own; names as written; repeated sections read as one,
// the last line of a key in effect.

#include <cstddef>
#include <string>

#include "line_text.hpp"
#include "reference_dialect.hpp"

namespace halvet::fuzz {

namespace {

// Whether the text ends in a backslash that escapes nothing: "\\" is an escaped backslash.
bool GoesOn(std::string_view text) {
    bool escaped = false;
    for (const char c : text) {
        escaped = !escaped && c == '\\';
    }
    return escaped;
}

class Systemd final : public DialectReference {
public:
    [[nodiscard]] Reading Read(const std::vector<std::string>& lines) const override {
        Reading reading;
        std::string joined;
        bool continued = false;
        for (const std::string& line : lines) {
            const std::string_view text = Trim(line);
            if (!text.empty() && (text.front() == '#' || text.front() == ';')) {
                continue;
            }
            if (continued) {
                joined += line;
            } else {
                joined = line;
            }
            continued = GoesOn(joined);
            if (continued) {
                joined.back() = ' ';
                continue;
            }
            Take(reading, Trim(joined));
        }
        if (continued) {
            Take(reading, Trim(joined));
        }
        return reading;
    }
    [[nodiscard]] bool SameSection(std::string_view a, std::string_view b) const override {
        return a == b;
    }
    [[nodiscard]] bool SameKey(std::string_view a, std::string_view b) const override {
        return a == b;
    }

private:
    static void Take(Reading& reading, std::string_view text) {
        if (text.empty()) {
            return;
        }
        if (text.front() == '[') {
            if (text.size() >= 2 && text.back() == ']') {
                reading.sections.push_back(
                    {std::string(Trim(text.substr(1, text.size() - 2))), {}});
            }
            reading.refused = reading.refused || text.size() < 2 || text.back() != ']';
            return;  // systemd refuses a header without its "]" at the end
        }
        const std::size_t equals = text.find('=');
        if (equals == std::string_view::npos) {
            return;  // no assignment: systemd warns and goes on
        }
        if (reading.sections.empty()) {
            reading.sections.push_back({"", {}});
        }
        reading.sections.back().keys.push_back({std::string(Trim(text.substr(0, equals))),
                                                std::string(Trim(text.substr(equals + 1)))});
    }
};

}  // namespace

const DialectReference& SystemdReference() {
    static const Systemd dialect;
    return dialect;
}

}  // namespace halvet::fuzz
