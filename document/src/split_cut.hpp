#pragma once

// The cut of a large file into lines, in parts on threads of their own: each part begins at a line
// start, is counted and cut alone into its own region of the line list, and the parts are then
// joined into the one list, header list and key index that a cut in one pass makes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "halvet/detail/line_store.hpp"
#include "halvet/halvet.hpp"
#include "line_scan.hpp"
#include "part_sizes.hpp"

namespace halvet::detail {

// How a large cut splits: into parts of at least minBytes, one a thread it may use (at most 16),
// or where most is not 0 as many as the bytes hold up to most and those threads. A reference, so
// that tests can cut small files in many parts on any machine.
struct CutSplit {
    std::size_t minBytes = kCutPartBytes;
    std::size_t most = 0;
};
CutSplit& CutSplitting();

// How many parts a cut of so many bytes on at most threads threads (0: one a processor) splits
// into; 1 for a cut on the calling thread.
std::size_t CutPartsFor(std::size_t bytes, std::size_t threads);

// Where each part after the first of data[start, end) begins: past the line end after an even
// share of the bytes, and in a dialect also past every line that might continue the value of a
// key line above it: one that begins with a blank, or a comment or blank line where values go on
// past them, or the line after one that ends in a backslash where a backslash continues. Parts may
// be empty; never decreasing.
std::vector<std::size_t> PartStarts(const char* data, std::size_t start, std::size_t end,
                                    std::size_t parts, Halvet::Grammar grammar);

// A header line of the cut, and how many key lines of the sections stand before it.
struct CutHeader {
    std::uint32_t line;
    std::uint32_t keysBefore;
};

struct SplitCut {
    LineList lines;
    std::vector<CutHeader> headers;
    // Of every keyStep-th key line of the sections, its line.
    std::vector<std::uint32_t> keyIndex;
    std::size_t keys = 0;  // the key lines of the sections
    LineEndCounts endCounts;
};

enum class CutOutcome : std::uint8_t { Done, TooLarge };

// Cuts data[start, end) in partCount parts (fewer where threads cannot be had), on a thread each,
// into what CutLines would make in one pass, and counts the key lines
// of the sections: those below the first header, and in the common grammar also those above it,
// which make the section "". When source differs from data, each part's bytes are copied from it
// into data first, on the part's thread. TooLarge for a line or key unit over the limit, or more
// than maxLines lines. Throws std::bad_alloc.
CutOutcome CutInParts(const char* source, char* data, std::size_t start, std::size_t end,
                      Halvet::Grammar grammar, std::size_t partCount, std::size_t maxLines,
                      std::size_t keyStep, SplitCut& cut);

}  // namespace halvet::detail
