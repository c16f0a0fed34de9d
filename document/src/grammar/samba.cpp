// The samba dialect's rules: smb.conf as testparm reads it: a trailing backslash continues, names
// in any case and without their blanks.

#include "dialect.hpp"

namespace halvet::detail::grammar {

const Dialect& SambaDialect() {
    static constexpr Dialect kRules{
        .grammar = Halvet::Grammar::Samba,
        .continuation = Continuation::Backslash,
        .commentsInsideValues = false,
        .headerTail = true,
        .foldSectionCase = true,
        .foldKeyCase = true,
        .dropNameBlanks = true,
    };
    return kRules;
}

}  // namespace halvet::detail::grammar
