// The common grammar's reading of lines and key units, and the check that a composed line reads
// back as composed.

#include "line_grammar_common.hpp"

namespace halvet::detail::common {

// The result is a view into header, whose brackets are dropped unchecked, so the line must already
// be known as a header. Trimming runs twice: "  [ a ] " gives "[ a ]", then "a". The size test
// keeps size() - 2 from wrapping below zero.
std::string_view SectionNameOf(std::string_view header) {
    const std::string_view text = TrimBlanks(header);
    return text.size() < 2 ? std::string_view{} : TrimBlanks(text.substr(1, text.size() - 2));
}

std::string_view KeyNameOf(std::string_view unit) {
    // The "=" of a key unit stands in its key line: a line that continues a value may hold one
    // too, but never comes first.
    return TrimBlanks(unit.substr(0, unit.find('=')));
}

std::string_view FirstLineOf(std::string_view unit) { return unit.substr(0, LineEndIn(unit)); }

// For "a = b " the "=" is at 2, begin stops at 4 and end at 5. ComposeKeyLine copies the blanks
// between "=" and begin, so begin must count them even when no value follows.
ValueSpan ValueSpanOf(std::string_view keyLine) {
    const std::size_t equals = keyLine.find('=');
    if (equals == std::string_view::npos) {
        return {keyLine.size(), keyLine.size()};
    }
    std::size_t begin = equals + 1;
    while (begin < keyLine.size() && IsBlank(keyLine[begin])) {
        ++begin;
    }
    std::size_t end = keyLine.size();
    while (end > begin && IsBlank(keyLine[end - 1])) {
        --end;
    }
    return {begin, end};
}

std::string ValueOf(std::string_view unit) {
    const std::string_view keyLine = FirstLineOf(unit);
    const ValueSpan span = ValueSpanOf(keyLine);
    std::string value(keyLine.substr(span.begin, span.end - span.begin));
    std::string_view rest = unit.substr(keyLine.size());
    while (!rest.empty()) {
        // Past the line end: CR LF, CR or LF.
        const std::size_t endSize = rest.starts_with("\r\n") ? 2 : 1;
        rest.remove_prefix(endSize);
        const std::size_t next = LineEndIn(rest);
        value += '\n';
        value += TrimBlanks(rest.substr(0, next));
        rest.remove_prefix(next == std::string_view::npos ? rest.size() : next);
    }
    return value;
}

Halvet::Error WhyNotReadBack(std::string_view section, std::string_view key,
                             std::string_view value) {
    using Argument = Halvet::Argument;
    using Refusal = Halvet::Refusal;
    const auto refused = [](Argument argument, Refusal refusal) {
        return Halvet::Error{Halvet::Reason::TextRefused, 0, argument, refusal};
    };
    const auto hasBlankEnds = [](std::string_view text) {
        return !text.empty() && (IsBlank(text.front()) || IsBlank(text.back()));
    };
    if (hasBlankEnds(section)) {
        return refused(Argument::SectionName, Refusal::Blank);
    }
    if (hasBlankEnds(key)) {
        return refused(Argument::KeyName, Refusal::Blank);
    }
    if (hasBlankEnds(value)) {
        return refused(Argument::Value, Refusal::Blank);
    }
    if (key.find('=') != std::string_view::npos) {
        return refused(Argument::KeyName, Refusal::EqualsInKey);
    }
    if (key.starts_with(';') || key.starts_with('#')) {
        return refused(Argument::KeyName, Refusal::CommentKey);
    }
    // "[" then a "]" anywhere in the line reads as a header.
    if (key.starts_with('[') &&
        (key.find(']') != std::string_view::npos || value.find(']') != std::string_view::npos)) {
        return refused(Argument::KeyName, Refusal::HeaderLine);
    }
    return {};
}

}  // namespace halvet::detail::common
