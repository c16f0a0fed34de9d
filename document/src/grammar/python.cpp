// The python dialect's rules: Python's configparser without interpolation: "=" and ":", keys in any
// case, "[name] ..." a header.

#include "dialect.hpp"

namespace halvet::detail::grammar {

const Dialect& PythonDialect() {
    static constexpr Dialect kRules{
        .grammar = Halvet::Grammar::Python,
        .colonDelimits = true,
        .headerTail = true,
        .foldKeyCase = true,
    };
    return kRules;
}

}  // namespace halvet::detail::grammar
