#pragma once

// When a load or a save starts threads: the least work each part of it must hold, and how many
// parts it splits into at most. Below these sizes a thread costs more than the work it takes over.
// Halvet::Threads narrows the count further; the sizes stand whatever it says.

#include <cstddef>

namespace halvet::detail {

constexpr std::size_t kMebibyte = std::size_t{1} << 20U;

// At most so many parts of any work: more threads gained no time on larger machines, only start-up
// and the TLB shootdowns of freeing the memory they touched.
constexpr std::size_t kMostParts = 16;

// The cut into lines: parts of 1 MiB of text at least, so from 2 MiB on; under that the thread's
// start and the join of its lines take longer than cutting them on the calling thread.
constexpr std::size_t kCutPartBytes = kMebibyte;

// The read of a file: parts of 8 MiB at least, so from 16 MiB on; a smaller file is copied out of
// the page cache sooner than threads start and fault in their own pages.
constexpr std::size_t kReadPartBytes = 8 * kMebibyte;

// And at most 4 parts: copying from the page cache and zeroing fresh pages reach the memory's
// bandwidth at about four threads.
constexpr std::size_t kReadMostParts = 4;

// A read's parts start on huge pages' bounds where they can, so that no two threads fault in one
// page.
constexpr std::size_t kReadPartGrain = 2 * kMebibyte;

// Line ends settled before a save: parts of 4 MiB of line references (half a million lines) at
// least, so from a million lines on; a shorter walk over the list is done before a thread starts.
constexpr std::size_t kSettlePartBytes = 4 * kMebibyte;

// How a large cut splits: into parts of at least minBytes, one a thread it may use (at most
// kMostParts), or where most is not 0 as many as the bytes hold up to most and those threads.
struct CutSplit {
    std::size_t minBytes = kCutPartBytes;
    std::size_t most = 0;
};

// The sizes by which a load splits its cut and its read.
struct PartSizes {
    CutSplit cut;
    std::size_t readMinimum = kReadPartBytes;  // the least part of a read at offsets
};

// The sizes that loads use: the library's, alone in part_sizes.cpp, give the constants above. A
// test program links tests/support/part_sizes_set.cpp in place of that file, whose sizes are what
// the test sets through CutSplitting() and ReadPartMinimum(), so that small files are cut and read
// in many parts on any machine.
PartSizes PartSizesInUse();

// The test programs' settings of PartSizesInUse, defined there only: the library has none.
CutSplit& CutSplitting();
std::size_t& ReadPartMinimum();

}  // namespace halvet::detail
