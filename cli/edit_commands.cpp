#include "edit_commands.hpp"

#include <cstdint>
#include <cstdio>
#include <deque>
#include <halvet/halvet.hpp>
#include <set>
#include <string_view>

#include "document_file.hpp"
#include "edit_run.hpp"
#include "message_text.hpp"

namespace halvet::cli {

namespace {

// The words for a text that the class refuses, or that would read back as something else and
// change other settings, which the tool refuses too: what set stores, get returns.
std::string RefusalText(const Halvet::Error& error, Halvet::Grammar grammar) {
    using Refusal = Halvet::Refusal;
    std::string text = "a section name";
    if (error.argument == Halvet::Argument::KeyName) {
        text = "a key name";
    } else if (error.argument == Halvet::Argument::Value) {
        text = "a value";
    }
    const bool common = grammar == Halvet::Grammar::Common;
    switch (error.refusal) {
        case Refusal::LineBreak:
            return text + " cannot hold a line break (CR or LF)";
        case Refusal::Blank:
            return text +
                   " cannot begin or end with a blank (it would read back without it; --exact "
                   "keeps blanks)";
        case Refusal::EqualsInKey:
            return "a key name cannot hold \"=\"";
        case Refusal::CommentKey:
            return common
                       ? R"(a key name cannot begin with ";" or "#" (the line would be a comment))"
                       : R"(a key name cannot begin with ";" (the line would be a comment))";
        case Refusal::HeaderLine:
            return "a key name that begins with \"[\" and a value that ends with \"]\" would "
                   "make a section line";
        case Refusal::NotUtf8:
            return "the file is UTF-16 and " + text + " is not valid UTF-8";
        case Refusal::TooLong:
            return "the setting does not fit in one line (16 MiB - 1 bytes)";
        case Refusal::None:
            break;
    }
    return "the setting cannot be stored";
}

struct Setting {
    std::string_view section;
    std::string_view key;
    std::string_view value;
};

Outcome Refused(const std::string& file, const Setting& setting, const std::string& why) {
    return Failure(ExitStatus::UsageError,
                   file + ": key " + Quoted(setting.key) + ": " + why + "; nothing was written");
}

// Sets each in turn; the first that the class refuses fails the whole edit.
Outcome SetEach(const std::string& file, const Options& options,
                const std::vector<Setting>& settings, Halvet& doc) {
    doc.Uncomment(options.uncomment);
    for (const Setting& setting : settings) {
        if (!doc.SetValue(setting.section, setting.key, setting.value)) {
            const Halvet::Error& error = doc.LastError();
            if (error.reason != Halvet::Reason::TextRefused) {
                return Refused(file, setting,
                               FailureText(error, false, std::chrono::milliseconds{0}));
            }
            return Refused(file, setting, RefusalText(error, GrammarOf(options)));
        }
    }
    return Done();
}

Outcome SetAll(const std::string& file, const Options& options,
               const std::vector<Setting>& settings, std::string& out) {
    // Refused before the file is touched: what the grammar alone refuses.
    Halvet grammar;
    grammar.LineGrammar(GrammarOf(options));
    for (const Setting& setting : settings) {
        if (const Halvet::Error refused =
                grammar.CheckSetting(setting.section, setting.key, setting.value);
            refused.reason != Halvet::Reason::None) {
            return Refused(file, setting, RefusalText(refused, GrammarOf(options)));
        }
    }
    return RunEdit(
        file, options, HalvetLock::Kind::Create,
        [&](Halvet& doc) { return SetEach(file, options, settings, doc); }, out);
}

// Standard input whole, as bytes; false when reading it fails.
bool ReadStandardInput(std::string& bytes) {
    char chunk[1 << 16];  // NOLINT(modernize-avoid-c-arrays): a plain buffer for fread
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, stdin);
        bytes.append(chunk, got);
        if (got < sizeof chunk) {
            return std::ferror(stdin) == 0;
        }
    }
}

}  // namespace

