// The exact grammar on its own terms: a header is "[" name "]" from the first byte to the last, a
// key line is name "=" value with nothing trimmed, and a value is one line.

#include <string>
#include <string_view>

#include "reference_grammar.hpp"

namespace halvet::fuzz {

namespace {

std::string_view KeyNameOf(std::string_view line) { return line.substr(0, line.find('=')); }

Kind KindOfLine(std::string_view line) {
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
        return Kind::Section;
    }
    const bool key =
        !line.empty() && line.front() != ';' && line.find('=') != std::string_view::npos;
    return key ? Kind::Key : Kind::Other;
}

class ExactGrammar final : public ReferenceGrammar {
public:
    [[nodiscard]] Kind KindOf(std::string_view line) const override { return KindOfLine(line); }
    [[nodiscard]] bool ContinuesValue(std::string_view /*previous*/, std::string_view /*line*/,
                                      std::size_t /*keyIndent*/) const override {
        return false;
    }
    // Other programs read a value on past its key line: a line that holds anything but blanks
    // and tabs goes on with it when it starts with a blank or a tab, or when the line before it
    // ends in a backslash. A blank line never does: it ends the value.
    [[nodiscard]] bool ContinuesForOthers(std::string_view previous,
                                          std::string_view line) const override {
        bool blank = true;
        for (const char c : line) {
            blank = blank && (c == ' ' || c == '\t');
        }
        if (blank) {
            return false;
        }
        const char first = line.front();
        return first == ' ' || first == '\t' || (!previous.empty() && previous.back() == '\\');
    }

    [[nodiscard]] std::string_view SectionName(std::string_view header) const override {
        return header.substr(1, header.size() - 2);
    }
    [[nodiscard]] std::string_view KeyName(std::string_view unit) const override {
        return KeyNameOf(unit);
    }
    [[nodiscard]] std::string Value(std::string_view unit) const override {
        const std::size_t equals = unit.find('=');
        return equals == std::string_view::npos ? std::string()
                                                : std::string(unit.substr(equals + 1));
    }

    [[nodiscard]] bool HeadlessSection() const override { return false; }
    [[nodiscard]] bool LastNamesakeWins() const override { return false; }
    [[nodiscard]] bool AlwaysKeepsLayout() const override { return false; }
    [[nodiscard]] bool EmptyNamesakeEndsWalk() const override { return true; }
    // The exact grammar's edits write any name, also one that then reads as something else.
    [[nodiscard]] bool ReadsBackAsKey(std::string_view unit) const override {
        return KindOfLine(unit) == Kind::Key;
    }

    [[nodiscard]] bool TakesTexts(std::string_view /*section*/, std::string_view /*key*/,
                                  std::string_view /*value*/) const override {
        return true;
    }
    [[nodiscard]] std::string NewKeyLine(std::string_view /*model*/, const std::string& key,
                                         const std::string& value) const override {
        return key + "=" + value;
    }
    [[nodiscard]] std::string Replaced(std::string_view unit,
                                       const std::string& value) const override {
        return std::string(KeyNameOf(unit)) + "=" + value;
    }
    // Composed as SetValue composes a key line.
    [[nodiscard]] std::string Uncommented(std::string_view /*indent*/, std::string_view /*keyLine*/,
                                          std::string_view name,
                                          const std::string& value) const override {
        return std::string(name) + "=" + value;
    }
};

}  // namespace

const ReferenceGrammar& ExactReference() {
    static const ExactGrammar grammar;
    return grammar;
}

}  // namespace halvet::fuzz
