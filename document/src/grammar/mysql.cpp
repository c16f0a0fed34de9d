// The mysql dialect's rules: MariaDB and MySQL option files: "#" and ";" comments, an option
// without "=", "!include" a directive, group names in any case, "-" and "_" alike in names.

#include "dialect.hpp"

namespace halvet::detail::grammar {

const Dialect& MysqlDialect() {
    static constexpr Dialect kRules{
        .grammar = Halvet::Grammar::Mysql,
        .continuation = Continuation::None,
        .commentsInsideValues = false,
        .bareKeys = true,
        .headerTail = true,
        .foldSectionCase = true,
        .dashIsUnderscore = true,
        .directives = true,
    };
    return kRules;
}

}  // namespace halvet::detail::grammar
