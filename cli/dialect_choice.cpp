#include "dialect_choice.hpp"

#include <filesystem>
#include <string_view>
#include <system_error>

namespace halvet::cli {

namespace {

// The switch point of the default: whether a FILE that neither --dialect nor --exact names is read
// by the dialect of its name, or by the common grammar as before the dialects were there.
constexpr bool kDefaultIsDialectOfName = true;

// file as GrammarFor is to see it: absolute, "." and ".." taken out, so that "x.conf" in
// /etc/systemd is systemd's. Without a current folder, the path as it is.
std::string WholePath(const std::string& file) {
    const std::filesystem::path given(std::u8string(file.begin(), file.end()));
    std::error_code error;
    const std::filesystem::path whole = std::filesystem::absolute(given, error);
    if (error) {
        return file;
    }
    const std::u8string text = whole.lexically_normal().u8string();
    return {text.begin(), text.end()};
}

void AppendJsonString(std::string& out, std::string_view text) {
    out.push_back('"');
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    out.push_back('"');
}

}  // namespace

std::string ChooseGrammar(const std::string& file, Options& options) {
    if (options.exact && options.dialectGiven && options.dialect != Halvet::Grammar::Exact) {
        return "--exact means --dialect=exact, and --dialect names " +
               std::string(Halvet::GrammarName(options.dialect));
    }
    if (options.dialectGiven) {
        options.grammar = options.dialect;
        options.grammarRule = "option --dialect";
    } else if (options.exact) {
        options.grammar = Halvet::Grammar::Exact;
        options.grammarRule = "option --exact";
    } else if (kDefaultIsDialectOfName) {
        const Halvet::GrammarChoice choice = Halvet::GrammarFor(WholePath(file));
        options.grammar = choice.grammar;
        options.grammarRule = choice.rule;
    } else {
        options.grammar = Halvet::Grammar::Common;
        options.grammarRule = "the tool's default";
    }
    return {};
}

Outcome ShowDialect(const std::string& file, const Options& options,
                    std::span<const std::string> /*operands*/, std::string& out) {
    if (!options.prefix.empty() || options.skipInvalid) {
        return Failure(ExitStatus::UsageError,
                       file + ": --prefix and --skip-invalid serve --format=sh of list only");
    }
    const std::string_view name = Halvet::GrammarName(options.grammar);
    switch (options.format) {
        case OutputFormat::Ini:
            out.append(name).append("\n").append(options.grammarRule).append("\n");
            return Done();
        case OutputFormat::Json:
            out.append("{\"dialect\": ");
            AppendJsonString(out, name);
            out.append(", \"rule\": ");
            AppendJsonString(out, options.grammarRule);
            out.append("}\n");
            return Done();
        case OutputFormat::Shell:
            break;
    }
    return Failure(ExitStatus::UsageError, file + ": dialect prints --format=ini or json, not sh");
}

}  // namespace halvet::cli
