// A large file is cut in parts on many threads: with parts forced down to a few bytes, the model,
// the saved bytes and the line end of new lines are those of the cut in one pass, whatever the
// grammar, the layout and the places of the cuts.

#include "split_cut.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "document_fixture.hpp"
#include "parts.hpp"
#include "random_pieces.hpp"

namespace halvet::test {
namespace {

using halvet::detail::CutSplit;
using halvet::detail::CutSplitting;

// Cuts in exactly parts parts of at least minBytes while it lives; in one pass after.
class SplitInto {
public:
    SplitInto(std::size_t parts, std::size_t minBytes) : saved_(CutSplitting()) {
        CutSplitting() = CutSplit{minBytes, parts};
    }
    SplitInto(const SplitInto&) = delete;
    SplitInto& operator=(const SplitInto&) = delete;
    ~SplitInto() { CutSplitting() = saved_; }

private:
    CutSplit saved_;
};

// Every answer of the model by number and by name, what a save writes, and what it writes once a
// key and a section are added, whose lines end as the file's lines mostly do.
std::vector<std::string> Observe(Halvet& doc) {
    std::vector<std::string> seen{std::to_string(doc.SectCount()), std::to_string(doc.KeyCount())};
    for (std::int32_t i = 0; i < doc.SectCount(); ++i) {
        const std::string name = doc.GetSect(i);
        seen.push_back("[" + name + "] " + std::to_string(doc.KeyCount(i)));
        for (std::int32_t k = 0; k < doc.KeyCount(i); ++k) {
            const std::string key = doc.GetKey(i, k);
            seen.push_back(key + "=" + doc.GetValue(i, k) + " / " + doc.GetValue(name, key, "-"));
        }
    }
    seen.push_back(doc.SaveBytes());
    const std::string last = doc.SectCount() > 0 ? doc.GetSect(doc.SectCount() - 1) : "s";
    doc.SetValue(last, "added", "1");
    doc.SetValue("new section", "k", "v");
    seen.push_back(doc.SaveBytes());
    return seen;
}

struct Setting {
    Halvet::Grammar grammar;
    bool keepLayout;
};
// The dialects of each way a value continues: by indentation, after a backslash (with comment
// lines skipped inside, and without), and not at all.
constexpr std::array<Setting, 7> kSettings{{{Halvet::Grammar::Exact, false},
                                            {Halvet::Grammar::Exact, true},
                                            {Halvet::Grammar::Common, false},
                                            {Halvet::Grammar::Python, false},
                                            {Halvet::Grammar::Systemd, false},
                                            {Halvet::Grammar::Git, false},
                                            {Halvet::Grammar::Php, false}}};

// What a ReadBytes of the bytes shows, or "refused" and why, as the cut splits now.
std::vector<std::string> ObserveRead(std::string_view bytes, Setting setting) {
    Halvet doc;
    doc.Path("unsaved.ini");  // for SetValue; nothing is saved there
    doc.LineGrammar(setting.grammar);
    doc.KeepLayout(setting.keepLayout);
    if (!doc.ReadBytes(bytes)) {
        return {"refused", std::to_string(static_cast<int>(doc.LastError().reason))};
    }
    return Observe(doc);
}

// The bytes in every split from 2 parts to one a byte (at most maxParts) against the cut in one
// pass, in each grammar and layout.
void ExpectSplitsCutAsOnePass(std::string_view bytes, std::size_t maxParts = 24) {
    for (const Setting setting : kSettings) {
        const std::vector<std::string> whole = ObserveRead(bytes, setting);
        for (std::size_t parts = 2; parts <= std::min(maxParts, bytes.size()); ++parts) {
            const SplitInto split(parts, 1);
            EXPECT_EQ(ObserveRead(bytes, setting), whole)
                << "in " << parts << " parts, grammar " << static_cast<int>(setting.grammar)
                << ", layout kept " << setting.keepLayout << ": " << testing::PrintToString(bytes);
        }
    }
}

struct Case {
    std::string label;
    std::string bytes;
};

// The case's name in test listings, rather than the bytes of the object.
void PrintTo(const Case& tested, std::ostream* out) { *out << tested.label; }

class SplitCut : public testing::TestWithParam<Case> {};

TEST_P(SplitCut, CutsAsOnePassInEverySplit) { ExpectSplitsCutAsOnePass(GetParam().bytes); }

INSTANTIATE_TEST_SUITE_P(
    Tricky, SplitCut,
    testing::Values(
        Case{"CrLfAtEveryCut", "[a]\r\nx=1\r\ny=2\r\n\r\n[b]\r\nz=3\r\n"},
        Case{"LoneCrs", "[a]\rx=1\r\ry=2\r[b]\rz=3"},
        Case{"MixedEnds", "[a]\r\n\rx=1\n\r\ny=2\r\r\n\n[b]\nz=3\r"},
        Case{"ByteOrderMark", "\xEF\xBB\xBF[a]\nx=1\n[b]\ny=2\n"},
        Case{"ByteOrderMarkAlone", "\xEF\xBB\xBF"},
        Case{"ContinuedValues",
             "[a]\nk = one\n  two\n\tthree\n    four\nj=1\n  [not a header]\n  x=2\n[b]\n"},
        Case{"ContinuedValuesCrLf", "[a]\r\nk=1\r\n  2\r\n  3\r\n\r\n  4\r\nm=5\r\n   6"},
        Case{"IndentedKeyLines", "  [a]\n  k=1\n    more\n  j=2\n   deeper\n  ; c\n    v\n"},
        Case{"AllIndented", "  a=1\n   b\n    c\n     d\n      e\n       f=2\n"},
        Case{"HeadersBackToBack", "[a]\n[b]\n[c]\n[d]\n[e]\nk=v\n[f]\n"},
        Case{"KeysBeforeFirstHeader", "x=1\ny=2\n; c\nz=3\n[a]\nk=v\n[b]\nj=w\n"},
        Case{"KeysAndNoHeader", "x=1\ny=2\n  y2\nz=3\nw=4\n"},
        Case{"LastLineWithoutEnd", "[a]\nx=1\n[b]\ny=endless"},
        Case{"LastLineContinuedWithoutEnd", "[a]\nx=1\n  two"},
        Case{"EmptyLines", "\n\n[a]\n\n\nx=1\n\n\n[b]\n\n"},
        Case{"OnlyLineEnds", "\r\n\n\r\r\n\n\n\r\r\r\n"},
        Case{"CommentsAndEquals", ";x=1\n#y=2\n[a]\n;k=v\n=\n==\n=v\nk=\n"},
        Case{"NulAndUtf8", "[\xC3\xA9]\nk=" + std::string(1, '\0') + "v\n\xFF=1\n"}),
    LabelAsName{});

// More key lines than one step of the key index, so that the index's entries fall in many parts.
TEST(SplitCutIndex, FindsKeysPastManyIndexSteps) {
    std::string bytes = "k0=v\n";
    for (int section = 0; section < 5; ++section) {
        bytes += "[s" + std::to_string(section) + "]\n";
        for (int key = 0; key < 45; ++key) {
            bytes += "key" + std::to_string(key) + (key % 7 == 0 ? "=v\n  w\n" : "=v\n");
        }
    }
    ExpectSplitsCutAsOnePass(bytes, 16);
}

// Lines too long for the model: the cut in parts refuses them as the cut in one pass does, and
// keeps the model read before.
TEST(SplitCutLimits, RefusesWhatOnePassRefuses) {
    const std::size_t limit = halvet::detail::LineStore::kMaxLineSize;
    const std::string longLine(limit + 1, 'a');
    const std::string longest(limit, 'b');
    // Each line fits, but the key line with the lines that continue its value does not.
    const std::string joined =
        "[s]\nk=" + std::string(limit / 2, 'c') + "\n  " + std::string(limit / 2, 'd') + "\nj=1\n";
    for (const std::string& bytes :
         {"[a]\nx=1\n" + longLine + "\n[b]\n", "[a]\n" + longest + "\nx=1\n", joined}) {
        for (const Setting setting : kSettings) {
            const std::vector<std::string> whole = ObserveRead(bytes, setting);
            for (const std::size_t parts : {2, 3, 8}) {
                const SplitInto split(parts, 1);
                Halvet doc;
                doc.Path("unsaved.ini");
                doc.LineGrammar(setting.grammar);
                doc.KeepLayout(setting.keepLayout);
                ASSERT_TRUE(doc.ReadBytes("[kept]\nk=v\n"));
                if (doc.ReadBytes(bytes)) {
                    EXPECT_EQ(Observe(doc), whole) << parts << " parts";
                } else {
                    EXPECT_EQ(whole.front(), "refused") << parts << " parts";
                    EXPECT_EQ(doc.LastError().reason, Halvet::Reason::TooLarge);
                    EXPECT_EQ(doc.GetValue("kept", "k"), "v");
                }
            }
        }
    }
}

// Read cuts the file's bytes where they were read, ReadBytes copies them part by part as it cuts:
// both as in one pass.
TEST_F(DocumentTest, ReadCutInPartsAsOnePass) {
    const std::string bytes = "\xEF\xBB\xBFx=0\r\n[a]\r\nk=1\r\n  2\r\n\r[b]\nj=3\nlast=4";
    for (const Setting setting : kSettings) {
        const std::vector<std::string> whole = ObserveRead(bytes, setting);
        for (std::size_t parts = 2; parts < bytes.size(); ++parts) {
            const SplitInto split(parts, 1);
            WriteBytes(path_, bytes);
            Halvet doc;
            doc.Path(path_);
            doc.LineGrammar(setting.grammar);
            doc.KeepLayout(setting.keepLayout);
            ASSERT_TRUE(doc.Read());
            EXPECT_EQ(Observe(doc), whole) << parts << " parts";
        }
    }
}

// Seeded random files of the pieces that matter at a cut.
std::string RandomFile(std::mt19937& random) {
    static const std::vector<std::string> pieces{
        "[a]", "[b]", "[",  "]",  "k=v",  "x = 1", "=",    "  ", "\t",           "more", ";c",
        "#c",  "\r",  "\n", "\n", "\r\n", "\r\n",  " [b]", "e=", "\xEF\xBB\xBF", "\\",   "k: v"};
    return RandomPieces(random, pieces, 60);
}

TEST(SplitCutRandom, CutsAsOnePass) {
    std::mt19937 random(20261221);  // NOLINT(cert-msc32-c,cert-msc51-cpp): reproducible
    std::uniform_int_distribution<std::size_t> partsOf(2, 12);
    std::uniform_int_distribution<std::size_t> minBytesOf(1, 16);
    for (int run = 0; run < 400; ++run) {
        const std::string bytes = RandomFile(random);
        const std::size_t parts = partsOf(random);
        const std::size_t minBytes = minBytesOf(random);
        for (const Setting setting : kSettings) {
            const std::vector<std::string> whole = ObserveRead(bytes, setting);
            const SplitInto split(parts, minBytes);
            ASSERT_EQ(ObserveRead(bytes, setting), whole)
                << parts << " parts of " << minBytes << ": " << testing::PrintToString(bytes);
        }
    }
}

// Every part begins at a line start, after a whole CR LF, and in the common grammar at a line
// that continues no value.
TEST(PartStarts, BeginAtLineStartsThatContinueNothing) {
    struct Split {
        std::string bytes;
        std::size_t parts;
        bool common;
        std::vector<std::size_t> starts;
    };
    const std::vector<Split> splits{
        {"ab\r\ncd", 2, false, {4}},          // the cut falls between CR and LF
        {"abc\r\nd", 2, false, {5}},          // on the CR of a CR LF
        {"a\rb\rc\rd", 2, false, {4}},        // after a CR alone
        {"a\r\nb", 3, false, {3, 3}},         // an empty part
        {"abcdef\n  d\ne\n", 2, true, {11}},  // past the line that begins with a blank
        {"abcdef\n  d\ne\n", 2, false, {7}},  // the exact grammar continues nothing
        {"abcdef", 3, false, {6, 6}}};        // no line end: all in the first part
    for (const Split& split : splits) {
        EXPECT_EQ(halvet::detail::PartStarts(
                      split.bytes.data(), 0, split.bytes.size(), split.parts,
                      split.common ? Halvet::Grammar::Common : Halvet::Grammar::Exact),
                  split.starts)
            << testing::PrintToString(split.bytes);
    }
}

// A file large enough that its read, its cut and its save's line ends each run in parts: 1.2
// million lines, 22 MiB, with the three kinds of line end.
std::string SplittableFile() {
    std::string bytes;
    bytes.reserve(std::size_t{23} << 20U);
    constexpr int kLines = 1'200'000;
    for (int i = 0; i < kLines; ++i) {
        if (i % 1000 == 0) {
            bytes += "[s" + std::to_string(i / 1000) + "]\n";
        } else {
            bytes += "key" + std::to_string(i) + "=value" + (i % 7 == 0 ? "\r\n" : "\n");
        }
    }
    bytes += "last=\r";
    return bytes;
}

// Threads(1) starts no thread in a read, an edit and a save; any count gives the same model and
// the same saved bytes.
TEST_F(DocumentTest, ThreadsOneStartsNoneAndEveryCountSavesTheSame) {
    const std::string bytes = SplittableFile();
    ASSERT_GE(bytes.size(), std::size_t{16} << 20U) << "too small to read in parts";
    std::vector<std::string> first;
    std::string firstSaved;
    for (const int threads : {1, 2, 0}) {
        WriteBytes(path_, bytes);
        Halvet doc;
        doc.Path(path_);
        doc.Threads(threads);
        const std::size_t before = halvet::detail::PartThreadsStarted().load();
        ASSERT_TRUE(doc.Read()) << threads;
        ASSERT_TRUE(doc.SetValue("s7", "added", "1"));
        ASSERT_TRUE(doc.SetValue("s900", "key900001", "changed"));
        const std::string saved = doc.SaveBytes();
        ASSERT_TRUE(doc.Save());
        ASSERT_TRUE(doc.ReadBytes(bytes));
        const std::size_t started = halvet::detail::PartThreadsStarted().load() - before;
        if (threads == 1) {
            EXPECT_EQ(started, 0U);
        } else if (threads == 2 || halvet::detail::UsableProcessors() > 1) {
            // Parts for the cut, the settling of each save and the cut of ReadBytes (and for the
            // read, where the system reads at offsets).
            EXPECT_GE(started, 4U) << threads;
        }
        const std::vector<std::string> observed = Observe(doc);
        EXPECT_EQ(ReadBytes(path_), saved) << threads;
        if (threads == 1) {
            first = observed;
            firstSaved = saved;
        } else {
            EXPECT_TRUE(observed == first) << threads << " threads: another model";
            EXPECT_TRUE(saved == firstSaved) << threads << " threads: other bytes saved";
        }
    }
}

// Threads() reads as written, no count below 0; Release and a move's source go back to 0, a copy
// keeps it.
TEST(Threads, KeepsItsCountAsAnotherSetting) {
    Halvet doc;
    EXPECT_EQ(doc.Threads(), 0);
    doc.Threads(3);
    EXPECT_EQ(doc.Threads(), 3);
    const Halvet copy(doc);
    EXPECT_EQ(copy.Threads(), 3);
    Halvet moved(std::move(doc));
    EXPECT_EQ(moved.Threads(), 3);
    // Left as a new object.
    // NOLINTNEXTLINE(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
    EXPECT_EQ(doc.Threads(), 0);
    moved.Threads(-2);
    EXPECT_EQ(moved.Threads(), 0);
    moved.Threads(1);
    moved.Release();
    EXPECT_EQ(moved.Threads(), 0);
}

}  // namespace
}  // namespace halvet::test
