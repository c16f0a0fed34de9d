// Plain UTF-8 and UTF-16 coding, written apart from the class's so that the two can disagree.

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace halvet::fuzz {

enum class Encoding : std::uint8_t { Utf8, Utf16Le, Utf16Be };

bool IsUtf8(std::string_view text);
// The text of UTF-16 bytes, in UTF-8; false for bytes that do not decode.
bool DecodeUtf16(std::string_view bytes, bool big, std::string& out);
// Fails the run for a text that is no UTF-8: a UTF-16 document holds nothing else.
std::string EncodeUtf16(std::string_view text, bool big);

}  // namespace halvet::fuzz
