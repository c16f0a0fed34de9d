// The part sizes of the test programs, linked in place of the library's: what the test in
// progress set, the library's until it sets any.

#include "part_sizes.hpp"

namespace halvet::detail {

CutSplit& CutSplitting() {
    static CutSplit split;
    return split;
}

std::size_t& ReadPartMinimum() {
    static std::size_t minimum = PartSizes{}.readMinimum;
    return minimum;
}

PartSizes PartSizesInUse() { return {CutSplitting(), ReadPartMinimum()}; }

}  // namespace halvet::detail
