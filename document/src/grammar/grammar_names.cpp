// The names of the grammars, as the tool and the docs spell them.

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

#include "halvet/halvet.hpp"

namespace {

using Grammar = Halvet::Grammar;

// Both lookups below scan this one table, by value or by name, so a new grammar needs a row here
// and a higher count; a count above the rows given would leave an empty name that matches "".
constexpr std::array<std::pair<Grammar, std::string_view>, 11> kNames{{
    {Grammar::Exact, "exact"},
    {Grammar::Common, "common"},
    {Grammar::Python, "python"},
    {Grammar::Git, "git"},
    {Grammar::Systemd, "systemd"},
    {Grammar::Desktop, "desktop"},
    {Grammar::Php, "php"},
    {Grammar::Mysql, "mysql"},
    {Grammar::Samba, "samba"},
    {Grammar::Windows, "windows"},
    {Grammar::Generic, "generic"},
}};

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
    const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    // Unequal sizes end here, which keeps b[i] in range below.
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The view points at a string literal, so it stays valid; a value without a row gives an empty
// view.
std::string_view Halvet::GrammarName(Grammar grammar) {
    for (const auto& [known, name] : kNames) {
        if (known == grammar) {
            return name;
        }
    }
    return {};
}

// "PHP" finds Grammar::Php; on false, grammar keeps the caller's value.
bool Halvet::GrammarNamed(std::string_view name, Grammar& grammar) {
    for (const auto& [known, knownName] : kNames) {
        if (EqualIgnoringAsciiCase(knownName, name)) {
            grammar = known;
            return true;
        }
    }
    return false;
}
