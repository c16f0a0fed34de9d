/*
 * Holds the table of the tool's commands and the functions that look up and list what FILE holds.
 * A caller can find a row with FindCommand, ask Serves whether an option fits it, and call the
 * row's run. The functions here share one path: LoadShared fills doc under a shared lock, the text
 * to print is gathered in out, and the Outcome tells success or the reason for failure. A function
 * that fails after it has begun to gather clears out first, so no partial result is left in it.
 */
#include "commands.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <halvet/halvet.hpp>

#include "dialect_choice.hpp"
#include "document_file.hpp"
#include "edit_commands.hpp"
#include "listing.hpp"
#include "lock_command.hpp"
#include "message_text.hpp"
#include "value_pattern.hpp"

namespace halvet::cli {

namespace {

void AppendLine(std::string& out, std::string_view text) {
    out.append(text);
    out.push_back('\n');
}

// doc and lock belong to the caller, so the lock object lives as long as the command uses doc.
// With missingOk, a FILE that is not there starts as an empty document and the command goes on to
// its own answer: count prints 0, and get prints DEFAULT or reports the section missing.
Outcome LoadShared(Halvet& doc, HalvetLock& lock, const std::string& file, const Options& options) {
    Loaded loaded;
    return LoadLockedDocument(doc, lock, file, HalvetLock::Kind::Shared,
                              options.missingOk ? IfMissing::StartEmpty : IfMissing::Fail, options,
                              loaded);
}

Outcome NoSection(const std::string& file, std::string_view section) {
    return Failure(ExitStatus::NotFound, file + ": no section " + Quoted(section));
}

// A key of a section that is not there is reported as the section missing.
Outcome NoKey(const Halvet& doc, const std::string& file, std::string_view section,
              std::string_view key) {
    // FindSect gives a negative index when no section has the name, so 0 is a section like the
    // others.
    if (doc.FindSect(section) < 0) {
        return NoSection(file, section);
    }
    return Failure(ExitStatus::NotFound,
                   file + ": no key " + Quoted(key) + " in section " + Quoted(section));
}

// What --type makes of text; "" when it is of the type, or else why not, naming it.
std::string AsType(ValueType type, std::string& text) {
    using Status = Halvet::ValueStatus;
    // text is rewritten in one fixed spelling only when it parses: "yes" becomes "true" and "0x10"
    // becomes "16". Otherwise it stays as it was, so the message at the end quotes what FILE or
    // the command line held.
    Status status = Status::Found;
    std::string_view words;
    switch (type) {
        case ValueType::Text:
            return {};
        case ValueType::Bool: {
            const Halvet::Typed<bool> read = Halvet::ParseBool(text);
            status = read.status;
            if (read.Found()) {
                text = read.value ? "true" : "false";
            }
            words = "a boolean (true, yes, on, false, no, off, an integer or nothing)";
            break;
        }
        case ValueType::Int: {
            const Halvet::Typed<std::int64_t> read = Halvet::ParseInt(text);
            status = read.status;
            if (read.Found()) {
                text = std::to_string(read.value);
            }
            // A well-formed number that does not fit has its own wording, so the user is not sent
            // looking for a wrong digit.
            words = status == Status::OutOfRange
                        ? "a 64-bit integer: it is beyond +-(2^63 - 1)"
                        : "an integer (decimal, 0x hexadecimal or 0 octal digits, then at most "
                          "one of k, m, g)";
            break;
        }
        case ValueType::Float: {
            const Halvet::Typed<double> read = Halvet::ParseDouble(text);
            status = read.status;
            if (read.Found()) {
                std::array<char, 32> digits{};  // the longest shortest form of a double is 24
                // Given no format or precision, to_chars writes the shortest digits that read back
                // as the same double: "1.50" becomes "1.5".
                const auto printed =
                    std::to_chars(digits.data(), digits.data() + digits.size(), read.value);
                text.assign(digits.data(), printed.ptr);
            }
            words = status == Status::OutOfRange
                        ? "a number that a double holds: it is too large or too near 0"
                        : "a decimal number (digits with one '.', an exponent after 'e')";
            break;
        }
    }
    if (status == Status::Found) {
        return {};
    }
    return Quoted(text) + " is not " + std::string(words);
}

Outcome NotOfType(const std::string& file, std::string_view section, std::string_view key,
                  const std::string& why) {
    return Failure(ExitStatus::UsageError,
                   file + ": key " + Quoted(key) + " in section " + Quoted(section) + ": " + why);
}

Outcome ListSections(const std::string& file, const Options& options,
                     std::span<const std::string> /*operands*/, std::string& out) {
    Halvet doc;
    HalvetLock lock;
    if (Outcome loaded = LoadShared(doc, lock, file, options); Failed(loaded)) {
        return loaded;
    }
    // Goes by index and not by name, so a name that doc holds at several indexes is printed once
    // for each.
    for (std::int32_t i = 0; i < doc.SectCount(); ++i) {
        AppendLine(out, doc.GetSect(i));
    }
    return Done();
}

Outcome ListKeyNames(const std::string& file, const Options& options,
                     std::span<const std::string> operands, std::string& out) {
    const std::string& section = operands[0];
    Halvet doc;
    HalvetLock lock;
    if (Outcome loaded = LoadShared(doc, lock, file, options); Failed(loaded)) {
        return loaded;
    }
    // Lists the one section that FindSect picks, while get-all walks each section whose name
    // SameName accepts.
    const std::int32_t found = doc.FindSect(section);
    if (found < 0) {
        return NoSection(file, section);
    }
    const std::int32_t count = doc.KeyCount(found);
    for (std::int32_t k = 0; k < count; ++k) {
        AppendLine(out, doc.GetKey(found, k));
    }
    return Done();
}

Outcome CountKeys(const std::string& file, const Options& options,
                  std::span<const std::string> operands, std::string& out) {
    Halvet doc;
    HalvetLock lock;
    if (Outcome loaded = LoadShared(doc, lock, file, options); Failed(loaded)) {
        return loaded;
    }
    // Stays 0 for a section that is not there, and the command still succeeds, where keys reports
    // NotFound.
    std::int32_t count = 0;
    if (operands.empty()) {
        count = doc.KeyCount();
    } else if (const std::int32_t found = doc.FindSect(operands[0]); found >= 0) {
        count = doc.KeyCount(found);
    }
    AppendLine(out, std::to_string(count));
    return Done();
}

Outcome GetValue(const std::string& file, const Options& options,
                 std::span<const std::string> operands, std::string& out) {
    const std::string& section = operands[0];
    const std::string& key = operands[1];
    Halvet doc;
    HalvetLock lock;
    if (Outcome loaded = LoadShared(doc, lock, file, options); Failed(loaded)) {
        return loaded;
    }
    // No value holds a line end (they cut lines, and SetValue refuses them), so this default tells
    // a missing key from an empty value.
    constexpr std::string_view kMissing = "\n";
    std::string value = doc.GetValue(section, key, kMissing);
    if (value == kMissing) {
        // A missing section comes here as well as a missing key. With DEFAULT given, either one is
        // a success; without it, NoKey tells the two apart.
        if (operands.size() < 3) {
            return NoKey(doc, file, section, key);
        }
        // A default is read as the type too, as git config's --default is.
        value = operands[2];
        if (const std::string why = AsType(options.type, value); !why.empty()) {
            return Failure(ExitStatus::UsageError, file + ": DEFAULT " + why);
        }
    } else if (const std::string why = AsType(options.type, value); !why.empty()) {
        return NotOfType(file, section, key, why);
    }
    AppendLine(out, value);
    return Done();
}

Outcome GetAllValues(const std::string& file, const Options& options,
                     std::span<const std::string> operands, std::string& out) {
    const std::string& section = operands[0];
    const std::string& key = operands[1];
    Halvet::ValueMatch matches;
    // A value test that cannot be made ends the command before FILE is loaded or locked.
    if (const std::string why = ValueTest(options, matches); !why.empty()) {
        return Failure(ExitStatus::UsageError, file + ": " + why);
    }
    Halvet doc;
    HalvetLock lock;
    if (Outcome loaded = LoadShared(doc, lock, file, options); Failed(loaded)) {
        return loaded;
    }
    bool found = false;
    bool named = false;  // a line of the key is there, matching or not
    // Visits each section and key line whose name fits, so values of repeated sections and keys
    // come out in doc's order.
    for (std::int32_t s = 0; s < doc.SectCount(); ++s) {
        if (!SameName(options, doc.GetSect(s), section)) {
            continue;
        }
        const std::int32_t count = doc.KeyCount(s);
        for (std::int32_t k = 0; k < count; ++k) {
            if (!SameName(options, doc.GetKey(s, k), key)) {
                continue;
            }
            // One a line: a value continued over several lines has no such form.
            std::string value = doc.GetValue(s, k);
            named = true;
            // An empty matches lets each value through. The test comes before the checks below, so
            // a value of several lines or of the wrong type does not fail the command when the
            // pattern leaves it out.
            if (matches && !matches(value)) {
                continue;
            }
            if (value.find('\n') != std::string::npos) {
                // Drops the values gathered so far: get-all gives the whole list or none of it.
                out.clear();
                return Failure(ExitStatus::UsageError,
                               file + ": key " + Quoted(key) + " in section " + Quoted(section) +
                                   " has a value of several lines, which get-all cannot print one "
                                   "a line (list --format=json can)");
            }
            if (const std::string why = AsType(options.type, value); !why.empty()) {
                out.clear();
                return NotOfType(file, section, key, why);
            }
            AppendLine(out, value);
            found = true;
        }
    }
    // The key is there but the pattern turned away each of its values, which is reported apart
    // from a missing key. With named false too, NoKey below answers.
    if (!found && named) {
        return Failure(ExitStatus::NotFound, file + ": no value of key " + Quoted(key) +
                                                 " in section " + Quoted(section) + " matches " +
                                                 Quoted(options.pattern));
    }
    return found ? Done() : NoKey(doc, file, section, key);
}

Outcome ListSettings(const std::string& file, const Options& options,
                     std::span<const std::string> operands, std::string& out) {
    // Checked before loading, so options that do not go together are reported even when FILE
    // cannot be read.
    if ((!options.prefix.empty() || options.skipInvalid) && options.format != OutputFormat::Shell) {
        return Failure(ExitStatus::UsageError,
                       file + ": --prefix and --skip-invalid serve --format=sh only");
    }
    Halvet doc;
    HalvetLock lock;
    if (Outcome loaded = LoadShared(doc, lock, file, options); Failed(loaded)) {
        return loaded;
    }
    // ListKeys is given indexes and not names, so several sections of the same name can each be
    // listed.
    std::vector<std::int32_t> sections;
    for (std::int32_t s = 0; s < doc.SectCount(); ++s) {
        if (operands.empty() || SameName(options, doc.GetSect(s), operands[0])) {
            sections.push_back(s);
        }
    }
    // Only a section asked for by name can be missing: without an operand, a document with no
    // sections goes on to ListKeys.
    if (!operands.empty() && sections.empty()) {
        return NoSection(file, operands[0]);
    }
    std::vector<std::string> skipped;
    if (std::string why = ListKeys(doc, sections, options, out, skipped); !why.empty()) {
        out.clear();
        return Failure(ExitStatus::UsageError, file + ": " + why);
    }
    // What --skip-invalid left out, one line each, before the listing is printed.
    for (const std::string& said : skipped) {
        // Goes to stderr and not to out, so these remarks do not mix with the text that a shell is
        // to read.
        static_cast<void>(std::fprintf(stderr, "halvet: %s: %s\n", file.c_str(), said.c_str()));
    }
    return Done();
}

// The three numbers are minOperands, maxOperands and repeatGroup. For set, 3, kAnyNumber and 2
// admit 3, 5 or 7 operands and so on: a section, then whole pairs of KEY and VALUE. For delete, 1,
// kAnyNumber and 1 admit a section alone or with keys after it. The functions above index operands
// without checking its size, so a row's minimum must cover the operands that its function reads
// unasked.
constexpr std::array kCommands{
    CommandForm{"sections", "", 0, 0, 0, OptionUse::Any, "section names, one a line, in file order",
                "app.ini sections", ListSections},
    CommandForm{"keys", "SECTION", 1, 1, 0, OptionUse::Any, "key names of SECTION in effect",
                "app.ini keys server", ListKeyNames},
    CommandForm{"count", "[SECTION]", 0, 1, 0, OptionUse::Any,
                "number of keys: all, or of SECTION in effect", "app.ini count server", CountKeys},
    CommandForm{"get", "SECTION KEY [DEFAULT]", 2, 3, 0, OptionUse::Gets,
                "the value, or DEFAULT when there is none", "app.ini get server port 8080",
                GetValue},
    CommandForm{"get-all", "SECTION KEY", 2, 2, 0, OptionUse::Gets,
                "every value of KEY in sections SECTION", "app.ini get-all server port",
                GetAllValues},
    CommandForm{"list", "[SECTION]", 0, 1, 0, OptionUse::Lists,
                "every key and value, or of SECTION", "app.ini list server", ListSettings},
    CommandForm{"dialect", "", 0, 0, 0, OptionUse::Lists,
                "the dialect FILE is read by, and the rule\nthat chose it (FILE need not exist)",
                "php.ini dialect", ShowDialect},
    CommandForm{"set", "SECTION KEY VALUE [KEY VALUE]...", 3, kAnyNumber, 2, OptionUse::Sets,
                "set the values in one save; makes a new FILE",
                "app.ini set server port 8081 host example.org", SetValues},
    CommandForm{"add", "SECTION KEY VALUE [KEY VALUE]...", 3, kAnyNumber, 2, OptionUse::Edits,
                "one more line of each KEY, after the section's\nlast key line",
                "unit.service add Service ExecStart /usr/bin/true", AddValues},
    CommandForm{"delete", "SECTION [KEY]...", 1, kAnyNumber, 1, OptionUse::Edits,
                "delete the keys, or without KEY the sections", "app.ini delete server host",
                DeleteEntries},
    CommandForm{"merge", "[SECTION]", 0, 1, 0, OptionUse::Sets,
                "set the keys of INI text on stdin (at most\n1 GiB)",
                "app.ini merge < fragment.ini", MergeInput},
    CommandForm{"lock", "[--] COMMAND [ARG]...", 1, kAnyNumber, 0, OptionUse::Locks,
                "run COMMAND under the lock an edit takes;\nexit with its status",
                "app.ini lock -- cat app.ini", RunLocked},
};

}  // namespace

// The table is static, so this span and the pointer from FindCommand stay valid for the whole run.
std::span<const CommandForm> Commands() { return kCommands; }

// The name must match in full and in case. The first row that fits wins, so a second row of the
// same name would not be reached.
const CommandForm* FindCommand(std::string_view name) {
    for (const CommandForm& form : kCommands) {
        if (form.name == name) {
            return &form;
        }
    }
    return nullptr;
}

// The kind of a row does not settle everything: set, delete, get-all and add are also told by
// name, so a change to one of those names in kCommands has to be made here too.
bool Serves(const CommandForm& command, OptionUse use) {
    const bool set = command.name == "set";
    const bool del = command.name == "delete";
    if (use == OptionUse::AllLines) {
        return set || del;
    }
    if (use == OptionUse::ValueLines) {
        return set || del || command.name == "get-all";
    }
    // add adds lines, as many as it is given: it makes FILE, like set.
    if (command.name == "add") {
        // The row of add has the kind Edits, for which the rule below would also accept Lookups;
        // returning here keeps those options from it.
        return use == OptionUse::Any || use == OptionUse::Edits;
    }
    // A command of kind Sets takes the Edits options as well, but not the other way round: merge
    // serves both uses, delete serves Edits and not Sets. Lookups options serve each kind but Sets
    // and Locks, so get, list and dialect take them, and delete does too.
    return use == OptionUse::Any || command.kind == use ||
           (use == OptionUse::Edits && command.kind == OptionUse::Sets) ||
           (use == OptionUse::Lookups && command.kind != OptionUse::Sets &&
            command.kind != OptionUse::Locks);
}

}  // namespace halvet::cli
