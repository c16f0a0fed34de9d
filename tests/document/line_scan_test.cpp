// The line scans in every form the processor runs against a plain byte loop, on inputs whose line
// ends fall at every offset of a word and of a block.

#include "line_scan.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string RandomText(std::mt19937& random, std::size_t size) {
    constexpr std::string_view kAlphabet = "ab=\r\n\r\n;[]";
    std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
    std::string text(size, 'x');
    for (char& c : text) {
        c = kAlphabet[pick(random)];
    }
    return text;
}

using halvet::detail::ScanForm;

class LineScan : public testing::TestWithParam<ScanForm> {
protected:
    void SetUp() override {
        if (GetParam() > halvet::detail::BestScanForm()) {
            GTEST_SKIP() << "this processor does not run the form";
        }
    }
};

// The counts of long inputs; CutsLikeAByteLoop checks the count of every short one.
TEST_P(LineScan, CountsLongInputs) {
    const ScanForm form = GetParam();
    // Over 255 steps of one word, so that the per-lane sums are flushed on the way.
    const std::string manyLines(5000, '\n');
    EXPECT_EQ(halvet::detail::CountLines(manyLines.data(), manyLines.size(), form), 5000U);
    const std::string crlf = [] {
        std::string text;
        for (int i = 0; i < 3000; ++i) {
            text += "k=v\r\n";
        }
        return text;
    }();
    EXPECT_EQ(halvet::detail::CountLines(crlf.data(), crlf.size(), form), 3000U);
}

// Every line the cut reports, with its text, whether it holds an "=" and its line end.
struct CutLine {
    std::size_t begin;
    std::size_t end;
    bool hasEquals;
    halvet::detail::LineEnd ending;
    bool operator==(const CutLine&) const = default;
};

std::ostream& operator<<(std::ostream& out, const CutLine& line) {
    return out << "[" << line.begin << ", " << line.end << ") = " << line.hasEquals << " end "
               << static_cast<int>(line.ending);
}

std::vector<CutLine> CutByBytes(const std::string& text, std::size_t start) {
    using halvet::detail::LineEnd;
    std::vector<CutLine> lines;
    std::size_t begin = start;
    while (begin < text.size()) {
        std::size_t end = begin;
        bool hasEquals = false;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n') {
            hasEquals = hasEquals || text[end] == '=';
            ++end;
        }
        LineEnd ending = LineEnd::None;
        std::size_t next = end;
        if (end < text.size() && text[end] == '\n') {
            ending = LineEnd::Lf;
            next = end + 1;
        } else if (end < text.size()) {
            const bool pair = end + 1 < text.size() && text[end + 1] == '\n';
            ending = pair ? LineEnd::CrLf : LineEnd::Cr;
            next = end + (pair ? 2 : 1);
        }
        lines.push_back({begin, end, hasEquals, ending});
        begin = next;
    }
    return lines;
}

// Gathers the lines it is called with; a copy gathers into the same list, as the cut copies it.
struct Gatherer {
    std::vector<CutLine>* lines;
    std::size_t stopAfter;
    bool operator()(const char* /*data*/, std::size_t begin, std::size_t end, bool hasEquals,
                    halvet::detail::LineEnd ending) const {
        lines->push_back({begin, end, hasEquals, ending});
        return lines->size() < stopAfter;
    }
};

std::vector<CutLine> Cut(ScanForm form, const std::string& text, std::size_t start,
                         halvet::detail::LineEndCounts& counts, std::size_t stopAfter = SIZE_MAX) {
    std::vector<CutLine> lines;
    Gatherer gatherer{&lines, stopAfter};
    const bool whole =
        halvet::detail::CutLines(text.data(), start, text.size(), gatherer, counts, form);
    EXPECT_EQ(whole, lines.size() < stopAfter);
    return lines;
}

