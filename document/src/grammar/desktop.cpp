// The desktop dialect's rules: Desktop Entry files as GLib's GKeyFile reads them: "#" comments, no
// continuation, names as written ("Name[de]" a key of its own).

#include "dialect.hpp"

namespace halvet::detail::grammar {

const Dialect& DesktopDialect() {
    static constexpr Dialect kRules{
        .grammar = Halvet::Grammar::Desktop,
        .continuation = Continuation::None,
        .semicolonComments = false,
        .commentsInsideValues = false,
    };
    return kRules;
}

}  // namespace halvet::detail::grammar
