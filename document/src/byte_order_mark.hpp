#pragma once

// The UTF-8 byte-order mark, which reading strips from the front of a file and saving writes back.

#include <string_view>

namespace halvet::detail {

inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace halvet::detail
