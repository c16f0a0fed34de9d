// The AtFileStep of the test programs, linked in place of the library's: the process stops itself
// (SIGSTOP) at the steps that HALVET_TEST_STOPS lists by number ("1,6"), in that order, each the
// first time it comes after the one before, so that the test that started it can run other
// processes at exactly that point and then let it go on (SIGCONT).

#include <csignal>
#include <cstdlib>
#include <string_view>

#include "file/io.hpp"

namespace halvet::detail {

void AtFileStep(FileStep step) {
    static std::size_t stopped = 0;  // how many of the listed stops this process has made
    const char* list = std::getenv("HALVET_TEST_STOPS");
    if (list == nullptr) {
        return;
    }
    std::string_view rest(list);
    for (std::size_t i = 0; i < stopped; ++i) {
        const std::size_t comma = rest.find(',');
        if (comma == std::string_view::npos) {
            return;  // every stop made
        }
        rest.remove_prefix(comma + 1);
    }
    if (rest.empty()) {
        return;
    }
    int next = 0;
    for (const char digit : rest.substr(0, rest.find(','))) {
        next = (next * 10) + (digit - '0');
    }
    if (next == static_cast<int>(step)) {
        ++stopped;
        (void)std::raise(SIGSTOP);
    }
}

}  // namespace halvet::detail
