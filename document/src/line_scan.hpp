#pragma once

// The two scans that cut a file into lines: CountLines, which sizes the line list, and CutLines,
// which calls back once per line. Each comes in three forms: a portable one that looks at eight
// bytes at a time in a plain word, one in SSE2 (part of every x86-64), and one in AVX2 for the
// processors that have it, chosen when the scan starts. All are compiled on x86-64, so that the
// tests run each where the processor can. Inline, because CutLines calls back once per line of a
// file of millions, and the call must become part of the loop.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "halvet/detail/line_store.hpp"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define HALVET_VECTOR_SCAN 1
#endif
#if defined(HALVET_VECTOR_SCAN) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
// A function built for AVX2 and the bit instructions that come with it, in a build for any x86-64.
#define HALVET_AVX2_SCAN __attribute__((target("avx2,bmi,bmi2,popcnt,lzcnt")))
#endif

// Inlined always, into whatever calls it; and never, for work that would crowd a loop's registers.
#if defined(__GNUC__) || defined(__clang__)
#define HALVET_ALWAYS_INLINE [[gnu::always_inline]] inline
#define HALVET_NEVER_INLINE __attribute__((noinline))
#else
#define HALVET_ALWAYS_INLINE __forceinline
#define HALVET_NEVER_INLINE
#endif

namespace halvet::detail {

// The forms of the scans, slowest first.
enum class ScanForm : std::uint8_t { Portable, Sse2, Avx2 };

#if defined(HALVET_AVX2_SCAN)
// Whether the processor has AVX2 with the bit instructions the AVX2 form uses, and the system
// keeps the wide registers across switches. Asked by cpuid itself, and only when a scan first
// wants it: the compiler's own detection runs a dozen cpuid at the start of every program that
// links it, and in a virtual machine each one traps, which a small tool's run pays for.
inline bool ProcessorRunsAvx2() {
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
        return false;
    }
    constexpr unsigned kOsSavesState = 1U << 27U;
    constexpr unsigned kPopcnt = 1U << 23U;
    if ((ecx & kOsSavesState) == 0 || (ecx & kPopcnt) == 0) {
        return false;
    }
    unsigned xcr0 = 0;
    unsigned xcr0High = 0;
    __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
    constexpr unsigned kSseAndAvxState = 0x6U;
    if ((xcr0 & kSseAndAvxState) != kSseAndAvxState) {
        return false;
    }
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) {
        return false;
    }
    constexpr unsigned kBmi1 = 1U << 3U;
    constexpr unsigned kAvx2 = 1U << 5U;
    constexpr unsigned kBmi2 = 1U << 8U;
    if ((ebx & (kBmi1 | kAvx2 | kBmi2)) != (kBmi1 | kAvx2 | kBmi2)) {
        return false;
    }
    constexpr unsigned kLzcnt = 1U << 5U;
    return __get_cpuid(0x80000001U, &eax, &ebx, &ecx, &edx) != 0 && (ecx & kLzcnt) != 0;
}
#endif

// The fastest form this processor runs.
inline ScanForm BestScanForm() {
#if defined(HALVET_AVX2_SCAN)
    static const bool avx2 = ProcessorRunsAvx2();
    if (avx2) {
        return ScanForm::Avx2;
    }
#endif
#if defined(HALVET_VECTOR_SCAN)
    return ScanForm::Sse2;
#else
    return ScanForm::Portable;
#endif
}

// The form for a scan of so many bytes: below a few pages the wide form saves less than asking
// the processor for it costs.
inline ScanForm ScanFormFor(std::size_t bytes) {
    constexpr std::size_t kWideFormFrom = std::size_t{16} << 10U;
#if defined(HALVET_VECTOR_SCAN)
    if (bytes < kWideFormFrom) {
        return ScanForm::Sse2;
    }
#endif
    return BestScanForm();
}

// CR, LF and "=" among 64 bytes, one bit each, bit i for byte i.
struct BlockBits {
    std::uint64_t cr = 0;
    std::uint64_t lf = 0;
    std::uint64_t equals = 0;
};