// The lines, and the counts of their line ends checked against them.
std::vector<CutLine> CutIn(ScanForm form, const std::string& text, std::size_t start) {
    halvet::detail::LineEndCounts counts;
    std::vector<CutLine> lines = Cut(form, text, start, counts);
    std::array<std::size_t, 4> byEnd{};
    for (const CutLine& line : lines) {
        ++byEnd.at(static_cast<std::size_t>(line.ending));
    }
    using halvet::detail::LineEnd;
    EXPECT_EQ(counts.none, byEnd[static_cast<std::size_t>(LineEnd::None)]);
    EXPECT_EQ(counts.crLf, byEnd[static_cast<std::size_t>(LineEnd::CrLf)]);
    EXPECT_EQ(counts.lf, byEnd[static_cast<std::size_t>(LineEnd::Lf)]);
    EXPECT_EQ(counts.cr, byEnd[static_cast<std::size_t>(LineEnd::Cr)]);
    return lines;
}

// Texts long enough that line ends, "=" and CR LF pairs fall on every side of a word and of a
// block of 64; the count of their lines too.
TEST_P(LineScan, CutsLikeAByteLoop) {
    const ScanForm form = GetParam();
    std::mt19937 random(11);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same inputs every run
    for (std::size_t size = 0; size < 200; ++size) {
        for (int round = 0; round < 10; ++round) {
            const std::string text = RandomText(random, size);
            const std::size_t start = size > 3 ? static_cast<std::size_t>(round) % 3 : 0;
            const std::vector<CutLine> lines = CutByBytes(text, start);
            ASSERT_EQ(CutIn(form, text, start), lines)
                << testing::PrintToString(text) << " from " << start;
            ASSERT_EQ(halvet::detail::CountLines(text.data() + start, text.size() - start, form),
                      lines.size())
                << testing::PrintToString(text) << " from " << start;
        }
    }
}

TEST_P(LineScan, CutsLongLinesAndLineEndsAtBlockEdges) {
    const ScanForm form = GetParam();
    for (std::size_t at = 0; at < 200; ++at) {
        for (const std::string_view ending : {"\r", "\n", "\r\n"}) {
            std::string text(300, 'a');
            text.replace(at, ending.size(), ending);
            for (std::size_t equals = 0; equals < text.size(); equals += 7) {
                std::string withEquals = text;
                if (withEquals[equals] == 'a') {
                    withEquals[equals] = '=';
                }
                ASSERT_EQ(CutIn(form, withEquals, 0), CutByBytes(withEquals, 0))
                    << "end at " << at << ", = at " << equals;
            }
        }
    }
    const std::string noEnd(137, '=');
    EXPECT_EQ(CutIn(form, noEnd, 3),
              (std::vector<CutLine>{{3, 137, true, halvet::detail::LineEnd::None}}));
}

TEST_P(LineScan, StopsAtTheLineThatSaysSo) {
    const std::string text = "a\nb\nc\nd";
    halvet::detail::LineEndCounts counts;
    EXPECT_EQ(Cut(GetParam(), text, 0, counts, 2).size(), 2U);
    EXPECT_EQ(Cut(GetParam(), text, 0, counts, 4).size(), 4U);  // the last line, without an end
}

// A last line without a line end that fills its block of 64 to the end, or stops one short.
TEST_P(LineScan, CutsALastLineWithoutAnEndAtTheEndOfABlock) {
    for (const std::size_t size : {63U, 64U, 65U, 127U, 128U, 129U}) {
        for (const std::size_t start : {0U, 1U, 3U}) {
            std::string text(size, 'x');
            text[size / 2] = '\n';
            text[size - 2] = '=';
            ASSERT_EQ(CutIn(GetParam(), text, start), CutByBytes(text, start))
                << size << " bytes from " << start;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryForm, LineScan,
                         testing::Values(ScanForm::Portable, ScanForm::Sse2, ScanForm::Avx2),
                         [](const testing::TestParamInfo<ScanForm>& info) {
                             switch (info.param) {
                                 case ScanForm::Sse2:
                                     return "Sse2";
                                 case ScanForm::Avx2:
                                     return "Avx2";
                                 default:
                                     return "Portable";
                             }
                         });

}  // namespace
