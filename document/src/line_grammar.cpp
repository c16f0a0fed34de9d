// The line grammar: which lines are section headers, which are key lines, and how names and values
// are cut out of them. Every test is exact on bytes; there is no quoting, escaping or trimming.

#include "halvet/halvet.hpp"
#include "line_grammar_exact.hpp"

bool Halvet::IsSectionLine(std::string_view line) { return halvet::detail::exact::IsHeader(line); }

bool Halvet::IsKeyLine(std::string_view line) {
    return halvet::detail::exact::IsKeyLineHolding(line, line.find('=') != std::string_view::npos);
}

std::string_view Halvet::SectionNameOf(std::string_view line) {
    // Only header lines come here; anything shorter than "[]" has no name rather than a bad read.
    if (line.size() < 2) {
        return {};
    }
    return line.substr(1, line.size() - 2);
}

std::string_view Halvet::KeyNameOf(std::string_view line) {
    const std::size_t equals = line.find('=');
    return equals == std::string_view::npos ? std::string_view{} : line.substr(0, equals);
}

std::string_view Halvet::ValueOf(std::string_view line) {
    const std::size_t equals = line.find('=');
    return equals == std::string_view::npos ? std::string_view{} : line.substr(equals + 1);
}

std::string Halvet::MakeSectionLine(std::string_view name) {
    std::string line;
    line.reserve(name.size() + 2);
    line += '[';
    line += name;
    line += ']';
    return line;
}

std::string Halvet::MakeKeyLine(std::string_view key, std::string_view value) {
    std::string line;
    line.reserve(key.size() + 1 + value.size());
    line += key;
    line += '=';
    line += value;
    return line;
}