// How many lines ended with each line end (None: a last line without one).
struct LineEndCounts {
    std::size_t crLf = 0;
    std::size_t lf = 0;
    std::size_t cr = 0;
    std::size_t none = 0;
};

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

// The high bits of the bytes of a word gathered into its low byte, byte i's as bit i: each lands
// in the top byte of the product at its own place, with no carry between them.
inline std::uint64_t Gather(std::uint64_t highBits) {
    return ((highBits >> 7U) * 0x0102'0408'1020'4080ULL) >> 56U;
}

inline BlockBits BitsOf(const char* block) {
    constexpr std::uint64_t kOnes = 0x0101'0101'0101'0101ULL;
    BlockBits bits;
    for (unsigned w = 0; w < 8; ++w) {
        std::uint64_t word = 0;
        std::memcpy(&word, block + std::size_t{8} * w, sizeof word);
        if constexpr (std::endian::native == std::endian::big) {
            std::uint64_t swapped = 0;
            for (unsigned b = 0; b < 8; ++b) {
                swapped = (swapped << 8U) | ((word >> (8U * b)) & 0xFFU);
            }
            word = swapped;
        }
        bits.cr |= Gather(BytesEqual(word, kOnes * '\r')) << (8U * w);
        bits.lf |= Gather(BytesEqual(word, kOnes * '\n')) << (8U * w);
        bits.equals |= Gather(BytesEqual(word, kOnes * '=')) << (8U * w);
    }
    return bits;
}

}  // namespace portable

#if defined(HALVET_VECTOR_SCAN)
namespace sse2 {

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

inline std::uint64_t MaskOf(__m128i bytes, __m128i pattern, unsigned part) {
    return static_cast<std::uint64_t>(
               static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, pattern))))
           << (16U * part);
}

inline BlockBits BitsOf(const char* block) {
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i equals = _mm_set1_epi8('=');
    BlockBits bits;
    for (unsigned part = 0; part < 4; ++part) {
        const __m128i bytes =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + std::size_t{16} * part));
        bits.cr |= MaskOf(bytes, cr, part);
        bits.lf |= MaskOf(bytes, lf, part);
        bits.equals |= MaskOf(bytes, equals, part);
    }
    return bits;
}

}  // namespace sse2
#endif

#if defined(HALVET_AVX2_SCAN)
namespace avx2 {

HALVET_AVX2_SCAN inline std::size_t CountEnds(const char* data, std::size_t size, std::size_t& i) {
    constexpr std::size_t kMaxPerLane = 255;
    constexpr std::size_t kStep = sizeof(__m256i);
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i lf = _mm256_set1_epi8('\n');
    std::size_t ends = 0;
    while (i + kStep <= size) {
        __m256i lanes = _mm256_setzero_si256();
        for (std::size_t n = 0; n < kMaxPerLane && i + kStep <= size; ++n, i += kStep) {
            const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
            const __m256i before =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i - 1));
            const __m256i lone =
                _mm256_andnot_si256(_mm256_cmpeq_epi8(before, cr), _mm256_cmpeq_epi8(bytes, lf));
            lanes = _mm256_sub_epi8(lanes, _mm256_or_si256(_mm256_cmpeq_epi8(bytes, cr), lone));
        }
        const __m256i sums = _mm256_sad_epu8(lanes, _mm256_setzero_si256());
        const __m128i halves =
            _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
        ends += static_cast<std::size_t>(_mm_cvtsi128_si64(halves)) +
                static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(halves, halves)));
    }
    return ends;
}

HALVET_AVX2_SCAN inline BlockBits BitsOf(const char* block) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32));
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i equals = _mm256_set1_epi8('=');
    BlockBits bits;
    bits.cr = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, cr))) |
              (std::uint64_t{
                   static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, cr)))}
               << 32U);
    bits.lf = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, lf))) |
              (std::uint64_t{
                   static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, lf)))}
               << 32U);
    bits.equals = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, equals))) |
                  (std::uint64_t{static_cast<std::uint32_t>(
                       _mm256_movemask_epi8(_mm256_cmpeq_epi8(high, equals)))}
                   << 32U);
    return bits;
}

}  // namespace avx2
#endif

