// The common grammar on its own terms: names and values trimmed of blanks, ";" and "#" lines
// comments, "[" at a line's start and a "]" after it a header, keys above the first header in a
// section "", and a key line and the more indented lines under it one text, their line ends
// inside it, with the comment and blank lines between them, which the value passes over.

#include <string>
#include <string_view>
#include <vector>

#include "line_text.hpp"
#include "reference_grammar.hpp"

namespace halvet::fuzz {

namespace {

bool IsComment(std::string_view line) {
    const std::string_view text = Trim(line);
    return !text.empty() && (text.front() == ';' || text.front() == '#');
}

bool Continues(std::string_view line, std::size_t keyIndent) {
    const std::size_t indent = Indent(line);
    return indent < line.size() && indent > keyIndent && !IsComment(line);
}

class CommonGrammar final : public ReferenceGrammar {
public:
    [[nodiscard]] Kind KindOf(std::string_view line) const override {
        const std::string_view text = Trim(line);
        if (text.empty() || IsComment(text)) {
            return Kind::Other;
        }
        // Whatever follows the last "]" is no part of the header.
        if (text.front() == '[' && text.find(']') != std::string_view::npos) {
            return Kind::Section;
        }
        return text.find('=') != std::string_view::npos ? Kind::Key : Kind::Other;
    }
    [[nodiscard]] bool ContinuesValue(std::string_view /*previous*/, std::string_view line,
                                      std::size_t keyIndent) const override {
        return Continues(line, keyIndent);
    }
    [[nodiscard]] bool PassedOver(std::string_view line) const override {
        return Trim(line).empty() || IsComment(line);
    }
    [[nodiscard]] bool NewKeysBelowIndentedLines() const override { return true; }
    // What goes on with a value is read as part of it.
    [[nodiscard]] bool ContinuesForOthers(std::string_view /*previous*/,
                                          std::string_view /*line*/) const override {
        return false;
    }

    [[nodiscard]] std::string_view SectionName(std::string_view header) const override {
        const std::string_view text = Trim(header);
        return Trim(text.substr(1, text.rfind(']') - 1));
    }
    [[nodiscard]] std::string_view KeyName(std::string_view unit) const override {
        const std::string_view line = LinesOf(unit).front();
        return Trim(line.substr(0, line.find('=')));
    }
    [[nodiscard]] std::string Value(std::string_view unit) const override {
        const std::vector<std::string_view> lines = LinesOf(unit);
        std::string value(Trim(lines.front().substr(lines.front().find('=') + 1)));
        // Comment lines are no part of the value; a blank line is an empty line of it.
        for (std::size_t i = 1; i < lines.size(); ++i) {
            if (!IsComment(lines[i])) {
                value += '\n';
                value += Trim(lines[i]);
            }
        }
        return value;
    }

    [[nodiscard]] bool HeadlessSection() const override { return true; }
    [[nodiscard]] bool LastNamesakeWins() const override { return true; }
    [[nodiscard]] bool AlwaysKeepsLayout() const override { return true; }
    [[nodiscard]] bool MergesSections() const override { return true; }
    [[nodiscard]] bool EmptyNamesakeEndsWalk() const override { return false; }
    // The edits refuse a key line that would not.
    [[nodiscard]] bool ReadsBackAsKey(std::string_view /*unit*/) const override { return true; }

    // A key line of these texts must read back as them.
    [[nodiscard]] bool TakesTexts(std::string_view section, std::string_view key,
                                  std::string_view value) const override {
        for (const std::string_view text : {section, key, value}) {
            if (Trim(text) != text) {
                return false;
            }
        }
        // A line that begins with "[" and holds a "]" is a header.
        const bool header = key.starts_with('[') && (key.find(']') != std::string_view::npos ||
                                                     value.find(']') != std::string_view::npos);
        return key.find('=') == std::string_view::npos && !key.starts_with('#') &&
               !key.starts_with(';') && !header;
    }
    // Written like the model line: its indentation and what stands around its "=".
    [[nodiscard]] std::string NewKeyLine(std::string_view model, const std::string& key,
                                         const std::string& value) const override {
        if (model.find('=') == std::string_view::npos) {
            return key + "=" + value;
        }
        const std::size_t equals = model.find('=');
        const std::string_view indent = model.substr(0, Indent(model));
        const std::string_view name = Trim(model.substr(0, equals));
        const std::size_t nameEnd =
            name.empty() ? indent.size()
                         : static_cast<std::size_t>(name.data() - model.data()) + name.size();
        const std::string_view rest = model.substr(equals + 1);
        const std::size_t valueAt = rest.find_first_not_of(kBlanks);
        const std::string_view after =
            value.empty()
                ? std::string_view{}
                : rest.substr(0, valueAt == std::string_view::npos ? rest.size() : valueAt);
        // Blanks before the "=" of an empty key would indent the line.
        const std::string before =
            key.empty() ? "" : std::string(model.substr(nameEnd, equals - nameEnd));
        return std::string(indent) + key + before + "=" + std::string(after) + value;
    }
    // The key line's bytes around its value stay; the value's lines after it go. A value put
    // right after an "=" that ends the line gets the blanks that stand before the "=".
    [[nodiscard]] std::string Replaced(std::string_view unit,
                                       const std::string& value) const override {
        const std::string line(LinesOf(unit).front());
        const std::size_t equals = line.find('=');
        std::size_t begin = line.find_first_not_of(kBlanks, equals + 1);
        std::size_t end = line.find_last_not_of(kBlanks);
        if (begin == std::string::npos) {
            // Those before the "=" of an empty key name are the line's indentation: none then.
            const std::size_t name =
                equals == 0 ? std::string::npos : line.find_last_not_of(kBlanks, equals - 1);
            if (equals + 1 == line.size() && !value.empty() && name != std::string::npos) {
                return line + line.substr(name + 1, equals - name - 1) + value;
            }
            begin = line.size();
            end = line.size();
        } else {
            ++end;
        }
        return line.substr(0, begin) + value + line.substr(end);
    }
    // The line keeps its indentation and what stands around "=".
    [[nodiscard]] std::string Uncommented(std::string_view indent, std::string_view keyLine,
                                          std::string_view /*name*/,
                                          const std::string& value) const override {
        const std::size_t equals = keyLine.find('=');
        const std::size_t valueAt = keyLine.find_first_not_of(kBlanks, equals + 1);
        const std::size_t end =
            value.empty() ? equals + 1
                          : (valueAt == std::string_view::npos ? keyLine.size() : valueAt);
        return std::string(indent) + std::string(keyLine.substr(0, end)) + value;
    }
};

}  // namespace

const ReferenceGrammar& CommonReference() {
    static const CommonGrammar grammar;
    return grammar;
}

}  // namespace halvet::fuzz
