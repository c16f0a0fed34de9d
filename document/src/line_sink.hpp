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

// Its entry in the line list, written through a pointer, and a call of onHeader(index, keys) with
// the index of each header line there and the key lines before it. The exact grammar's pays nothing
// for the others' tests. The cut copies it into its loop and back out, so that what changes from
// line to line stays in registers rather than being stored and read back.
template <CutMode kMode, class OnHeader>
struct LineSink {
    LineRef* first;
    LineRef* out;
    LineRef* outEnd;
    OnHeader* onHeader;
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
                    continuing = grammar::EndsInBackslash(text) ||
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
                continuing = kind == LineKind::Key && grammar::EndsInBackslash(text);
            }
        }
        *out = LineRef::InFile(begin, static_cast<std::uint32_t>(lineEnd - begin), kind, ending);
        ++out;
        keys += static_cast<std::size_t>(kind == LineKind::Key);
        if (kind == LineKind::Section) {
            (*onHeader)(static_cast<std::size_t>(out - first) - 1, keys);
        }
        return true;
    }
};

// Calls cut(sink) with the sink of mode for onHeader, the dialect's rules copied in.
template <class OnHeader, class Cut>
bool WithSink(Halvet::Grammar grammar, LineRef* first, LineRef* end, OnHeader* onHeader, Cut cut) {
    const grammar::LineRules rules = grammar::LineRules::Of(grammar::DialectFor(grammar));
    switch (CutModeFor(grammar)) {
        case CutMode::Exact:
            return cut(LineSink<CutMode::Exact, OnHeader>{first, first, end, onHeader, rules});
        case CutMode::Indent:
            return cut(LineSink<CutMode::Indent, OnHeader>{first, first, end, onHeader, rules});
        case CutMode::Backslash:
            return cut(LineSink<CutMode::Backslash, OnHeader>{first, first, end, onHeader, rules});
        case CutMode::Lines:
            break;
    }
    return cut(LineSink<CutMode::Lines, OnHeader>{first, first, end, onHeader, rules});
}

}  // namespace halvet::detail