// How many lines the bytes cut into, in the given form: one per CR, one per LF that follows no
// CR, and one for a last line without a line end. One pass, so that the line list is sized
// exactly without a pass per line-end character.
inline std::size_t CountLines(const char* data, std::size_t size, ScanForm form) {
    if (size == 0) {
        return 0;
    }
    auto ends = static_cast<std::size_t>(data[0] == '\r' || data[0] == '\n');
    std::size_t i = 1;
    switch (form) {
#if defined(HALVET_AVX2_SCAN)
        case ScanForm::Avx2:
            ends += avx2::CountEnds(data, size, i);
            break;
#endif
#if defined(HALVET_VECTOR_SCAN)
        case ScanForm::Sse2:
            ends += sse2::CountEnds(data, size, i);
            break;
#endif
        default:
            ends += portable::CountEnds(data, size, i);
            break;
    }
    for (; i < size; ++i) {
        ends +=
            static_cast<std::size_t>(data[i] == '\r' || (data[i] == '\n' && data[i - 1] != '\r'));
    }
    const bool openLast = data[size - 1] != '\r' && data[size - 1] != '\n';
    return ends + (openLast ? 1 : 0);
}

inline std::size_t CountLines(const char* data, std::size_t size) {
    return CountLines(data, size, BestScanForm());
}

// CutLines in one form, whatever the processor: the caller sees to it that the processor runs
// the form, and inlines it into a function built for it.
template <ScanForm kForm, class OnLine>
HALVET_ALWAYS_INLINE bool CutLinesIn(const char* data, std::size_t start, std::size_t end,
                                     OnLine& sink, LineEndCounts& counts) {
    // A copy of its own, called from one place only, so that it becomes part of the loop and what
    // it changes from line to line stays in registers.
    OnLine onLine = sink;
    static_assert(
        static_cast<unsigned>(LineEnd::None) == 0 && static_cast<unsigned>(LineEnd::CrLf) == 1 &&
        static_cast<unsigned>(LineEnd::Lf) == 2 && static_cast<unsigned>(LineEnd::Cr) == 3);
    constexpr std::size_t kBlock = 64;
    // A last line without a line end ends at the end as if at a line end of its own, in the last
    // block, or in a block of no bytes after it when the bytes fill their last block.
    const bool openLast = end > start && data[end - 1] != '\r' && data[end - 1] != '\n';
    const std::size_t stop = end + (openLast && (end - start) % kBlock == 0 ? 1 : 0);
    std::size_t begin = start;
    std::uint64_t equalsBefore = 0;  // 1 when the line going on from the blocks before holds "="
    std::uint64_t crBefore = 0;      // 1 when the block before ended in a CR
    std::size_t ends = 0;
    std::size_t crs = 0;
    std::size_t pairs = 0;
    std::array<char, kBlock> last;  // NOLINT(cppcoreguidelines-pro-type-member-init): set below
    for (std::size_t base = start; base < stop; base += kBlock) {
        const char* block = data + base;
        std::uint64_t noEnd = 0;  // the bit of the end of a last line without a line end
        if (end - base < kBlock) {
            last.fill('\0');  // the bytes past the end match nothing
            std::memcpy(last.data(), block, end - base);
            block = last.data();
            noEnd = openLast ? std::uint64_t{1} << (end - base) : 0U;
        }
        BlockBits bits;
        if constexpr (kForm == ScanForm::Avx2) {
#if defined(HALVET_AVX2_SCAN)
            bits = avx2::BitsOf(block);
#endif
        } else if constexpr (kForm == ScanForm::Sse2) {
#if defined(HALVET_VECTOR_SCAN)
            bits = sse2::BitsOf(block);
#endif
        } else {
            bits = portable::BitsOf(block);
        }
        // An LF right after a CR is part of the CR's line end.
        const std::uint64_t endBits = bits.cr | (bits.lf & ~((bits.cr << 1U) | crBefore)) | noEnd;
        crBefore = bits.cr >> 63U;
        // Which line ends close a line that holds "=", for all lines at once: the bytes between
        // two line ends are ones in ~endBits, so an "=" added there carries up to the next line
        // end and sets it, and one in the last line of the block carries out into the next block.
        const std::uint64_t notEnds = ~endBits;
        const std::uint64_t sum = notEnds + bits.equals;
        const std::uint64_t total = sum + equalsBefore;
        equalsBefore = static_cast<std::uint64_t>(sum < notEnds) | (total < sum ? 1U : 0U);
        const std::uint64_t withEquals = total & endBits;
        const std::uint64_t lfAfter =
            base + kBlock < end && data[base + kBlock] == '\n' ? std::uint64_t{1} << 63U : 0U;
        const std::uint64_t pairBits = bits.cr & ((bits.lf >> 1U) | lfAfter);  // CRs of CR LF
        ends += static_cast<std::size_t>(std::popcount(endBits));
        crs += static_cast<std::size_t>(std::popcount(bits.cr));
        pairs += static_cast<std::size_t>(std::popcount(pairBits));
        for (std::uint64_t rest = endBits; rest != 0; rest &= rest - 1) {
            const auto at = static_cast<unsigned>(std::countr_zero(rest));
            const std::size_t lineEnd = base + at;
            const std::uint64_t cr = (bits.cr >> at) & 1U;
            const std::uint64_t pairOrNone = ((pairBits | noEnd) >> at) & 1U;
            // LF 2, CR LF 1, CR 3, none 0.
            const auto ending = static_cast<LineEnd>(2U + cr - 2U * pairOrNone);
            if (!onLine(data, begin, lineEnd, ((withEquals >> at) & 1U) != 0, ending)) {
                sink = onLine;
                return false;
            }
            begin = lineEnd + 1 + pairOrNone;  // past the last line, for none
        }
    }
    counts.none = openLast ? 1 : 0;
    counts.crLf = pairs;
    counts.cr = crs - pairs;
    counts.lf = ends - crs - counts.none;
    sink = onLine;
    return true;
}

