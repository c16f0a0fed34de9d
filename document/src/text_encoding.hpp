#pragma once

// UTF-16 files: decoded into UTF-8 when read, so that the line grammar and every text of the model
// see one encoding, and encoded again when saved.

#include <cstdint>
#include <string>
#include <string_view>

#include "halvet/detail/line_store.hpp"

namespace halvet::detail {

inline constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
inline constexpr std::string_view kUtf16BeMark = "\xFE\xFF";

// The most bytes of a file that the model can hold, by its first two: in UTF-8 as many as the
// store holds, in UTF-16 twice that, which may be ASCII and halve in UTF-8. A file known to be
// larger is refused before its bytes are read or copied, which might not fit in memory.
inline std::uint64_t MostFileBytes(std::string_view head) {
    const bool utf16 = head.starts_with(kUtf16LeMark) || head.starts_with(kUtf16BeMark);
    return (utf16 ? 2 : 1) * LineStore::kMaxStoreSize;
}

// Decodes UTF-16 bytes, their byte-order mark included (which becomes the UTF-8 mark), into out.
// Returns false for an odd length or an unpaired surrogate.
bool DecodeUtf16(std::string_view bytes, bool bigEndian, FileBytes& out);

// Whether text is well-formed UTF-8: no stray or missing continuation byte, no overlong form, no
// surrogate, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);

// The number of bytes EncodeUtf16 appends for text.
std::uint64_t Utf16Size(std::string_view text);

// Writes text, UTF-8, to out as UTF-16 and returns the number of bytes written; out has room for
// twice the size of text. A byte that is not part of well-formed UTF-8, which the model never
// holds in a UTF-16 document, becomes U+FFFD rather than being lost silently.
std::size_t EncodeUtf16(std::string_view text, bool bigEndian, char* out);

}  // namespace halvet::detail
