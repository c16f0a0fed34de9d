// The model's counts at their limit, which this test's build of the library lowers to
// HALVET_TEST_MAX_COUNT: the key lines of all sections together never pass it, however they are
// read or added, and an edit that would pass it is refused with TooLarge, leaving the model as it
// was.

#include <gtest/gtest.h>

#include <halvet/halvet.hpp>
#include <string>

#include "model_counts.hpp"
#include "split_cut.hpp"

namespace halvet::test {
namespace {

using halvet::detail::kMaxCount;
static_assert(kMaxCount == HALVET_TEST_MAX_COUNT);

// Cuts in four parts while it lives, as a large file is cut; in one pass after.
class CutInParts {
public:
    explicit CutInParts(bool on) : saved_(detail::CutSplitting()) {
        if (on) {
            detail::CutSplitting() = detail::CutSplit{1, 4};
        }
    }
    CutInParts(const CutInParts&) = delete;
    CutInParts& operator=(const CutInParts&) = delete;
    ~CutInParts() { detail::CutSplitting() = saved_; }

private:
    detail::CutSplit saved_;
};

// Two sections, [a] and [b], of count key lines each, and a commented-out key in [b].
std::string TwoSections(int count) {
    std::string text;
    for (const char* section : {"a", "b"}) {
        text.append("[").append(section).append("]\n");
        for (int k = 0; k < count; ++k) {
            text.append("k").append(std::to_string(k)).append("=v\n");
        }
    }
    return text + ";x=1\n";
}

struct Counting {
    Halvet::Grammar grammar;
    bool parts;
};

std::string NameOf(const Counting& c) {
    return std::string(c.grammar == Halvet::Grammar::Exact ? "Exact" : "Common") +
           (c.parts ? "InParts" : "Whole");
}

void PrintTo(const Counting& c, std::ostream* os) { *os << NameOf(c); }

class AtTheLimit : public ::testing::TestWithParam<Counting> {
protected:
    void SetUp() override {
        doc_.Path("unused.ini");
        doc_.LineGrammar(GetParam().grammar);
        doc_.KeepLayout(true);
    }
    bool Load(const std::string& text) {
        const CutInParts parts(GetParam().parts);
        return doc_.ReadBytes(text);
    }
    // Every edit that would add a key line fails with TooLarge and changes nothing.
    void ExpectNoKeyAdded() {
        const std::string before = doc_.SaveBytes();
        const auto refused = [&](const char* what) {
            EXPECT_EQ(doc_.LastError().reason, Halvet::Reason::TooLarge) << what;
            EXPECT_EQ(doc_.KeyCount(), kMaxCount) << what;
            EXPECT_EQ(doc_.SaveBytes(), before) << what;
        };
        EXPECT_FALSE(doc_.SetValue("a", "new", "v"));
        refused("a key of [a]");
        EXPECT_FALSE(doc_.SetValue("b", "new", "v"));
        refused("a key of [b]");
        EXPECT_FALSE(doc_.SetValue("new", "new", "v"));
        refused("a new section");
        doc_.Uncomment(true);
        EXPECT_FALSE(doc_.SetValue("b", "x", "2"));
        doc_.Uncomment(false);
        refused("a commented-out key");
        EXPECT_TRUE(doc_.SetValue("a", "k0", "changed")) << "a key that is there";
    }

    Halvet doc_;
};

// A read takes no more lines than the limit, so neither more key lines.
TEST_P(AtTheLimit, ReadTakesNoMoreLines) {
    std::string text = "[s]\n";
    for (int k = 1; k < kMaxCount; ++k) {
        text.append("k").append(std::to_string(k)).append("=v\n");
    }
    ASSERT_TRUE(Load(text));
    EXPECT_EQ(doc_.KeyCount(), kMaxCount - 1);
    EXPECT_FALSE(Load(text + "one=more\n"));
    EXPECT_EQ(doc_.LastError().reason, Halvet::Reason::TooLarge);
}

// The sections' key lines, read and added, reach the limit together while each section stays well
// below it.
TEST_P(AtTheLimit, EditsAddNoKeyBeyondTheTotal) {
    const int each = (kMaxCount - 3) / 2;  // with two headers and the comment, as many lines
    ASSERT_TRUE(Load(TwoSections(each)));
    ASSERT_EQ(doc_.KeyCount(), 2 * each);
    for (int added = 2 * each; added < kMaxCount; ++added) {
        ASSERT_TRUE(doc_.SetValue(added % 2 == 0 ? "a" : "c", "n" + std::to_string(added), "v"));
    }
    ASSERT_EQ(doc_.KeyCount(), kMaxCount);
    ASSERT_LT(doc_.KeyCount(0), kMaxCount / 2 + 1);
    ExpectNoKeyAdded();
    // A key deleted makes room for one, and a section deleted for as many as it held.
    ASSERT_TRUE(doc_.Delete("a", "k1"));
    EXPECT_TRUE(doc_.SetValue("b", "y", "2"));
    ExpectNoKeyAdded();
    ASSERT_TRUE(doc_.Delete("c"));
    for (int k = doc_.KeyCount(); k < kMaxCount; ++k) {
        EXPECT_TRUE(doc_.SetValue("d", "n" + std::to_string(k), "v"));
    }
    ExpectNoKeyAdded();
}

INSTANTIATE_TEST_SUITE_P(Counts, AtTheLimit,
                         ::testing::Values(Counting{Halvet::Grammar::Exact, false},
                                           Counting{Halvet::Grammar::Exact, true},
                                           Counting{Halvet::Grammar::Common, false},
                                           Counting{Halvet::Grammar::Common, true}),
                         [](const auto& info) { return NameOf(info.param); });

}  // namespace
}  // namespace halvet::test
