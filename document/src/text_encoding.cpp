/*
 * Converts whole texts between UTF-16 bytes and UTF-8, and checks UTF-8. Decoding is strict and
 * gives up at the first bad unit, while encoding goes on past malformed bytes and puts a
 * replacement in their place. Validation, sizing and encoding all step through the text with one
 * shared decoder, so they agree on where a code point starts and which bytes are malformed. No
 * state is kept between calls.
 */
#include "text_encoding.hpp"

namespace halvet::detail {

namespace {

// Lies above U+10FFFF, so no decoded code point can equal it.
constexpr char32_t kInvalid = 0xFFFF'FFFFU;
constexpr char32_t kReplacement = 0xFFFDU;

// The code point that starts at text[i], advancing i past it; kInvalid (i past one byte) when the
// bytes there are not well-formed UTF-8.
char32_t NextCodePoint(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80U) {
        ++i;
        return lead;
    }
    std::size_t length = 0;
    char32_t point = 0;
    // The smallest value that needs this length; anything below it is an overlong form, as C0 80
    // would be for 0.
    char32_t least = 0;
    if ((lead & 0xE0U) == 0xC0U) {
        length = 2;
        point = lead & 0x1FU;
        least = 0x80U;
    } else if ((lead & 0xF0U) == 0xE0U) {
        length = 3;
        point = lead & 0x0FU;
        least = 0x800U;
    } else if ((lead & 0xF8U) == 0xF0U) {
        length = 4;
        point = lead & 0x07U;
        least = 0x1'0000U;
    } else {
        ++i;
        return kInvalid;
    }
    // Callers keep i below text.size(), so the subtraction cannot wrap.
    if (text.size() - i < length) {
        ++i;
        return kInvalid;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0U) != 0x80U) {
            // Stepping over the lead byte alone lets the next call start at the byte that broke
            // the sequence, which may begin a valid one.
            ++i;
            return kInvalid;
        }
        // E2 82 AC: 0x2, then 0x82, then 0x20AC.
        point = (point << 6U) | (byte(i + k) & 0x3FU);
    }
    if (point < least || point > 0x10'FFFFU || (point >= 0xD800U && point <= 0xDFFFU)) {
        ++i;
        return kInvalid;
    }
    i += length;
    return point;
}

// Checks neither room nor range: the caller provides up to 4 bytes and has already ruled out
// surrogates.
void AppendUtf8(char32_t point, char*& out) {
    if (point < 0x80U) {
        *out++ = static_cast<char>(point);
    } else if (point < 0x800U) {
        *out++ = static_cast<char>(0xC0U | (point >> 6U));
        *out++ = static_cast<char>(0x80U | (point & 0x3FU));
    } else if (point < 0x1'0000U) {
        *out++ = static_cast<char>(0xE0U | (point >> 12U));
        *out++ = static_cast<char>(0x80U | ((point >> 6U) & 0x3FU));
        *out++ = static_cast<char>(0x80U | (point & 0x3FU));
    } else {
        *out++ = static_cast<char>(0xF0U | (point >> 18U));
        *out++ = static_cast<char>(0x80U | ((point >> 12U) & 0x3FU));
        *out++ = static_cast<char>(0x80U | ((point >> 6U) & 0x3FU));
        *out++ = static_cast<char>(0x80U | (point & 0x3FU));
    }
}

void PutUnit(char16_t unit, bool bigEndian, char*& out) {
    const auto high = static_cast<char>(unit >> 8U);
    const auto low = static_cast<char>(unit & 0xFFU);
    *out++ = bigEndian ? high : low;
    *out++ = bigEndian ? low : high;
}

}  // namespace

// An odd length returns before out is touched, but an unpaired surrogate is found after out was
// replaced, so on false its contents mean nothing.
bool DecodeUtf16(std::string_view bytes, bool bigEndian, FileBytes& out) {
    if (bytes.size() % 2 != 0) {
        return false;
    }
    const std::size_t units = bytes.size() / 2;
    out = FileBytes(units * 3);  // a unit takes at most 3 bytes of UTF-8, a pair of them 4
    char* const begin = out.Data();
    char* next = begin;
    // Builds each unit from single bytes, so the host's byte order and the alignment of bytes do
    // not matter.
    const auto unitAt = [&](std::size_t u) {
        const auto first = static_cast<unsigned char>(bytes[2 * u]);
        const auto second = static_cast<unsigned char>(bytes[(2 * u) + 1]);
        return static_cast<char32_t>(bigEndian ? (first << 8U) | second : (second << 8U) | first);
    };
    for (std::size_t u = 0; u < units; ++u) {
        char32_t point = unitAt(u);
        if (point >= 0xD800U && point <= 0xDBFFU) {
            if (u + 1 == units) {
                return false;
            }
            const char32_t low = unitAt(u + 1);
            if (low < 0xDC00U || low > 0xDFFFU) {
                return false;
            }
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of u then
            // skips the low half.
            point = 0x1'0000U + ((point - 0xD800U) << 10U) + (low - 0xDC00U);
            ++u;
        } else if (point >= 0xDC00U && point <= 0xDFFFU) {
            return false;
        }
        AppendUtf8(point, next);
    }
    out.SetSize(static_cast<std::size_t>(next - begin));
    return true;
}

bool IsValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (NextCodePoint(text, i) == kInvalid) {
            return false;
        }
    }
    return true;
}

std::uint64_t Utf16Size(std::string_view text) {
    std::uint64_t size = 0;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t point = NextCodePoint(text, i);
        // kInvalid is itself above 0x10000, so it is ruled out first: its replacement takes one
        // unit, 2 bytes.
        size += point != kInvalid && point >= 0x1'0000U ? 4 : 2;
    }
    return size;
}

std::size_t EncodeUtf16(std::string_view text, bool bigEndian, char* const out) {
    char* next = out;
    for (std::size_t i = 0; i < text.size();) {
        char32_t point = NextCodePoint(text, i);
        if (point == kInvalid) {
            point = kReplacement;
        }
        if (point >= 0x1'0000U) {
            // The reverse of the joining in DecodeUtf16: 0x1F600 leaves 0xF600, whose upper bits
            // give D83D and lower ten DE00.
            point -= 0x1'0000U;
            PutUnit(static_cast<char16_t>(0xD800U + (point >> 10U)), bigEndian, next);
            PutUnit(static_cast<char16_t>(0xDC00U + (point & 0x3FFU)), bigEndian, next);
        } else {
            PutUnit(static_cast<char16_t>(point), bigEndian, next);
        }
    }
    return static_cast<std::size_t>(next - out);
}

}  // namespace halvet::detail
