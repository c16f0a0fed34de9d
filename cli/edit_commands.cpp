#include "edit_commands.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <halvet/halvet.hpp>
#include <new>
#include <set>
#include <string_view>
#include <utility>

#include "document_file.hpp"
#include "edit_run.hpp"
#include "message_text.hpp"
#include "value_pattern.hpp"

namespace halvet::cli {

namespace {

struct Setting {
    std::string_view section;
    std::string_view key;
    std::string_view value;
};

// A refusal names the text at fault: the section for its name, else the key.
Outcome Refused(const std::string& file, const Setting& setting, const Halvet::Error& error,
                const std::string& why) {
    const std::string text = (error.reason == Halvet::Reason::TextRefused &&
                              error.argument == Halvet::Argument::SectionName) ||
                                     setting.key.empty()
                                 ? "section " + Quoted(setting.section)
                                 : "key " + Quoted(setting.key);
    return Failure(ExitStatus::UsageError,
                   file + ": " + text + ": " + why + "; nothing was written");
}

// How SetAll sets each key: as set does, one more line (add), or in the place of every line of the
// key that matches (set --all).
enum class SetKind { One, Add, All };

// A refusal of the class's, for setting.
Outcome RefusedBy(const std::string& file, const Options& options, const Setting& setting,
                  const Halvet& doc) {
    const Halvet::Error& error = doc.LastError();
    if (error.reason != Halvet::Reason::TextRefused && error.reason != Halvet::Reason::Ambiguous) {
        return Refused(file, setting, error,
                       FailureText(error, false, std::chrono::milliseconds{0}));
    }
    return Refused(file, setting, error, Halvet::Describe(error, GrammarOf(options)));
}

// set --all and add: each in turn; the first that the class refuses fails the whole edit, and
// with --existing so does a set --all whose key has no line that matches, which would add one.
Outcome SetEachLine(const std::string& file, const Options& options,
                    const std::vector<Setting>& settings, SetKind kind,
                    const Halvet::ValueMatch& matches, Halvet& doc) {
    for (const Setting& setting : settings) {
        bool matched = false;
        const Halvet::ValueMatch seen = [&](std::string_view value) {
            const bool takes = !matches || matches(value);
            matched = matched || takes;
            return takes;
        };
        const bool done = kind == SetKind::Add
                              ? doc.AddValue(setting.section, setting.key, setting.value)
                              : doc.SetAll(setting.section, setting.key, setting.value, seen);
        if (!done) {
            return RefusedBy(file, options, setting, doc);
        }
        if (options.existing && !matched) {
            return Failure(ExitStatus::NotFound,
                           file + ": no " + (options.valuePattern ? "matching " : "") +
                               "line of key " + Quoted(setting.key) + " in section " +
                               Quoted(setting.section) + " (--existing); nothing was written");
        }
    }
    return Done();
}

// Sets one as set does; with --existing, one that would add a section or a key fails.
Outcome SetOne(const std::string& file, const Options& options, const Setting& setting,
               Halvet& doc) {
    // A set adds a key, when it adds one, to the section that FindSect finds, in either grammar
    // and namesake rule: its count tells a replaced line from an added one.
    const std::int32_t section = options.existing ? doc.FindSect(setting.section) : -1;
    if (options.existing && section < 0) {
        return Failure(ExitStatus::NotFound, file + ": no section " + Quoted(setting.section) +
                                                 " (--existing); nothing was written");
    }
    const std::int32_t keys = options.existing ? doc.KeyCount(section) : 0;
    if (!doc.SetValue(setting.section, setting.key, setting.value)) {
        return RefusedBy(file, options, setting, doc);
    }
    if (options.existing && doc.KeyCount(section) != keys) {
        return Failure(ExitStatus::NotFound, file + ": no key " + Quoted(setting.key) +
                                                 " in section " + Quoted(setting.section) +
                                                 " (--existing); nothing was written");
    }
    return Done();
}

// Sets each in turn; the first that the class refuses fails the whole edit, and with --existing
// so does the first that would add a section or a key.
Outcome SetEach(const std::string& file, const Options& options,
                const std::vector<Setting>& settings, SetKind kind, Halvet& doc) {
    if (kind != SetKind::One) {
        Halvet::ValueMatch matches;
        if (const std::string why = ValueTest(options, matches); !why.empty()) {
            return Failure(ExitStatus::UsageError, file + ": " + why);
        }
        return SetEachLine(file, options, settings, kind, matches, doc);
    }
    doc.Uncomment(options.uncomment);
    for (const Setting& setting : settings) {
        if (Outcome set = SetOne(file, options, setting, doc); Failed(set)) {
            return set;
        }
    }
    return Done();
}

// Refused before the file is touched: what the grammar alone refuses.
Outcome CheckedByGrammar(const std::string& file, const Options& options, const Setting& setting,
                         const Halvet& grammar) {
    if (const Halvet::Error refused =
            grammar.CheckSetting(setting.section, setting.key, setting.value);
        refused.reason != Halvet::Reason::None) {
        return Refused(file, setting, refused, Halvet::Describe(refused, GrammarOf(options)));
    }
    return Done();
}

Outcome SetAll(const std::string& file, const Options& options,
               const std::vector<Setting>& settings, std::string& out,
               SetKind kind = SetKind::One) {
    Halvet grammar;
    grammar.LineGrammar(GrammarOf(options));
    for (const Setting& setting : settings) {
        if (Outcome refused = CheckedByGrammar(file, options, setting, grammar); Failed(refused)) {
            return refused;
        }
    }
    // --existing makes no file: a missing one fails as it does for delete.
    return RunEdit(
        file, options, options.existing ? HalvetLock::Kind::Exclusive : HalvetLock::Kind::Create,
        [&](Halvet& doc) { return SetEach(file, options, settings, kind, doc); }, out);
}

// delete --value-pattern: the lines of each key whose value matches.
Outcome DeleteMatching(const std::string& file, const Options& options, const std::string& section,
                       std::span<const std::string> keys, const Halvet::ValueMatch& matches,
                       Halvet& doc) {
    std::set<std::string_view> deleted;  // a key named twice finds nothing the second time
    for (const std::string& key : keys) {
        const bool removed = doc.DeleteAll(section, key, matches);
        const bool again = !deleted.insert(key).second;
        if (removed || again || options.missingOk) {
            continue;
        }
        if (doc.LastError().reason == Halvet::Reason::OutOfMemory) {
            return Failure(
                ExitStatus::FileError,
                file + ": " + FailureText(doc.LastError(), false, std::chrono::milliseconds{0}));
        }
        return Failure(
            ExitStatus::NotFound,
            file + ": " +
                (doc.FindSect(section) < 0
                     ? "no section " + Quoted(section)
                     : "no line of key " + Quoted(key) + " in section " + Quoted(section) +
                           " has a value matching " + Quoted(options.pattern)) +
                "; nothing was written");
    }
    return Done();
}

// How much of standard input merge takes: what a settings file holds many times over, and far
// below the model's own 16 GiB, so that "yes | halvet FILE merge" ends at once. A test build of the
// tool takes less, to show it without a gigabyte of input.
#ifdef HALVET_TEST_MERGE_LIMIT
constexpr std::size_t kMergeInputLimit = HALVET_TEST_MERGE_LIMIT;
#else
constexpr std::size_t kMergeInputLimit = std::size_t{1} << 30U;
#endif

// 1 GiB, 64 KiB, 100 bytes.
std::string SizeText(std::size_t bytes) {
    constexpr std::size_t kKiB = 1024;
    for (const auto& [unit, size] :
         {std::pair{" GiB", kKiB * kKiB * kKiB}, {" MiB", kKiB * kKiB}, {" KiB", kKiB}}) {
        if (bytes % size == 0) {
            return std::to_string(bytes / size) + unit;
        }
    }
    return std::to_string(bytes) + " bytes";
}

enum class InputRead { Done, Failed, TooLarge };

// Standard input whole, as bytes, appended to bytes, up to limit of them: TooLarge beyond, read no
// further. Failed when reading fails, with error the system's error number (0 when it gave none).
// A file's size is known at once: such input is refused, or its room taken, before it is read.
// Throws std::bad_alloc.
InputRead ReadStandardInput(std::string& bytes, std::size_t limit, int& error) {
    const std::size_t start = bytes.size();
    if (const long at = std::ftell(stdin); at >= 0 && std::fseek(stdin, 0, SEEK_END) == 0) {
        const long end = std::ftell(stdin);
        if (std::fseek(stdin, at, SEEK_SET) != 0) {
            error = errno;
            return InputRead::Failed;
        }
        if (end > at) {
            const auto size = static_cast<std::uint64_t>(end - at);
            if (size > limit) {
                return InputRead::TooLarge;
            }
            bytes.reserve(start + static_cast<std::size_t>(size));
        }
    }
    char chunk[1 << 16];  // NOLINT(modernize-avoid-c-arrays): a plain buffer for fread
    errno = 0;
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, stdin);
        if (bytes.size() - start + got > limit) {
            return InputRead::TooLarge;
        }
        bytes.append(chunk, got);
        if (got < sizeof chunk) {
            error = errno;
            return std::ferror(stdin) == 0 ? InputRead::Done : InputRead::Failed;
        }
    }
}

