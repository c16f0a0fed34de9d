// The git dialect's rules: git-config(1): an indented line is a key line, a trailing backslash
// continues, a key without "=" is true, section and key names in any case (subsections as written),
// every value kept.

#include "dialect.hpp"

namespace halvet::detail::grammar {

const Dialect& GitDialect() {
    static constexpr Dialect kRules{
        .grammar = Halvet::Grammar::Git,
        .continuation = Continuation::Backslash,
        .commentsInsideValues = false,
        .bareKeys = true,
        .headerTail = true,
        .foldSectionCase = true,
        .foldKeyCase = true,
    };
    return kRules;
}

}  // namespace halvet::detail::grammar
