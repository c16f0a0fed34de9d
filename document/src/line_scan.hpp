#pragma once

// The two scans that cut a file into lines, each in a vector form (SSE2, part of every x86-64) and
// a portable form that looks at eight bytes at a time in a plain word. Both forms are always
// compiled, so that the tests run each on any machine; CountLines and ScanLine pick the fast one.
// Inline, because ScanLine runs once per line of a file of millions.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define HALVET_VECTOR_SCAN 1
#endif

namespace halvet::detail {

namespace portable {

// The high bit of every byte of word that equals the byte repeated in pattern, and no other bit:
// the carry of the addition never leaves a byte.
inline std::uint64_t BytesEqual(std::uint64_t word, std::uint64_t pattern) {
    constexpr std::uint64_t kLow7 = 0x7F7F'7F7F'7F7F'7F7FULL;
    const std::uint64_t x = word ^ pattern;
    return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// Counts the line ends of data[i..size) that a step of whole words covers; advances i past them.
// Every step also looks at the byte before it, so i starts at 1 or more.
inline std::size_t CountEnds(const char* data, std::size_t size, std::size_t& i) {
    constexpr std::size_t kMaxPerLane = 255;
    constexpr std::uint64_t kOnes = 0x0101'0101'0101'0101ULL;
    constexpr std::uint64_t kLanes16 = 0x00FF'00FF'00FF'00FFULL;
    constexpr std::size_t kStep = sizeof(std::uint64_t);
    std::size_t ends = 0;
    while (i + kStep <= size) {
        std::uint64_t lanes = 0;
        for (std::size_t n = 0; n < kMaxPerLane && i + kStep <= size; ++n, i += kStep) {
            std::uint64_t bytes = 0;
            std::uint64_t before = 0;
            std::memcpy(&bytes, data + i, sizeof bytes);
            std::memcpy(&before, data + i - 1, sizeof before);
            const std::uint64_t lone =
                BytesEqual(bytes, kOnes * '\n') & ~BytesEqual(before, kOnes * '\r');
            lanes += (BytesEqual(bytes, kOnes * '\r') | lone) >> 7U;  // 1 in each matching lane
        }
        const std::uint64_t pairs = (lanes & kLanes16) + ((lanes >> 8U) & kLanes16);
        ends += static_cast<std::size_t>((pairs * 0x0001'0001'0001'0001ULL) >> 48U);
    }
    return ends;
}

}  // namespace portable

#if defined(HALVET_VECTOR_SCAN)
namespace vector {

inline std::size_t CountEnds(const char* data, std::size_t size, std::size_t& i) {
    constexpr std::size_t kMaxPerLane = 255;
    constexpr std::size_t kStep = sizeof(__m128i);
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    std::size_t ends = 0;
    while (i + kStep <= size) {
        __m128i lanes = _mm_setzero_si128();
        for (std::size_t n = 0; n < kMaxPerLane && i + kStep <= size; ++n, i += kStep) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i - 1));
            const __m128i lone =
                _mm_andnot_si128(_mm_cmpeq_epi8(before, cr), _mm_cmpeq_epi8(bytes, lf));
            // A match is 0xFF, that is -1, in its lane.
            lanes = _mm_sub_epi8(lanes, _mm_or_si128(_mm_cmpeq_epi8(bytes, cr), lone));
        }
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        ends += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
    }
    return ends;
}

// Advances i over sixteen bytes at a time up to the first line end; returns true when it found
// one there (i then names it), noting an "=" before it.
inline bool FindEnd(const char* data, std::size_t& i, std::size_t end, bool& hasEquals) {
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i equals = _mm_set1_epi8('=');
    for (; i + sizeof(__m128i) <= end; i += sizeof(__m128i)) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const auto ends = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf))));
        const auto equalSigns =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, equals)));
        if (ends != 0) {
            const unsigned first = std::countr_zero(ends);
            hasEquals = hasEquals || (equalSigns & ((1U << first) - 1U)) != 0;
            i += first;
            return true;
        }
        hasEquals = hasEquals || equalSigns != 0;
    }
    return false;
}

}  // namespace vector
#endif

// How many lines the bytes cut into: one per CR, one per LF that follows no CR, and one for a last
// line without a line end. One pass, so that the line list is sized exactly without a pass per
// line-end character.
inline std::size_t CountLines(const char* data, std::size_t size, bool useVector = true) {
    if (size == 0) {
        return 0;
    }
    auto ends = static_cast<std::size_t>(data[0] == '\r' || data[0] == '\n');
    std::size_t i = 1;
#if defined(HALVET_VECTOR_SCAN)
    ends += useVector ? vector::CountEnds(data, size, i) : portable::CountEnds(data, size, i);
#else
    static_cast<void>(useVector);
    ends += portable::CountEnds(data, size, i);
#endif
    for (; i < size; ++i) {
        ends +=
            static_cast<std::size_t>(data[i] == '\r' || (data[i] == '\n' && data[i - 1] != '\r'));
    }
    const bool openLast = data[size - 1] != '\r' && data[size - 1] != '\n';
    return ends + (openLast ? 1 : 0);
}

// The position of the first CR or LF at or after from, or end; sets hasEquals when an "=" stands
// before it. One scan for the line end and the key-line test, where memchr calls would each cover
// the line again.
inline std::size_t ScanLine(const char* data, std::size_t from, std::size_t end, bool& hasEquals,
                            bool useVector = true) {
    std::size_t i = from;
    hasEquals = false;
#if defined(HALVET_VECTOR_SCAN)
    if (useVector && vector::FindEnd(data, i, end, hasEquals)) {
        return i;
    }
#else
    static_cast<void>(useVector);
#endif
    for (; i < end && data[i] != '\r' && data[i] != '\n'; ++i) {
        hasEquals = hasEquals || data[i] == '=';
    }
    return i;
}

}  // namespace halvet::detail