#if defined(HALVET_AVX2_SCAN)
template <class OnLine>
HALVET_AVX2_SCAN bool CutLinesAvx2(const char* data, std::size_t start, std::size_t end,
                                   OnLine& onLine, LineEndCounts& counts) {
    return CutLinesIn<ScanForm::Avx2>(data, start, end, onLine, counts);
}
#endif

// Cuts data[start..end) into lines and calls onLine(data, begin, lineEnd, hasEquals, ending) for
// each in turn: its text is data[begin..lineEnd), then its line end (CR LF, CR alone or LF alone;
// None for a last line without one); hasEquals says whether the text holds an "=". Stops, returning
// false, as soon as onLine does; counts gets how many lines ended with each line end. onLine is
// copied in and, with what it changed, back out when the cut stops. Lines are cut 64 bytes at a
// time from bits for CR, LF and "=", so that each line costs the same few steps whatever its
// length: no loop over its bytes, whose count would change from line to line.
template <class OnLine>
bool CutLines(const char* data, std::size_t start, std::size_t end, OnLine& onLine,
              LineEndCounts& counts, ScanForm form = BestScanForm()) {
    switch (form) {
#if defined(HALVET_AVX2_SCAN)
        case ScanForm::Avx2:
            return CutLinesAvx2(data, start, end, onLine, counts);
#endif
#if defined(HALVET_VECTOR_SCAN)
        case ScanForm::Sse2:
            return CutLinesIn<ScanForm::Sse2>(data, start, end, onLine, counts);
#endif
        default:
            return CutLinesIn<ScanForm::Portable>(data, start, end, onLine, counts);
    }
}

}  // namespace halvet::detail
