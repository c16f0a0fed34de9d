// How a fuzz run reports a finding: a message and an abort, which libFuzzer saves the input for.

#pragma once

#include <cstdio>
#include <cstdlib>

namespace halvet::fuzz {

[[noreturn]] inline void Fail(const char* what) {
    (void)std::fprintf(stderr, "halvet-fuzz: %s\n", what);
    std::abort();
}

inline void Check(bool holds, const char* what) {
    if (!holds) {
        Fail(what);
    }
}

}  // namespace halvet::fuzz
