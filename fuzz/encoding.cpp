/*
 * Converts text between UTF-8 and UTF-16 of either byte order, going through whole code points.
 * Decoding pairs bytes into 16-bit units, joins surrogate pairs and writes each point as UTF-8;
 * encoding first takes the UTF-8 apart under strict checks, then splits large points into pairs
 * again. The functions share no state, and output is appended to the caller's string or vector, so
 * a failed call can leave the part before the bad input there.
 */
#include "encoding.hpp"

#include <array>
#include <cstddef>
#include <vector>

#include "fail.hpp"

namespace halvet::fuzz {

namespace {

// One code point at a time.
void PutUtf8(std::uint32_t point, std::string& out) {
    // The point must be at most 0x10FFFF and no surrogate, which the caller ensures. 0xE9 takes
    // the two-byte branch and gives C3 A9.
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (point >> 18));
        out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

// The code points of well-formed UTF-8, or false.
bool Utf8Points(std::string_view text, std::vector<std::uint32_t>& points) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int more = 0;
        std::uint32_t point = 0;
        if (lead < 0x80) {
            point = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1;
            point = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            point = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3;
            point = lead & 0x07;
        } else {
            return false;
        }
        // Keeps the loop below inside the text: a lead byte whose continuation bytes are cut off
        // by the end fails here.
        if (text.size() - i <= static_cast<std::size_t>(more)) {
            return more == 0;
        }
        for (int k = 1; k <= more; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            point = (point << 6) | (next & 0x3F);
        }
        constexpr std::array<std::uint32_t, 4> least{0, 0x80, 0x800, 0x10000};
        // Refuses overlong forms, so that each point has one spelling: E0 80 80 would give 0,
        // below the 0x800 that three bytes need.
        if (point < least[static_cast<std::size_t>(more)] || point > 0x10FFFF ||
            (point >= 0xD800 && point <= 0xDFFF)) {
            return false;
        }
        points.push_back(point);
        i += static_cast<std::size_t>(more) + 1;
    }
    return true;
}

}  // namespace

bool IsUtf8(std::string_view text) {
    std::vector<std::uint32_t> points;
    return Utf8Points(text, points);
}

bool DecodeUtf16(std::string_view bytes, bool big, std::string& out) {
    if (bytes.size() % 2 != 0) {
        return false;
    }
    std::vector<std::uint32_t> units;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        units.push_back(big ? (a << 8) | b : (b << 8) | a);
    }
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::uint32_t point = units[i];
        if (point >= 0xDC00 && point <= 0xDFFF) {
            return false;
        }
        if (point >= 0xD800 && point <= 0xDBFF) {
            if (i + 1 == units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) {
                return false;
            }
            // The increment also consumes the low half, which would otherwise fail as a lone one
            // in the next round. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            point = 0x10000 + ((point - 0xD800) << 10) + (units[++i] - 0xDC00);
        }
        PutUtf8(point, out);
    }
    return true;
}

std::string EncodeUtf16(std::string_view text, bool big) {
    std::vector<std::uint32_t> points;
    Check(Utf8Points(text, points), "a UTF-16 document holds only UTF-8");
    std::string out;
    const auto put = [&](std::uint32_t unit) {
        const auto high = static_cast<char>(unit >> 8);
        const auto low = static_cast<char>(unit & 0xFF);
        out += big ? high : low;
        out += big ? low : high;
    };
    for (std::uint32_t point : points) {
        if (point >= 0x10000) {
            put(0xD800 + ((point - 0x10000) >> 10));
            put(0xDC00 + ((point - 0x10000) & 0x3FF));
        } else {
            // Fits one unit and cannot be mistaken for half a pair, since Utf8Points refuses
            // surrogates.
            put(point);
        }
    }
    return out;
}

}  // namespace halvet::fuzz
