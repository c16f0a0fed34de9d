// The systemd dialect's rules: systemd.syntax(7): a trailing backslash continues, comment lines
// inside a continued value are skipped, names as written.

#include "dialect.hpp"

namespace halvet::detail::grammar {

const Dialect& SystemdDialect() {
    static constexpr Dialect kRules{
        .grammar = Halvet::Grammar::Systemd,
        .continuation = Continuation::Backslash,
    };
    return kRules;
}

}  // namespace halvet::detail::grammar
