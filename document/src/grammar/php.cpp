// The php dialect's rules: php.ini as PHP 8 reads it: ";" comments ("#" begins no comment), no
// continuation, a repeated section replaces the one before.

#include "dialect.hpp"

namespace halvet::detail::grammar {

const Dialect& PhpDialect() {
    static constexpr Dialect kRules{
        .grammar = Halvet::Grammar::Php,
        .continuation = Continuation::None,
        .hashComments = false,
        .commentsInsideValues = false,
        .headerTail = true,
        .mergeSections = false,
    };
    return kRules;
}

}  // namespace halvet::detail::grammar
