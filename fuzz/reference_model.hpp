// The reference document: a plain model of the class, kept beside it by the driver. It holds the
// lines as last read or saved and the sections, rebuilds them as a save does and makes the bytes a
// save writes; what differs between grammars it asks of the grammar's reference.

#pragma once

#include <halvet/halvet.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "encoding.hpp"
#include "reference_grammar.hpp"

namespace halvet::fuzz {

struct RefLine {
    std::string text;
    Kind kind;        // for a line a save wrote from the model, the kind it was written as
    std::string end;  // "\r\n", "\n" or "\r"; "" for none yet
    int id = 0;       // the line of the last read or rebuild it stands for; 0 for a new line
    bool edited = false;
};

struct RefSection {
    RefLine header;
    std::vector<RefLine> keys;
};

// The lines, the model, whether the file last read began with a byte-order mark, its encoding
// and the line end of new lines.
struct Reference {
    std::vector<RefLine> lines;
    std::vector<RefSection> sections;
    bool mark = false;
    Encoding encoding = Encoding::Utf8;
    std::string common = "\r\n";
    bool keepLayout = false;
    Halvet::Grammar grammar = Halvet::Grammar::Exact;  // the grammar the model was read with
    // The switches, which a read does not change.
    Halvet::Grammar nextGrammar = Halvet::Grammar::Exact;
    bool first = false;
    bool ignoreCase = false;
    bool uncomment = false;

    [[nodiscard]] const ReferenceGrammar& Rules() const { return ReferenceFor(grammar); }
    [[nodiscard]] static bool Headless(const RefSection& section) {
        return section.header.kind != Kind::Section;
    }
    [[nodiscard]] std::string_view Name(const RefSection& section) const;
    [[nodiscard]] std::string_view Key(const RefLine& line) const;
    [[nodiscard]] std::string Value(const RefLine& line) const;
    [[nodiscard]] bool Same(std::string_view a, std::string_view b) const;
    [[nodiscard]] bool LastWins() const;
    [[nodiscard]] bool KeepsLayout() const;

    // The section of the name that lookups by name see, or -1.
    [[nodiscard]] int InEffect(std::string_view name) const;
    // The key lines that KeyCount and GetKey by name count and number: those of the section in
    // effect, or of every section of the name where they read as one.
    [[nodiscard]] std::vector<const RefLine*> KeysByName(std::string_view name) const;
    // The key line GetValue reads: section and key number, or -1 and -1.
    [[nodiscard]] std::pair<int, int> KeyInEffect(std::string_view section,
                                                  std::string_view key) const;

    // An independent reading of a file in a grammar. False for bytes that do not decode.
    static bool Parse(std::string_view raw, Reference& file, Halvet::Grammar grammar);
    // The reading of a file a save wrote, which must decode.
    static Reference Parse(std::string_view raw, Halvet::Grammar grammar);

    // The edits, as the class makes them on its model. Whether SetValue takes these texts, a
    // path given.
    [[nodiscard]] bool Takes(const std::string& section, const std::string& key,
                             const std::string& value) const;
    // The section SetValue sets the key in, and the key line it replaces there (or -1).
    [[nodiscard]] std::pair<int, int> SetTarget(const std::string& section,
                                                const std::string& key) const;
    // A key line with its value replaced as SetValue replaces it.
    void Replace(RefLine& old, const std::string& value) const;
    // A new key line after the last of section target, or a new section for -1.
    void AddLine(int target, const std::string& section, const std::string& key,
                 const std::string& value);
    // The key lines of the name that Delete walks whose value matches: removed, but for the
    // last, which value replaces when given. Whether any matched.
    bool EditMatching(const std::string& section, const std::string& key,
                      const Halvet::ValueMatch& matches, const std::string* value);
    // Delete of a section (key "") or of a key's lines; whether it changed the model.
    bool Delete(const std::string& section, const std::string& key);
    // Uncomment's rule: whether a line that held the key commented out became its key line.
    bool Uncomment(RefSection& section, std::string_view key, const std::string& value);

    // The lines a save writes, with their ends.
    void Rebuild();
    // The bytes a save writes after Rebuild.
    [[nodiscard]] std::string Bytes() const;
    // Whether every key line of the model reads back as a key line.
    [[nodiscard]] bool KeyLinesReadAsKeyLines() const;

private:
    [[nodiscard]] std::string Compose(int section, const std::string& key,
                                      const std::string& value) const;
    void DropEmptyHeadless();
    void Relayout();
    void RebuildByDesign();
    void RebuildKeepingLayout();
    void Settle();
    void EndLines();
};

}  // namespace halvet::fuzz
