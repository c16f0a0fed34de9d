// Typed reads: a value's text as a boolean, an integer or a number, in git config's conventions,
// so that a script moving between the two reads every setting alike.

#include <charconv>
#include <cstdint>
#include <limits>
#include <new>
#include <string_view>
#include <system_error>

#include "halvet/halvet.hpp"

namespace {

using ValueStatus = Halvet::ValueStatus;

bool SameLetters(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != lower[i]) {
            return false;
        }
    }
    return true;
}

// The digits of an integer in base, with the factor of its unit; within limit (which is
// positive) either way, as git checks it: the magnitude read before the unit no more than
// limit / factor.
Halvet::Typed<std::int64_t> ParseLimited(std::string_view text, std::int64_t limit) {
    Halvet::Typed<std::int64_t> read{0, ValueStatus::NotOfType};
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (text.size() > 1 && text[0] == '0') {
        base = 8;
    }
    std::uint64_t magnitude = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, magnitude, base);
    // from_chars takes no sign of its own here: one after the one above is no number.
    if (stop == text.data() || (!text.empty() && (text.front() == '-' || text.front() == '+'))) {
        return read;
    }
    std::int64_t factor = 1;
    const std::string_view unit(stop, static_cast<std::size_t>(end - stop));
    if (unit.size() == 1) {
        switch (unit.front()) {
            case 'k':
            case 'K':
                factor = std::int64_t{1} << 10U;
                break;
            case 'm':
            case 'M':
                factor = std::int64_t{1} << 20U;
                break;
            case 'g':
            case 'G':
                factor = std::int64_t{1} << 30U;
                break;
            default:
                return read;
        }
    } else if (!unit.empty()) {
        return read;
    }
    if (error == std::errc::result_out_of_range ||
        magnitude > static_cast<std::uint64_t>(limit / factor)) {
        read.status = ValueStatus::OutOfRange;
        return read;
    }
    const auto value = static_cast<std::int64_t>(magnitude) * factor;
    read.value = negative ? -value : value;
    read.status = ValueStatus::Found;
    return read;
}

template <class T>
T Or(const Halvet::Typed<T>& read, T fallback) {
    return read.Found() ? read.value : fallback;
}

}  // namespace

Halvet::Typed<bool> Halvet::ParseBool(std::string_view text) {
    if (text.empty() || SameLetters(text, "false") || SameLetters(text, "no") ||
        SameLetters(text, "off")) {
        return {false, ValueStatus::Found};
    }
    if (SameLetters(text, "true") || SameLetters(text, "yes") || SameLetters(text, "on")) {
        return {true, ValueStatus::Found};
    }
    // git reads a boolean's number as an int.
    const Typed<std::int64_t> number = ParseLimited(text, std::numeric_limits<std::int32_t>::max());
    if (!number.Found()) {
        return {false, ValueStatus::NotOfType};
    }
    return {number.value != 0, ValueStatus::Found};
}

Halvet::Typed<std::int64_t> Halvet::ParseInt(std::string_view text) {
    return ParseLimited(text, std::numeric_limits<std::int64_t>::max());
}

Halvet::Typed<double> Halvet::ParseDouble(std::string_view text) {
    Typed<double> read{0, ValueStatus::NotOfType};
    // The form checked first: from_chars would take "inf", "nan" and the like as well.
    std::size_t at = 0;
    const auto digits = [&] {
        const std::size_t from = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            ++at;
        }
        return at - from;
    };
    const bool hasSign = !text.empty() && (text.front() == '-' || text.front() == '+');
    at = hasSign ? 1 : 0;
    std::size_t mantissa = digits();
    if (at < text.size() && text[at] == '.') {
        ++at;
        mantissa += digits();
    }
    if (mantissa == 0) {
        return read;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
            ++at;
        }
        if (digits() == 0) {
            return read;
        }
    }
    if (at != text.size()) {
        return read;
    }
    // from_chars reads a "-" but no "+".
    const std::string_view number = text.front() == '+' ? text.substr(1) : text;
    double value = 0;
    const auto [stop, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error == std::errc::result_out_of_range) {
        read.status = ValueStatus::OutOfRange;
        return read;
    }
    if (error != std::errc() || stop != number.data() + number.size()) {
        return read;
    }
    return {value, ValueStatus::Found};
}

namespace {

// The value GetValue gives, or Missing; memory running out reads as Missing too, since a query
// answers then with its default.
template <class T, class Parse>
Halvet::Typed<T> ReadTyped(const Halvet& doc, std::string_view section, std::string_view key,
                           Parse parse) {
    // No value is a lone line end: the common grammar's continued lines are never blank.
    constexpr std::string_view kMissing = "\n";
    try {
        const std::string value = doc.GetValue(section, key, kMissing);
        if (value == kMissing) {
            return {};
        }
        return parse(value);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

}  // namespace

Halvet::Typed<bool> Halvet::GetBool(std::string_view SectionName, std::string_view KeyName) const {
    return ReadTyped<bool>(*this, SectionName, KeyName, ParseBool);
}

bool Halvet::GetBool(std::string_view SectionName, std::string_view KeyName, bool Default) const {
    return Or(GetBool(SectionName, KeyName), Default);
}

Halvet::Typed<std::int64_t> Halvet::GetInt(std::string_view SectionName,
                                           std::string_view KeyName) const {
    return ReadTyped<std::int64_t>(*this, SectionName, KeyName, ParseInt);
}

std::int64_t Halvet::GetInt(std::string_view SectionName, std::string_view KeyName,
                            std::int64_t Default) const {
    return Or(GetInt(SectionName, KeyName), Default);
}

Halvet::Typed<double> Halvet::GetDouble(std::string_view SectionName,
                                        std::string_view KeyName) const {
    return ReadTyped<double>(*this, SectionName, KeyName, ParseDouble);
}

double Halvet::GetDouble(std::string_view SectionName, std::string_view KeyName,
                         double Default) const {
    return Or(GetDouble(SectionName, KeyName), Default);
}