// Memory ran out while merge read its input: named as the other failures of reading are.
Outcome InputOutOfMemory(const std::string& file) {
    return Failure(ExitStatus::FileError,
                   file + ": cannot read standard input: " + std::strerror(ENOMEM));
}

// SECTION KEY VALUE [KEY VALUE]...
std::vector<Setting> SettingsOf(std::span<const std::string> operands) {
    std::vector<Setting> settings;
    for (std::size_t i = 1; i + 1 < operands.size(); i += 2) {
        settings.push_back({operands[0], operands[i], operands[i + 1]});
    }
    return settings;
}

}  // namespace

Outcome SetValues(const std::string& file, const Options& options,
                  std::span<const std::string> operands, std::string& out) {
    if (options.valuePattern && !options.all) {
        return Failure(ExitStatus::UsageError,
                       file +
                           ": --value-pattern serves set with --all only, which replaces the "
                           "lines it takes by one");
    }
    return SetAll(file, options, SettingsOf(operands), out,
                  options.all ? SetKind::All : SetKind::One);
}

Outcome AddValues(const std::string& file, const Options& options,
                  std::span<const std::string> operands, std::string& out) {
    return SetAll(file, options, SettingsOf(operands), out, SetKind::Add);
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
    Halvet::ValueMatch matches;
    if (const std::string why = ValueTest(options, matches); !why.empty()) {
        return Failure(ExitStatus::UsageError, file + ": " + why);
    }
    if (matches && keys.empty()) {
        return Failure(ExitStatus::UsageError,
                       file + ": --value-pattern takes lines of a KEY, and no KEY is given");
    }
    // --missing-ok: what is not there is as good as deleted, as crudini --del and Ansible's
    // state=absent have it.
    const auto edit = [&](Halvet& doc) {
        if (matches) {
            return DeleteMatching(file, options, section, keys, matches, doc);
        }
        // The dialect's refusal is said as set says it.
        const auto refused = [&](std::string_view /*key*/) {
            return doc.LastError().reason == Halvet::Reason::Ambiguous;
        };
        if (keys.empty()) {
            const bool done = doc.Delete(section);
            if (!done && refused({})) {
                return RefusedBy(file, options, Setting{section, {}, {}}, doc);
            }
            if (!done && !options.missingOk) {
                return Failure(ExitStatus::NotFound,
                               file + ": no section " + Quoted(section) + " to delete");
            }
            return Done();
        }
        std::set<std::string_view> deleted;  // a key named twice is found the first time
        for (const std::string& key : keys) {
            const bool done = doc.Delete(section, key);
            if (!done && refused(key)) {
                return RefusedBy(file, options, Setting{section, key, {}}, doc);
            }
            if (!done && !deleted.contains(key) && !options.missingOk) {
                return Failure(
                    ExitStatus::NotFound,
                    file + ": " +
                        (doc.FindSect(section) < 0 ? "no section " + Quoted(section)
                                                   : "no key " + Quoted(key) + " in section " +
                                                         Quoted(section) + " to delete") +
                        "; nothing was written");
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
    int error = 0;
    InputRead read = InputRead::Failed;
    try {
        read = ReadStandardInput(bytes, kMergeInputLimit, error);
    } catch (const std::bad_alloc&) {
        return InputOutOfMemory(file);
    }
    if (read == InputRead::TooLarge) {
        return Failure(ExitStatus::UsageError,
                       file + ": standard input is larger than merge takes (" +
                           SizeText(kMergeInputLimit) + "); nothing was written");
    }
    if (read == InputRead::Failed) {
        return Failure(ExitStatus::FileError,
                       file + ": cannot read standard input: " +
                           (error != 0 ? std::strerror(error) : "the read failed"));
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
    // The fragment is walked twice, and nothing of it copied: once for what the grammar alone
    // refuses, before the file is touched, and once to set each key as set sets it.
    Halvet fragment;  // read as FILE is read
    fragment.LineGrammar(GrammarOf(options));
    fragment.Threads(options.threads);
    fragment.Path("-");
    if (!fragment.ReadBytes(bytes) && fragment.LastError().reason == Halvet::Reason::OutOfMemory) {
        return InputOutOfMemory(file);
    }
    bytes = std::string();
    Outcome outcome = Done();
    const auto each = [&](Halvet& doc, auto step) {
        outcome = Done();
        const bool walked = fragment.VisitSettings(
            [&](std::string_view section, std::string_view key, std::string_view value) {
                outcome = step(Setting{section, key, value}, doc);
                return !Failed(outcome);
            });
        return walked ? outcome : InputOutOfMemory(file);
    };
    Halvet grammar;
    grammar.LineGrammar(GrammarOf(options));
    if (Outcome refused = each(grammar,
                               [&](const Setting& setting, const Halvet& checker) {
                                   return CheckedByGrammar(file, options, setting, checker);
                               });
        Failed(refused)) {
        return refused;
    }
    // --existing makes no file: a missing one fails as it does for delete.
    return RunEdit(
        file, options, options.existing ? HalvetLock::Kind::Exclusive : HalvetLock::Kind::Create,
        [&](Halvet& doc) {
            doc.Uncomment(options.uncomment);
            return each(doc, [&](const Setting& setting, Halvet& target) {
                return SetOne(file, options, setting, target);
            });
        },
        out);
}

}  // namespace halvet::cli
