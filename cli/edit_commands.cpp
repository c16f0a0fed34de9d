#include "edit_commands.hpp"

#include <cstdint>
#include <cstdio>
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

// Sets each in turn; the first that the class refuses fails the whole edit, and with --existing
// so does the first that would add a section or a key.
Outcome SetEach(const std::string& file, const Options& options,
                const std::vector<Setting>& settings, Halvet& doc) {
    doc.Uncomment(options.uncomment);
    for (const Setting& setting : settings) {
        // A set adds a key, when it adds one, to the section that FindSect finds, in either
        // grammar and namesake rule: its count tells a replaced line from an added one.
        const std::int32_t section = options.existing ? doc.FindSect(setting.section) : -1;
        if (options.existing && section < 0) {
            return Failure(ExitStatus::NotFound, file + ": no section " + Quoted(setting.section) +
                                                     " (--existing); nothing was written");
        }
        const std::int32_t keys = options.existing ? doc.KeyCount(section) : 0;
        if (!doc.SetValue(setting.section, setting.key, setting.value)) {
            const Halvet::Error& error = doc.LastError();
            if (error.reason != Halvet::Reason::TextRefused) {
                return Refused(file, setting,
                               FailureText(error, false, std::chrono::milliseconds{0}));
            }
            return Refused(file, setting, RefusalText(error, GrammarOf(options)));
        }
        if (options.existing && doc.KeyCount(section) != keys) {
            return Failure(ExitStatus::NotFound, file + ": no key " + Quoted(setting.key) +
                                                     " in section " + Quoted(setting.section) +
                                                     " (--existing); nothing was written");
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
    // --existing makes no file: a missing one fails as it does for delete.
    return RunEdit(
        file, options, options.existing ? HalvetLock::Kind::Exclusive : HalvetLock::Kind::Create,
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
    // --missing-ok: what is not there is as good as deleted, as crudini --del and Ansible's
    // state=absent have it.
    const auto edit = [&](Halvet& doc) {
        if (keys.empty()) {
            if (!doc.Delete(section) && !options.missingOk) {
                return Failure(ExitStatus::NotFound,
                               file + ": no section " + Quoted(section) + " to delete");
            }
            return Done();
        }
        std::set<std::string_view> deleted;  // a key named twice is found the first time
        for (const std::string& key : keys) {
            if (!doc.Delete(section, key) && !deleted.contains(key) && !options.missingOk) {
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
    std::string input;
    if (!ReadStandardInput(input)) {
        return Failure(ExitStatus::FileError, file + ": cannot read standard input");
    }
    constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
    if (input.starts_with("\xFF\xFE") || input.starts_with("\xFE\xFF")) {
        return Failure(ExitStatus::UsageError,
                       file + ": merge reads UTF-8 text, and standard input is UTF-16");
    }
    if (input.starts_with(kUtf8Mark)) {
        input.erase(0, kUtf8Mark.size());
    }
    // Keys above the input's first header belong to SECTION (or to the section without a name);
    // a header line of that name before them puts them there.
    const std::string_view target = operands.empty() ? std::string_view() : operands[0];
    if (target.find_first_of("\r\n") != std::string_view::npos) {
        return Failure(ExitStatus::UsageError,
                       file + ": a section name cannot hold a line break (CR or LF)");
    }
    Halvet fragment;  // read as FILE is read
    fragment.LineGrammar(GrammarOf(options));
    // Appended in place: GCC 12 sees an overlap that is not there in the chain of operator+.
    std::string bytes;
    bytes.reserve(target.size() + input.size() + 3);
    bytes.append("[").append(target).append("]\n").append(input);
    fragment.ReadBytes(bytes);
    std::vector<std::string> texts;  // the settings' names and values, which the views point into
    const std::int32_t sections = fragment.SectCount();
    for (std::int32_t s = 0; s < sections; ++s) {
        const std::int32_t keyCount = fragment.KeyCount(s);
        for (std::int32_t k = 0; k < keyCount; ++k) {
            texts.push_back(fragment.GetSect(s));
            texts.push_back(fragment.GetKey(s, k));
            texts.push_back(fragment.GetValue(s, k));
        }
    }
    std::vector<Setting> settings;
    for (std::size_t i = 0; i + 2 < texts.size(); i += 3) {
        settings.push_back({texts[i], texts[i + 1], texts[i + 2]});
    }
    return SetAll(file, options, settings, out);
}

}  // namespace halvet::cli
