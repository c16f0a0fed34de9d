#pragma once

// What the cut makes of each line in one grammar, shared by the cut on one thread and the cut in
// parts.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "halvet/detail/line_store.hpp"
#include "line_grammar_common.hpp"
#include "line_grammar_exact.hpp"

namespace halvet::detail {

// Its entry in the line list, written through a pointer, and a call of onHeader(index, keys) with
// the index of each header line there and the key lines before it. The exact grammar's pays nothing
// for the other's tests. The cut copies it into its loop and back out, so that what changes from
// line to line stays in registers rather than being stored and read back.
template <bool kCommon, class OnHeader>
struct LineSink {
    LineRef* first;
    LineRef* out;
    LineRef* outEnd;
    OnHeader* onHeader;
    bool keyOpen = false;  // the last line was a key line or continued its value
    std::size_t keyIndent = 0;
    std::size_t keys = 0;  // the key lines so far

    bool operator()(const char* data, std::size_t begin, std::size_t lineEnd, bool hasEquals,
                    LineEnd ending) {
        if (lineEnd - begin > LineStore::kMaxLineSize || out == outEnd) {
            return false;
        }
        LineKind kind = LineKind::Other;
        if constexpr (kCommon) {
            const std::string_view text(data + begin, lineEnd - begin);
            if (keyOpen && common::Continues(text, keyIndent)) {
                // The line joins the key line above it: the two are one entry of the lines and of
                // the model, so that the key's value, its deletion and its replacement take them
                // together.
                LineRef& unit = out[-1];
                const std::uint64_t size = lineEnd - unit.Offset();
                if (size > LineStore::kMaxLineSize) {
                    return false;
                }
                unit = LineRef::InFile(unit.Offset(), static_cast<std::uint32_t>(size),
                                       LineKind::Key, ending);
                return true;
            }
            kind = common::KindOf(text, hasEquals);
            keyOpen = kind == LineKind::Key;
            if (keyOpen) {
                keyIndent = common::IndentOf(text);
            }
        } else {
            // Both bytes are the file's even for an empty line, whose kind they do not decide: its
            // first is its line end's, its last the byte before it (a line end, or the byte-order
            // mark), and at the very start the same first byte.
            kind = exact::KindByEnds(data[begin], data[lineEnd - (lineEnd > 0 ? 1 : 0)],
                                     lineEnd - begin, hasEquals);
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

}  // namespace halvet::detail
