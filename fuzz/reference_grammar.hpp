// What the reference reads and writes differently in each grammar, each grammar on its own terms
// (reference_exact.cpp, reference_common.cpp): the reference model itself (reference_model.hpp)
// holds only what they share. A dialect the class gains gets a reference of its own here.

#pragma once

#include <cstddef>
#include <cstdint>
#include <halvet/halvet.hpp>
#include <string>
#include <string_view>

namespace halvet::fuzz {

enum class Kind : std::uint8_t { Other, Section, Key };

class ReferenceGrammar {
public:
    ReferenceGrammar() = default;
    ReferenceGrammar(const ReferenceGrammar&) = delete;
    ReferenceGrammar& operator=(const ReferenceGrammar&) = delete;
    ReferenceGrammar(ReferenceGrammar&&) = delete;
    ReferenceGrammar& operator=(ReferenceGrammar&&) = delete;
    virtual ~ReferenceGrammar() = default;

    [[nodiscard]] virtual Kind KindOf(std::string_view line) const = 0;
    // Whether line, under a key line indented by keyIndent whose value's last line so far is
    // previous, goes on with that key's value as this grammar reads it.
    [[nodiscard]] virtual bool ContinuesValue(std::string_view previous, std::string_view line,
                                              std::size_t keyIndent) const = 0;
    // Whether line, inside a value that goes on below it, is passed over: no part of the value,
    // and no end of it either (configparser's comment and blank lines).
    [[nodiscard]] virtual bool PassedOver(std::string_view /*line*/) const { return false; }
    // Whether the first new keys of a section without key lines go below the indented lines under
    // its header, which would read as the rest of their value (a blank line between does not end
    // a value that a deeper line goes on).
    [[nodiscard]] virtual bool NewKeysBelowIndentedLines() const { return false; }
    // Whether line would go on with the value for other programs, which this grammar does not
    // read as a value: new keys then stand after it.
    [[nodiscard]] virtual bool ContinuesForOthers(std::string_view previous,
                                                  std::string_view line) const = 0;

    // The names and value of a header or key line (a key's text and the lines of its value).
    [[nodiscard]] virtual std::string_view SectionName(std::string_view header) const = 0;
    [[nodiscard]] virtual std::string_view KeyName(std::string_view unit) const = 0;
    [[nodiscard]] virtual std::string Value(std::string_view unit) const = 0;

    // Whether key lines above the first header make a section "" of their own.
    [[nodiscard]] virtual bool HeadlessSection() const = 0;
    // Whether a lookup sees the last namesake, unless the caller asks for the first.
    [[nodiscard]] virtual bool LastNamesakeWins() const = 0;
    // Whether saves keep the layout whatever the switch says.
    [[nodiscard]] virtual bool AlwaysKeepsLayout() const = 0;
    // Whether the sections of one name read as one: KeyCount and GetKey by name count and number
    // the key lines of all of them.
    [[nodiscard]] virtual bool MergesSections() const { return false; }
    // Whether a walk over the sections of one name ends at the first that holds no keys.
    [[nodiscard]] virtual bool EmptyNamesakeEndsWalk() const = 0;
    // Whether a key line of the model reads back as a key line once saved.
    [[nodiscard]] virtual bool ReadsBackAsKey(std::string_view unit) const = 0;

    // Whether SetValue takes these texts (they hold no line end).
    [[nodiscard]] virtual bool TakesTexts(std::string_view section, std::string_view key,
                                          std::string_view value) const = 0;
    // A new key line, written like model (another key line of the document, or "").
    [[nodiscard]] virtual std::string NewKeyLine(std::string_view model, const std::string& key,
                                                 const std::string& value) const = 0;
    // A key's text with its value replaced as SetValue replaces it.
    [[nodiscard]] virtual std::string Replaced(std::string_view unit,
                                               const std::string& value) const = 0;
    // The key line Uncomment makes of a commented-out one: the blanks before its mark, the key
    // line after it and that line's name.
    [[nodiscard]] virtual std::string Uncommented(std::string_view indent, std::string_view keyLine,
                                                  std::string_view name,
                                                  const std::string& value) const = 0;
};

const ReferenceGrammar& ExactReference();
const ReferenceGrammar& CommonReference();
// The reference of each grammar the fuzzer drives; fails the run for one it has none of.
const ReferenceGrammar& ReferenceFor(Halvet::Grammar grammar);

}  // namespace halvet::fuzz
