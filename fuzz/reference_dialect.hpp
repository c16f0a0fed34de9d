// The dialects' references: each reads a file as its program does (docs/format.md's table and the
// rules below it), in a file of its own (reference_python.cpp, reference_git.cpp, ...). They
// read and do not write: the driver checks the class's answers against the reading of the bytes a
// save would write, and, after every edit, that every key the edit did not name reads as before.

#pragma once

#include <halvet/halvet.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace halvet::fuzz {

struct ReadKey {
    std::string name;      // as the key line spells it, trimmed
    std::string value;     // as the program reads it
    bool readable = true;  // false where the program refuses the value (git's unclosed quote)
};

struct ReadSection {
    std::string name;  // as GetSect gives it
    std::vector<ReadKey> keys;
};

// A file's sections in their order, the keys above the first header in a section "" first.
struct Reading {
    std::vector<ReadSection> sections;
    bool refused = false;  // the program refuses the file: nothing to compare
};

class DialectReference {
public:
    DialectReference() = default;
    DialectReference(const DialectReference&) = delete;
    DialectReference& operator=(const DialectReference&) = delete;
    DialectReference(DialectReference&&) = delete;
    DialectReference& operator=(DialectReference&&) = delete;
    virtual ~DialectReference() = default;

    // The reading of a file's lines (decoded, without their ends).
    [[nodiscard]] virtual Reading Read(const std::vector<std::string>& lines) const = 0;
    [[nodiscard]] virtual bool SameSection(std::string_view a, std::string_view b) const = 0;
    [[nodiscard]] virtual bool SameKey(std::string_view a, std::string_view b) const = 0;
};

const DialectReference& PythonReference();
const DialectReference& GitReference();
const DialectReference& SystemdReference();
// The dialects that have a reference, and the reference of one of them.
const std::vector<Halvet::Grammar>& ReferencedDialects();
const DialectReference& DialectReferenceFor(Halvet::Grammar grammar);

// A file's lines as every dialect cuts them: UTF-16 decoded after its mark, a UTF-8 mark no
// part of the first line, CR LF, CR and LF each ending a line. False for bytes that do not decode.
bool DecodedLines(std::string_view raw, std::vector<std::string>& lines);

// The key in effect: the last line of the key in the sections of the name, or null.
const ReadKey* InEffect(const DialectReference& dialect, const Reading& reading,
                        std::string_view section, std::string_view key);
// The key lines of all the sections of the name, in their order.
std::vector<const ReadKey*> KeysOfName(const DialectReference& dialect, const Reading& reading,
                                       std::string_view section);

// Shared by the dialects' files.
bool SameAsciiFolded(std::string_view a, std::string_view b);

}  // namespace halvet::fuzz
