// The common grammar's rules: Python's configparser (its default reading, without interpolation)
// with "=" alone as the delimiter and names compared as given (IgnoreCase asks for ASCII case).

#include "dialect.hpp"

namespace halvet::detail::grammar {

const Dialect& CommonDialect() {
    static constexpr Dialect kRules{
        .grammar = Halvet::Grammar::Common,
        .headerTail = true,
    };
    return kRules;
}

}  // namespace halvet::detail::grammar
