// The windows dialect's rules: the Win32 profile functions: ";" comments, no continuation, names in
// any case, the first section and key of a name in effect.

#include "dialect.hpp"

namespace halvet::detail::grammar {

const Dialect& WindowsDialect() {
    static constexpr Dialect kRules{
        .grammar = Halvet::Grammar::Windows,
        .continuation = Continuation::None,
        .hashComments = false,
        .commentsInsideValues = false,
        .headerTail = true,
        .foldSectionCase = true,
        .foldKeyCase = true,
        .mergeSections = false,
        .lastInEffect = false,
    };
    return kRules;
}

}  // namespace halvet::detail::grammar
