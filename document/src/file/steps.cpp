// The library's AtFileStep, alone in its file: a test program that links its own in place of this
// one stops processes between the steps of a save.

#include "file/io.hpp"

namespace halvet::detail {

void AtFileStep(FileStep /*step*/) {}

}  // namespace halvet::detail
