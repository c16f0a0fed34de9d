#include "commands.hpp"

#include <array>
#include <cstdint>
#include <halvet/halvet.hpp>

#include "document_file.hpp"

namespace halvet::cli {

namespace {

std::string Quoted(std::string_view text) {
    std::string quoted = "\"";
    quoted.append(text);
    quoted.push_back('"');
    return quoted;
}

void AppendLine(std::string& out, std::string_view text) {
    out.append(text);
    out.push_back('\n');
}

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
                      : "a key name cannot begin with \";\" (the line would be a comment)";
    }
    if (key.starts_with('[') && value.ends_with(']')) {
        return "a key name that begins with \"[\" and a value that ends with \"]\" would make "
               "a section line";
    }
    return {};
}

Outcome ListSections(const std::string& file, const DocumentOptions& options,
                     std::span<const std::string> /*operands*/, std::string& out) {
    Halvet doc;
    HalvetLock lock;
    if (Outcome loaded = LoadLockedDocument(doc, lock, file, HalvetLock::Kind::Shared, options);
        Failed(loaded)) {
        return loaded;
    }
    for (std::int32_t i = 0; i < doc.SectCount(); ++i) {
        AppendLine(out, doc.GetSect(i));
    }
    return Done();
}

Outcome ListKeys(const std::string& file, const DocumentOptions& options,
                 std::span<const std::string> operands, std::string& out) {
    const std::string& section = operands[0];
    Halvet doc;
    HalvetLock lock;
    if (Outcome loaded = LoadLockedDocument(doc, lock, file, HalvetLock::Kind::Shared, options);
        Failed(loaded)) {
        return loaded;
    }
    const std::int32_t found = doc.FindSect(section);
    if (found < 0) {
        return Failure(ExitStatus::NotFound, file + ": no section " + Quoted(section));
    }
    const std::int32_t count = doc.KeyCount(found);
    for (std::int32_t k = 0; k < count; ++k) {
        AppendLine(out, doc.GetKey(found, k));
    }
    return Done();
}

Outcome CountKeys(const std::string& file, const DocumentOptions& options,
                  std::span<const std::string> operands, std::string& out) {
    Halvet doc;
    HalvetLock lock;
    if (Outcome loaded = LoadLockedDocument(doc, lock, file, HalvetLock::Kind::Shared, options);
        Failed(loaded)) {
        return loaded;
    }
    std::int32_t count = 0;
    if (operands.empty()) {
        count = doc.KeyCount();
    } else if (const std::int32_t found = doc.FindSect(operands[0]); found >= 0) {
        count = doc.KeyCount(found);
    }
    AppendLine(out, std::to_string(count));
    return Done();
}

Outcome GetValue(const std::string& file, const DocumentOptions& options,
                 std::span<const std::string> operands, std::string& out) {
    const std::string& section = operands[0];
    const std::string& key = operands[1];
    Halvet doc;
    HalvetLock lock;
    if (Outcome loaded = LoadLockedDocument(doc, lock, file, HalvetLock::Kind::Shared, options);
        Failed(loaded)) {
        return loaded;
    }
    // No value holds a line end (they cut lines, and SetValue refuses them), so this default tells
    // a missing key from an empty value.
    constexpr std::string_view kMissing = "\n";
    std::string value = doc.GetValue(section, key, kMissing);
    if (value == kMissing) {
        if (operands.size() < 3) {
            return Failure(ExitStatus::NotFound,
                           file + ": no key " + Quoted(key) + " in section " + Quoted(section));
        }
        value = operands[2];
    }
    AppendLine(out, value);
    return Done();
}

Outcome SetValue(const std::string& file, const DocumentOptions& options,
                 std::span<const std::string> operands, std::string& /*out*/) {
    const std::string& section = operands[0];
    const std::string& key = operands[1];
    const std::string& value = operands[2];
    if (const std::string_view why =
            WhySettingWouldNotReadBack(options.grammar, section, key, value);
        !why.empty()) {
        return Failure(ExitStatus::UsageError,
                       file + ": " + std::string(why) + "; nothing was written");
    }
    Halvet doc;
    HalvetLock lock;  // from before the read until the save is complete
    if (Outcome loaded = LoadLockedDocument(doc, lock, file, HalvetLock::Kind::Create, options);
        Failed(loaded)) {
        return loaded;
    }
    if (!doc.SetValue(section, key, value)) {
        // A UTF-16 file has no form for bytes that are not UTF-8.
        return Failure(ExitStatus::UsageError,
                       file +
                           (StartsWithUtf16Mark(file)
                                ? ": the file is UTF-16 and a section name, key name or value "
                                  "is not valid UTF-8"
                                : ": the setting does not fit in one line") +
                           "; nothing was written");
    }
    return SaveDocument(doc);
}

Outcome DeleteEntries(const std::string& file, const DocumentOptions& options,
                      std::span<const std::string> operands, std::string& /*out*/) {
    const std::string& section = operands[0];
    const bool wholeSections = operands.size() < 2;
    // The class reads an empty key as "the whole section"; a script whose variable came out
    // empty must not lose a section by it.
    if (!wholeSections && operands[1].empty()) {
        return Failure(ExitStatus::UsageError,
                       file + ": KEY is empty; leave it out to delete the whole section");
    }
    Halvet doc;
    HalvetLock lock;  // from before the read until the save is complete
    if (Outcome loaded = LoadLockedDocument(doc, lock, file, HalvetLock::Kind::Exclusive, options);
        Failed(loaded)) {
        return loaded;
    }
    const std::string_view key = wholeSections ? std::string_view() : operands[1];
    if (!doc.Delete(section, key)) {
        return Failure(
            ExitStatus::NotFound,
            file +
                (wholeSections ? ": no section " + Quoted(section)
                               : ": no key " + Quoted(key) + " in section " + Quoted(section)) +
                " to delete");
    }
    return SaveDocument(doc);
}

constexpr std::array kCommands{
    CommandForm{"sections", "", 0, 0, "section names, one a line, in file order",
                "app.ini sections", ListSections},
    CommandForm{"keys", "SECTION", 1, 1, "key names of the section of that name in effect",
                "app.ini keys server", ListKeys},
    CommandForm{"count", "[SECTION]", 0, 1, "number of keys: all, or of SECTION in effect",
                "app.ini count server", CountKeys},
    CommandForm{"get", "SECTION KEY [DEFAULT]", 2, 3, "the value, or DEFAULT when there is none",
                "app.ini get server port 8080", GetValue},
    CommandForm{"set", "SECTION KEY VALUE", 3, 3, "set the value and save; creates FILE if new",
                "app.ini set server port 8081", SetValue},
    CommandForm{"delete", "SECTION [KEY]", 1, 2, "delete KEY, or without KEY the sections; save",
                "app.ini delete server port", DeleteEntries},
};

}  // namespace

std::span<const CommandForm> Commands() { return kCommands; }

const CommandForm* FindCommand(std::string_view name) {
    for (const CommandForm& form : kCommands) {
        if (form.name == name) {
            return &form;
        }
    }
    return nullptr;
}

}  // namespace halvet::cli
