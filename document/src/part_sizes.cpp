// The library's part sizes, alone in their file: a test program that links sizes of its own in
// place of these makes small files split as large ones do.

#include "part_sizes.hpp"

namespace halvet::detail {

PartSizes PartSizesInUse() { return {}; }

}  // namespace halvet::detail
