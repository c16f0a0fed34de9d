#pragma once

// What the cut makes of each line in one grammar, shared by the cut on one thread and the cut in
// parts.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "grammar/dialect.hpp"
#include "halvet/detail/line_store.hpp"
#include "line_grammar_common.hpp"
#include "line_grammar_exact.hpp"

namespace halvet::detail {

// How the cut reads lines: the exact grammar's way, or a dialect's by how its values continue.
// The dialect's other rules come in as a copy of its line rules, taken once per load.
enum class CutMode : std::uint8_t { Exact, Indent, Backslash, Lines };

inline CutMode CutModeFor(Halvet::Grammar grammar) {
    if (grammar == Halvet::Grammar::Exact) {
        return CutMode::Exact;
    }
    switch (grammar::DialectFor(grammar).continuation) {
        case grammar::Continuation::Indent:
            return CutMode::Indent;
        case grammar::Continuation::Backslash:
            return CutMode::Backslash;
        case grammar::Continuation::None:
            break;
    }
    return CutMode::Lines;
}

// Where the cut marks the key lines: of every kKeyMarkStep key lines (numbered from the cut's
// first), the last one's index in its list, at keyMarks[number / kKeyMarkStep]. A cut in parts
// finds its part's entries of the key index from there, without a walk over all of its lines.
constexpr std::size_t kKeyMarkShift = 4;
constexpr std::size_t kKeyMarkStep = std::size_t{1} << kKeyMarkShift;

// The room for the key marks of a cut of so many lines.
inline std::size_t KeyMarksFor(std::size_t lines) { return lines / kKeyMarkStep + 1; }

// Its entry in the line list, written through a pointer, and a call of onHeader(index, keys) with
// the index of each header line there and the key lines before it; and the key marks. The exact
// grammar's pays nothing for the others' tests. The cut copies it into its loop and back out, so
// that what changes from line to line stays in registers rather than being stored and read back.
template <CutMode kMode, class OnHeader>
struct LineSink {
    LineRef* first;
    LineRef* out;
    LineRef* outEnd;
    OnHeader* onHeader;
    std::uint32_t* keyMarks;
    grammar::LineRules rules{};
    LineRef* unit = nullptr;  // the open key unit, whose value the next lines may continue
    std::size_t keyIndent = 0;
    bool continuing = false;  // the unit's last line ends in a backslash
    std::size_t keys = 0;     // the key lines so far

    // The line joins the key unit: the two are one entry of the lines and of the model, so that
    // the key's value, its deletion and its replacement take them together. The comment and blank
    // lines between them become the unit's too.
    bool Join(std::size_t lineEnd, LineEnd ending) {
        const std::uint64_t size = lineEnd - unit->Offset();
        if (size > LineStore::kMaxLineSize) {
            return false;
        }
        *unit = LineRef::InFile(unit->Offset(), static_cast<std::uint32_t>(size), LineKind::Key,
                                ending);
        out = unit + 1;
        return true;
    }

    bool operator()(const char* data, std::size_t begin, std::size_t lineEnd, bool hasEquals,
                    LineEnd ending) {
        if (lineEnd - begin > LineStore::kMaxLineSize || out == outEnd) {
            return false;
        }
        LineKind kind = LineKind::Other;
        if constexpr (kMode == CutMode::Exact) {
            // Both bytes are the file's even for an empty line, whose kind they do not decide: its
            // first is its line end's, its last the byte before it (a line end, or the byte-order
            // mark), and at the very start the same first byte.
            kind = exact::KindByEnds(data[begin], data[lineEnd - (lineEnd > 0 ? 1 : 0)],
                                     lineEnd - begin, hasEquals);
        } else {
            const std::string_view text(data + begin, lineEnd - begin);
            if constexpr (kMode == CutMode::Indent) {
                if (unit != nullptr) {
                    const std::size_t indent = common::IndentOf(text);
                    if (indent > keyIndent && indent < text.size() &&
                        !rules.IsCommentMark(text[indent])) {
                        return Join(lineEnd, ending);
                    }
                    if (rules.commentsInside && rules.IsSkipped(text)) {
                        // Neither ends the value nor joins it, unless a deeper line follows.
                        *out = LineRef::InFile(begin, static_cast<std::uint32_t>(lineEnd - begin),
                                               LineKind::Other, ending);
                        ++out;
                        return true;
                    }
                }
            } else if constexpr (kMode == CutMode::Backslash) {
                if (continuing) {
                    continuing = grammar::EndsInBackslash(text, rules.escapes) ||
                                 (rules.commentsInside && !common::TrimBlanks(text).empty() &&
                                  rules.IsSkipped(text));
                    return Join(lineEnd, ending);
                }
            }
            kind = rules.KindOf(text, hasEquals);
            unit = kind == LineKind::Key ? out : nullptr;
            if constexpr (kMode == CutMode::Indent) {
                keyIndent = common::IndentOf(text);
            } else if constexpr (kMode == CutMode::Backslash) {
                continuing = kind == LineKind::Key && grammar::EndsInBackslash(text, rules.escapes);
            }
        }
        *out = LineRef::InFile(begin, static_cast<std::uint32_t>(lineEnd - begin), kind, ending);
        // Every line writes the slot of the key lines' group it stands in, with no test of its
        // kind: the last to write a group's slot is that group's last key line.
        keyMarks[keys >> kKeyMarkShift] = static_cast<std::uint32_t>(out - first);
        ++out;
        keys += static_cast<std::size_t>(kind == LineKind::Key);
        if (kind == LineKind::Section) {
            (*onHeader)(static_cast<std::size_t>(out - first) - 1, keys);
        }
        return true;
    }
};

// Calls cut(sink) with the sink of mode for onHeader, the dialect's rules copied in, marking the
// key lines in keyMarks, of KeyMarksFor(end - first) slots.
template <class OnHeader, class Cut>
bool WithSink(Halvet::Grammar grammar, LineRef* first, LineRef* end, OnHeader* onHeader,
              std::uint32_t* keyMarks,  // NOLINT(readability-non-const-parameter): the sink's
              Cut cut) {
    const grammar::LineRules rules = grammar::LineRules::Of(grammar::DialectFor(grammar));
    switch (CutModeFor(grammar)) {
        case CutMode::Exact:
            return cut(
                LineSink<CutMode::Exact, OnHeader>{first, first, end, onHeader, keyMarks, rules});
        case CutMode::Indent:
            return cut(
                LineSink<CutMode::Indent, OnHeader>{first, first, end, onHeader, keyMarks, rules});
        case CutMode::Backslash:
            return cut(LineSink<CutMode::Backslash, OnHeader>{first, first, end, onHeader, keyMarks,
                                                              rules});
        case CutMode::Lines:
            break;
    }
    return cut(LineSink<CutMode::Lines, OnHeader>{first, first, end, onHeader, keyMarks, rules});
}

}  // namespace halvet::detail
