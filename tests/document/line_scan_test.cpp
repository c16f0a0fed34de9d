// The line scans in both forms, the vector one and the portable one, against a plain byte loop on
// inputs whose line ends fall at every offset of a word.

#include "line_scan.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

std::size_t CountLinesByBytes(const std::string& text) {
    std::size_t lines = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        lines += static_cast<std::size_t>(text[i] == '\r' ||
                                          (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')));
    }
    const bool openLast = !text.empty() && text.back() != '\r' && text.back() != '\n';
    return lines + (openLast ? 1 : 0);
}

std::string RandomText(std::mt19937& random, std::size_t size) {
    constexpr std::string_view kAlphabet = "ab=\r\n\r\n;[]";
    std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
    std::string text(size, 'x');
    for (char& c : text) {
        c = kAlphabet[pick(random)];
    }
    return text;
}

class LineScan : public testing::TestWithParam<bool> {};

TEST_P(LineScan, CountsLikeAByteLoop) {
    const bool useVector = GetParam();
    std::mt19937 random(7);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same inputs every run
    for (std::size_t size = 0; size < 80; ++size) {
        for (int round = 0; round < 20; ++round) {
            const std::string text = RandomText(random, size);
            ASSERT_EQ(halvet::detail::CountLines(text.data(), text.size(), useVector),
                      CountLinesByBytes(text))
                << testing::PrintToString(text);
        }
    }
    // Over 255 steps of one word, so that the per-lane sums are flushed on the way.
    const std::string manyLines(5000, '\n');
    EXPECT_EQ(halvet::detail::CountLines(manyLines.data(), manyLines.size(), useVector), 5000U);
    const std::string crlf = [] {
        std::string text;
        for (int i = 0; i < 3000; ++i) {
            text += "k=v\r\n";
        }
        return text;
    }();
    EXPECT_EQ(halvet::detail::CountLines(crlf.data(), crlf.size(), useVector), 3000U);
}

TEST_P(LineScan, FindsTheLineEndAndAnEqualsSignBeforeIt) {
    const bool useVector = GetParam();
    for (std::size_t at = 0; at < 40; ++at) {
        for (const char end : {'\r', '\n'}) {
            std::string text(48, 'a');
            text[at] = end;
            for (std::size_t equals = 0; equals < 48; equals += 5) {
                std::string withEquals = text;
                if (equals != at) {
                    withEquals[equals] = '=';
                }
                bool hasEquals = false;
                const std::size_t found = halvet::detail::ScanLine(
                    withEquals.data(), 0, withEquals.size(), hasEquals, useVector);
                ASSERT_EQ(found, at);
                EXPECT_EQ(hasEquals, equals < at) << "end at " << at << ", = at " << equals;
            }
        }
    }
    const std::string noEnd(37, '=');
    bool hasEquals = false;
    EXPECT_EQ(halvet::detail::ScanLine(noEnd.data(), 3, noEnd.size(), hasEquals, useVector), 37U);
    EXPECT_TRUE(hasEquals);
}

INSTANTIATE_TEST_SUITE_P(BothForms, LineScan, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Vector" : "Portable";
                         });

}  // namespace
