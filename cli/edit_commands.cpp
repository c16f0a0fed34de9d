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

// Some texts would read back as something else and change other settings, so the tool refuses
// them: what set stores, get returns. Empty when the setting is fine. The exact grammar writes
// [SECTION] and KEY=VALUE as they are; the common one trims names and values and takes "#" for a
// comment too.
std::string_view WhySettingWouldNotReadBack(Halvet::Grammar grammar, std::string_view section,
                                            std::string_view key, std::string_view value) {
    for (const std::string_view text : {section, key, value}) {
        if (text.find_first_of("\r\n") != std::string_view::npos) {
            return "a section name, key name or value cannot hold a line break (CR or LF)";
        }
    }
    const bool common = grammar == Halvet::Grammar::Common;
    if (common) {
        const auto blankEnds = [](std::string_view text) {
            const auto blank = [](char c) { return c == ' ' || c == '\t'; };
            return !text.empty() && (blank(text.front()) || blank(text.back()));
        };
        if (blankEnds(section) || blankEnds(key) || blankEnds(value)) {
            return "a section name, key name or value cannot begin or end with a blank (it would "
                   "read back without it; --exact keeps blanks)";
        }
    }
    if (key.find('=') != std::string_view::npos) {
        return "a key name cannot hold \"=\"";
    }
    if (key.starts_with(';') || (common && key.starts_with('#'))) {
        return common ? R"(a key name cannot begin with ";" or "#" (the line would be a comment))"
                      : R"(a key name cannot begin with ";" (the line would be a comment))";
    }
    if (key.starts_with('[') && value.ends_with(']')) {
        return "a key name that begins with \"[\" and a value that ends with \"]\" would make "
               "a section line";
    }
    return {};
}

struct Setting {
    std::string_view section;
    std::string_view key;
    std::string_view value;
};

Outcome Refused(const std::string& file, const Setting& setting, std::string_view why) {
    return Failure(ExitStatus::UsageError, file + ": key " + Quoted(setting.key) + ": " +
                                               std::string(why) + "; nothing was written");
}

// Sets each in turn; the first that the class refuses fails the whole edit.
Outcome SetEach(const std::string& file, const Options& options,
                const std::vector<Setting>& settings, Halvet& doc) {
    doc.Uncomment(options.uncomment);
    for (const Setting& setting : settings) {
        if (!doc.SetValue(setting.section, setting.key, setting.value)) {
            // A UTF-16 file has no form for bytes that are not UTF-8.
            return Refused(file, setting,
                           StartsWithUtf16Mark(file)
                               ? "the file is UTF-16 and a section name, key name or value is "
                                 "not valid UTF-8"
                               : "the setting does not fit in one line");
        }
    }
    return Done();
}

Outcome SetAll(const std::string& file, const Options& options,
               const std::vector<Setting>& settings, std::string& out) {
    for (const Setting& setting : settings) {
        if (const std::string_view why = WhySettingWouldNotReadBack(
                GrammarOf(options), setting.section, setting.key, setting.value);
            !why.empty()) {
            return Refused(file, setting, why);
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
    fragment.ReadBytes("[" + std::string(target) + "]\n" + input);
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