Outcome SetValues(const std::string& file, const Options& options,
                  std::span<const std::string> operands, std::string& out) {
    std::vector<Setting> settings;
    for (std::size_t i = 1; i + 1 < operands.size(); i += 2) {
        settings.push_back({operands[0], operands[i], operands[i + 1]});
    }
    return SetAll(file, options, settings, out);
}

Outcome DeleteEntries(const std::string& file, const Options& options,
                      std::span<const std::string> operands, std::string& out) {
    const std::string& section = operands[0];
    const std::span<const std::string> keys = operands.subspan(1);
    // The class reads an empty key as "the whole section"; a script whose variable came out
    // empty must not lose a section by it.
    for (const std::string& key : keys) {
        if (key.empty()) {
            return Failure(ExitStatus::UsageError,
                           file + ": KEY is empty; leave it out to delete the whole section");
        }
    }
    const auto edit = [&](Halvet& doc) {
        if (keys.empty()) {
            if (!doc.Delete(section)) {
                return Failure(ExitStatus::NotFound,
                               file + ": no section " + Quoted(section) + " to delete");
            }
            return Done();
        }
        std::set<std::string_view> deleted;  // a key named twice is found the first time
        for (const std::string& key : keys) {
            if (!doc.Delete(section, key) && !deleted.contains(key)) {
                return Failure(ExitStatus::NotFound, file + ": no key " + Quoted(key) +
                                                         " in section " + Quoted(section) +
                                                         " to delete; nothing was written");
            }
            deleted.insert(key);
        }
        return Done();
    };
    return RunEdit(file, options, HalvetLock::Kind::Exclusive, edit, out);
}

Outcome MergeInput(const std::string& file, const Options& options,
                   std::span<const std::string> operands, std::string& out) {
    // Keys above the input's first header belong to SECTION (or to the section without a name);
    // a header line of that name before them puts them there. The input is read right after
    // that line, so that a large one is held once.
    const std::string_view target = operands.empty() ? std::string_view() : operands[0];
    std::string bytes;
    bytes.append("[").append(target).append("]\n");
    const std::size_t header = bytes.size();
    if (!ReadStandardInput(bytes)) {
        return Failure(ExitStatus::FileError, file + ": cannot read standard input");
    }
    const std::string_view input = std::string_view(bytes).substr(header);
    constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
    if (input.starts_with("\xFF\xFE") || input.starts_with("\xFE\xFF")) {
        return Failure(ExitStatus::UsageError,
                       file + ": merge reads UTF-8 text, and standard input is UTF-16");
    }
    if (input.starts_with(kUtf8Mark)) {
        bytes.erase(header, kUtf8Mark.size());
    }
    if (target.find_first_of("\r\n") != std::string_view::npos) {
        return Failure(ExitStatus::UsageError,
                       file + ": a section name cannot hold a line break (CR or LF)");
    }
    // The settings' names and values, which the views point into: a section's name once.
    std::deque<std::string> texts;
    std::vector<Setting> settings;
    {
        Halvet fragment;  // read as FILE is read
        fragment.LineGrammar(GrammarOf(options));
        fragment.Threads(options.threads);
        fragment.ReadBytes(bytes);
        bytes = std::string();
        const std::int32_t sections = fragment.SectCount();
        for (std::int32_t s = 0; s < sections; ++s) {
            const std::int32_t keyCount = fragment.KeyCount(s);
            if (keyCount == 0) {
                continue;
            }
            const std::string& section = texts.emplace_back(fragment.GetSect(s));
            for (std::int32_t k = 0; k < keyCount; ++k) {
                const std::string& key = texts.emplace_back(fragment.GetKey(s, k));
                settings.push_back({section, key, texts.emplace_back(fragment.GetValue(s, k))});
            }
        }
    }
    return SetAll(file, options, settings, out);
}

}  // namespace halvet::cli
