/*
 * Picks a dialect's reference, cuts raw file bytes into lines and looks keys up in a Reading.
 * DecodedLines makes the lines that a dialect's Read takes; InEffect and KeysOfName then search
 * the resulting Reading, comparing names by that dialect's own SameSection and SameKey. Both
 * return pointers into the Reading, which must outlive them and keep its vectors unchanged.
 */
#include "reference_dialect.hpp"

#include <algorithm>

#include "encoding.hpp"
#include "fail.hpp"
#include "line_text.hpp"

namespace halvet::fuzz {

const std::vector<Halvet::Grammar>& ReferencedDialects() {
    static const std::vector<Halvet::Grammar> kDialects{
        Halvet::Grammar::Python, Halvet::Grammar::Git, Halvet::Grammar::Systemd};
    return kDialects;
}

const DialectReference& DialectReferenceFor(Halvet::Grammar grammar) {
    switch (grammar) {
        case Halvet::Grammar::Python:
            return PythonReference();
        case Halvet::Grammar::Git:
            return GitReference();
        case Halvet::Grammar::Systemd:
            return SystemdReference();
        // A grammar listed in ReferencedDialects needs a case above, or it ends here.
        default:
            Fail("reference: no reference of this dialect");
    }
}

bool DecodedLines(std::string_view raw, std::vector<std::string>& lines) {
    lines.clear();
    std::string decoded;
    const bool little = raw.starts_with("\xFF\xFE");
    if (little || raw.starts_with("\xFE\xFF")) {
        if (!DecodeUtf16(raw, !little, decoded)) {
            return false;
        }
        // From here raw views decoded, which is declared outside this block to live until the
        // lines are copied out.
        raw = decoded;
    }
    if (raw.starts_with("\xEF\xBB\xBF")) {
        raw.remove_prefix(3);
    }
    // Unlike LinesOf, a line end that closes the text adds no empty line: "a\r\n" gives only "a",
    // and empty text gives none.
    while (!raw.empty()) {
        const std::size_t end = raw.find_first_of("\r\n");
        lines.emplace_back(raw.substr(0, end));
        if (end == std::string_view::npos) {
            break;
        }
        raw.remove_prefix(end + (raw.substr(end).starts_with("\r\n") ? 2 : 1));
    }
    return true;
}

const ReadKey* InEffect(const DialectReference& dialect, const Reading& reading,
                        std::string_view section, std::string_view key) {
    const ReadKey* found = nullptr;
    for (const ReadKey* each : KeysOfName(dialect, reading, section)) {
        if (dialect.SameKey(each->name, key)) {
            // No early exit: a later line of the key replaces an earlier one, also across repeated
            // sections.
            found = each;
        }
    }
    return found;
}

std::vector<const ReadKey*> KeysOfName(const DialectReference& dialect, const Reading& reading,
                                       std::string_view section) {
    std::vector<const ReadKey*> keys;
    for (const ReadSection& each : reading.sections) {
        if (dialect.SameSection(each.name, section)) {
            for (const ReadKey& key : each.keys) {
                keys.push_back(&key);
            }
        }
    }
    return keys;
}

bool SameAsciiFolded(std::string_view a, std::string_view b) {
    // With both ends given, texts of different lengths compare unequal.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return Lower(x) == Lower(y); });
}

}  // namespace halvet::fuzz
