// Read: the whole file in one buffer first, then the lines cut and the model built from them, and
// only then the object changed, so a failed Read leaves everything as it was.

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "file_io.hpp"
#include "halvet/halvet.hpp"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kMaxCount = std::numeric_limits<std::int32_t>::max();

#if !defined(__SSE2__)
// The high bit of every byte of word that equals the byte repeated in pattern, and no other bit:
// the carry of the addition never leaves a byte.
std::uint64_t BytesEqual(std::uint64_t word, std::uint64_t pattern) {
    constexpr std::uint64_t kLow7 = 0x7F7F'7F7F'7F7F'7F7FULL;
    const std::uint64_t x = word ^ pattern;
    return ~(((x & kLow7) + kLow7) | x | kLow7);
}
#endif

// How many lines Read cuts from the bytes: one per CR, one per LF that follows no CR, and one for a
// last line without a line end. One pass, so that the line list is sized exactly without a pass
// per line-end character: sixteen bytes at a time with SSE2 (part of every x86-64), elsewhere eight
// at a time in a plain word, the ends summed per byte lane.
std::size_t CountLines(const char* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    constexpr std::size_t kMaxPerLane = 255;
    auto ends = static_cast<std::size_t>(data[0] == '\r' || data[0] == '\n');
    std::size_t i = 1;  // every step also looks at the byte before it
#if defined(__SSE2__)
    constexpr std::size_t kStep = sizeof(__m128i);
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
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
#else
    constexpr std::uint64_t kOnes = 0x0101'0101'0101'0101ULL;
    constexpr std::uint64_t kLanes16 = 0x00FF'00FF'00FF'00FFULL;
    constexpr std::size_t kStep = sizeof(std::uint64_t);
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
std::size_t ScanLine(const char* data, std::size_t from, std::size_t end, bool& hasEquals) {
    std::size_t i = from;
    hasEquals = false;
#if defined(__SSE2__)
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
            return i + first;
        }
        hasEquals = hasEquals || equalSigns != 0;
    }
#endif
    for (; i < end && data[i] != '\r' && data[i] != '\n'; ++i) {
        hasEquals = hasEquals || data[i] == '=';
    }
    return i;
}

}  // namespace

bool Halvet::Read() {
    halvet::detail::FileBytes bytes;
    if (!halvet::detail::ReadWholeFile(Path_, bytes) || bytes.Size() == 0) {
        return false;
    }

    // Windows tools start UTF-8 files with a byte-order mark; it is no part of the first line, or a
    // header there would go unseen.
    const std::size_t end = bytes.Size();
    const char* const data = bytes.Data();
    const bool byteOrderMark = std::string_view(data, end).starts_with(kByteOrderMark);
    std::size_t pos = byteOrderMark ? kByteOrderMark.size() : 0;

    std::vector<LineRef> lines;
    const std::size_t lineCount = CountLines(data + pos, end - pos);
    if (lineCount > kMaxCount) {
        return false;  // the cut below would stop at the same line
    }
    lines.reserve(lineCount);
    std::vector<SectionEntry> sections;
    std::vector<LineRef>
        keysOfSection;  // the current section's key lines, gathered to size exactly
    const auto closeSection = [&] {
        if (!sections.empty()) {
            SectionEntry& section = sections.back();
            section.KeyLines.assign(keysOfSection.begin(), keysOfSection.end());
            section.KeyLineCount = static_cast<std::int32_t>(keysOfSection.size());
            keysOfSection.clear();
        }
    };
    // CR LF, CR alone and LF alone each end a line; a line end at the very end starts no empty
    // line.
    while (pos < end) {
        bool hasEquals = false;
        const std::size_t lineEnd = ScanLine(data, pos, end, hasEquals);
        if (lineEnd - pos > halvet::detail::LineStore::kMaxLineSize || lines.size() == kMaxCount) {
            return false;
        }
        // The grammar's tests, the header test first, on what the scan found.
        const std::string_view line(data + pos, lineEnd - pos);
        LineKind kind = LineKind::Other;
        if (IsSectionLine(line)) {
            kind = LineKind::Section;
        } else if (hasEquals && line.front() != ';') {
            kind = LineKind::Key;
        }
        const LineRef ref = LineRef::InFile(pos, static_cast<std::uint32_t>(lineEnd - pos), kind);
        lines.push_back(ref);

        if (kind == LineKind::Section) {
            closeSection();
            sections.push_back(SectionEntry{ref, {}, 0});
        } else if (kind == LineKind::Key && !sections.empty()) {
            keysOfSection.push_back(ref);  // key lines above the first header belong to no section
        }

        if (lineEnd == end) {
            break;
        }
        pos = lineEnd + 1;
        if (data[lineEnd] == '\r' && pos < end && data[pos] == '\n') {
            ++pos;
        }
    }
    closeSection();

    store_.AdoptFile(std::move(bytes));
    Lines = std::move(lines);
    Sections = std::move(sections);
    SectCount_ = static_cast<std::int32_t>(Sections.size());
    hadByteOrderMark_ = byteOrderMark;
    compactEditsAt_ = kFirstEditCompaction;
    return true;
}
