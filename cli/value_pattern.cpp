#include "value_pattern.hpp"

#include <memory>
#include <utility>

#include "message_text.hpp"

// git config's value-pattern is POSIX regcomp's extended grammar, which std::regex::extended
// follows on a system without it (Windows). regcomp's matcher also takes values of many MiB that
// std::regex's recursion would not.
#ifdef _WIN32
#include <regex>
#else
#include <regex.h>
#endif

namespace halvet::cli {

namespace {

#ifdef _WIN32
using Compiled = std::regex;

std::string Compile(const std::string& pattern, std::shared_ptr<Compiled>& compiled) {
    try {
        compiled = std::make_shared<Compiled>(pattern, std::regex::extended | std::regex::nosubs);
    } catch (const std::regex_error& error) {
        return error.what();
    }
    return {};
}

bool Finds(const Compiled& compiled, std::string_view value) {
    return std::regex_search(value.begin(), value.end(), compiled);
}
#else
struct Compiled {
    regex_t regex{};
    bool held = false;  // regcomp succeeded: regfree owes it
    Compiled() = default;
    Compiled(const Compiled&) = delete;
    Compiled& operator=(const Compiled&) = delete;
    Compiled(Compiled&&) = delete;
    Compiled& operator=(Compiled&&) = delete;
    ~Compiled() {
        if (held) {
            regfree(&regex);
        }
    }
};

std::string Compile(const std::string& pattern, std::shared_ptr<Compiled>& compiled) {
    auto made = std::make_unique<Compiled>();
    if (const int error = regcomp(&made->regex, pattern.c_str(), REG_EXTENDED | REG_NOSUB);
        error != 0) {
        std::string words(256, '\0');
        words.resize(regerror(error, &made->regex, words.data(), words.size()));
        if (!words.empty() && words.back() == '\0') {
            words.pop_back();
        }
        return words;
    }
    made->held = true;
    compiled = std::move(made);
    return {};
}

// A value with a NUL byte is matched up to it, as git config matches one.
bool Finds(const Compiled& compiled, std::string_view value) {
    const std::string text(value);
    return regexec(&compiled.regex, text.c_str(), 0, nullptr, 0) == 0;
}
#endif

}  // namespace

std::string ValueTest(const Options& options, Halvet::ValueMatch& match) {
    match = {};
    if (!options.valuePattern) {
        if (options.fixedValue) {
            return "--fixed-value takes the value of --value-pattern, which is missing";
        }
        return {};
    }
    if (options.fixedValue) {
        match = [fixed = options.pattern](std::string_view value) { return value == fixed; };
        return {};
    }
    const bool invert = options.pattern.starts_with('!');
    std::shared_ptr<Compiled> compiled;
    if (std::string why = Compile(options.pattern.substr(invert ? 1 : 0), compiled); !why.empty()) {
        return "--value-pattern " + Quoted(options.pattern) +
               " is no extended regular expression: " + why;
    }
    match = [compiled, invert](std::string_view value) {
        return Finds(*compiled, value) != invert;
    };
    return {};
}

}  // namespace halvet::cli
