// The generic dialect's rules: what the dialects agree on, for a file whose name says nothing: read
// as the common grammar, and the edits refuse a key whose lines they read differently.

#include "dialect.hpp"

namespace halvet::detail::grammar {

const Dialect& GenericDialect() {
    static constexpr Dialect kRules{
        .grammar = Halvet::Grammar::Generic,
        .headerTail = true,
        .refusesAmbiguous = true,
    };
    return kRules;
}

}  // namespace halvet::detail::grammar
