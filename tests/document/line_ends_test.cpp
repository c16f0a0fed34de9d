// Line ends: every line a save keeps ends as it did; a new line, and a last line that had none,
// ends as most lines of the file read did. Both rebuilds, and Save writes what SaveBytes returns.

#include <gtest/gtest.h>

#include <functional>

#include "document_fixture.hpp"

namespace halvet::test {
namespace {

struct LineEndEdit {
    const char* label;
    std::string file;
    std::function<void(Halvet&)> edit;
    std::string rebuilt;  // saved by the class's rebuild
    std::string kept;     // saved with KeepLayout on
};

void PrintTo(const LineEndEdit& c, std::ostream* os) { *os << c.label; }

void NewKey(Halvet& d) { d.SetValue("s", "n", "1"); }
void NewSection(Halvet& d) { d.SetValue("t", "n", "1"); }

class LineEndMixes : public DocumentTest, public ::testing::WithParamInterface<LineEndEdit> {};

TEST_P(LineEndMixes, SaveKeepsEachLineEndAndGivesNewLinesTheCommonOne) {
    for (const bool keep : {false, true}) {
        Load(GetParam().file);
        doc_.KeepLayout(keep);
        GetParam().edit(doc_);
        const std::string& expected = keep ? GetParam().kept : GetParam().rebuilt;
        ASSERT_TRUE(doc_.Save()) << "KeepLayout " << keep;
        EXPECT_EQ(Saved(), expected) << "KeepLayout " << keep;
        EXPECT_EQ(doc_.SaveBytes(), expected) << "KeepLayout " << keep << ", a second save";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, LineEndMixes,
    ::testing::Values(
        LineEndEdit{"all crlf, a new key", "[s]\r\na=1\r\n;c\r\n", NewKey,
                    "[s]\r\na=1\r\nn=1\r\n;c\r\n", "[s]\r\na=1\r\nn=1\r\n;c\r\n"},
        LineEndEdit{"all lf, a new key", "[s]\na=1\n;c\n", NewKey, "[s]\na=1\nn=1\n;c\n",
                    "[s]\na=1\nn=1\n;c\n"},
        LineEndEdit{"all cr, a new section", "[s]\ra=1\r", NewSection, "[s]\ra=1\r\r[t]\rn=1\r",
                    "[s]\ra=1\r\r[t]\rn=1\r"},
        LineEndEdit{"all lf, a new section", "[s]\na=1\n", NewSection, "[s]\na=1\n\n[t]\nn=1\n",
                    "[s]\na=1\n\n[t]\nn=1\n"},
        LineEndEdit{"mostly lf, one crlf kept", "[s]\r\na=1\nb=2\n", NewKey,
                    "[s]\r\na=1\nb=2\nn=1\n", "[s]\r\na=1\nb=2\nn=1\n"},
        LineEndEdit{"a replaced line keeps its end", "[s]\na=1\r\nb=2\n;c\n",
                    [](Halvet& d) { d.SetValue("s", "a", "9"); }, "[s]\na=9\r\nb=2\n;c\n",
                    "[s]\na=9\r\nb=2\n;c\n"},
        LineEndEdit{"a tie is crlf", "[s]\na=1\r", NewKey, "[s]\na=1\rn=1\r\n",
                    "[s]\na=1\rn=1\r\n"},
        LineEndEdit{"no line end at all is crlf", "[s]", NewKey, "[s]\r\nn=1\r\n",
                    "[s]\r\nn=1\r\n"},
        LineEndEdit{"the last line without an end gets the common one", "[s]\na=1\n;c", NewKey,
                    "[s]\na=1\nn=1\n;c\n", "[s]\na=1\nn=1\n;c"},
        LineEndEdit{"no edit, no end at the end", "[s]\na=1", [](Halvet&) {}, "[s]\na=1\n",
                    "[s]\na=1"},
        LineEndEdit{"a line after the endless last line", "[s]\na=1", NewSection,
                    "[s]\na=1\n\n[t]\nn=1\n", "[s]\na=1\n\n[t]\nn=1\n"},
        // Kept, a replaced last line stays without an end, so setting the value it has changes
        // no byte; rebuilt, every line gets an end.
        LineEndEdit{"a replaced endless last line keeps no end when kept", "[s]\na=1",
                    [](Halvet& d) { d.SetValue("s", "a", "2"); }, "[s]\na=2\n", "[s]\na=2"},
        LineEndEdit{"an endless last line replaced, then a key after it", "[s]\na=1",
                    [](Halvet& d) {
                        d.SetValue("s", "a", "2");
                        d.SetValue("s", "b", "3");
                    },
                    "[s]\na=2\nb=3\n", "[s]\na=2\nb=3\n"},
        // Deleting b=2 puts the empty line right after a line ended by a lone CR: "\r" "\n" would
        // read back as one CR LF.
        LineEndEdit{"a lone cr then an empty lf line stay two lines", ";c\r[s]\nb=2\n\n[t]\n",
                    [](Halvet& d) { d.Delete("s"); }, ";c\r[t]\n\n", ";c\r\r\n[t]\n"},
        LineEndEdit{"mixed, a key into each section", "[a]\r\nx=1\r\n[b]\ny=1\n[c]\rz=1\r",
                    [](Halvet& d) {
                        d.SetValue("a", "n", "1");
                        d.SetValue("b", "n", "1");
                        d.SetValue("c", "n", "1");
                    },
                    "[a]\r\nx=1\r\nn=1\r\n\r\n[b]\ny=1\nn=1\r\n\r\n[c]\rz=1\rn=1\r\n",
                    "[a]\r\nx=1\r\nn=1\r\n[b]\ny=1\nn=1\r\n[c]\rz=1\rn=1\r\n"}));

TEST_F(DocumentTest, NewLinesEndInCrLfWhenNothingWasRead) {
    doc_.SetValue("s", "k", "v");
    EXPECT_EQ(doc_.SaveBytes(), "[s]\r\nk=v\r\n");
    Load("[s]\na=1\n");
    doc_.Release();
    doc_.Path(path_);
    doc_.SetValue("s", "k", "v");
    EXPECT_EQ(doc_.SaveBytes(), "[s]\r\nk=v\r\n") << "Release forgets the file's line end";
}

// The caller's choice serves a document that read no line end, and only that one.
TEST_F(DocumentTest, CrLfWhenNoneReadChoosesTheEndOfNewLinesWhereNoneWasRead) {
    doc_.CrLfWhenNoneRead(false);
    EXPECT_FALSE(doc_.CrLfWhenNoneRead());
    doc_.SetValue("s", "k", "v");
    EXPECT_EQ(doc_.SaveBytes(), "[s]\nk=v\n") << "nothing read";
    struct Case {
        const char* file;
        const char* saved;
    };
    for (const Case& c : {Case{"[s]", "[s]\nk=v\n"}, Case{"\xEF\xBB\xBF", "\xEF\xBB\xBF[s]\nk=v\n"},
                          Case{"[s]\r\n", "[s]\r\nk=v\r\n"}, Case{"[s]\r", "[s]\rk=v\r"}}) {
        Load(c.file);
        doc_.KeepLayout(true);
        doc_.SetValue("s", "k", "v");
        EXPECT_EQ(doc_.SaveBytes(), c.saved) << c.file;
    }
    // Written after a read of a file without line ends, it serves the lines composed next.
    doc_.CrLfWhenNoneRead(true);
    Load("[s]");
    doc_.CrLfWhenNoneRead(false);
    doc_.SetValue("s", "k", "v");
    EXPECT_EQ(doc_.SaveBytes(), "[s]\nk=v\n");
    doc_.Release();
    EXPECT_TRUE(doc_.CrLfWhenNoneRead()) << "Release";
}

TEST_F(DocumentTest, LineEndsSurviveSavesAndReadsOfTheSavedFile) {
    Load("; top\n[s]\na=1\n\n[t]\nb=2");
    doc_.SetValue("s", "a", "2");
    doc_.SetValue("u", "c", "3");
    ASSERT_TRUE(doc_.Save());
    const std::string first = Saved();
    EXPECT_EQ(first, "; top\n[s]\na=2\n\n[t]\nb=2\n\n[u]\nc=3\n");
    Halvet again;
    again.Path(path_);
    ASSERT_TRUE(again.Read());
    ASSERT_TRUE(again.Save());
    EXPECT_EQ(Saved(), first);
}

// A list of over a million lines settles its line ends in parts: a lone CR at the end of one part
// still makes the empty LF line that opens the next a CR LF line. The rebuild brings each key
// line, ended by a lone CR, right above the empty line that stood under its header; a few lines
// above the first header move where the parts meet.
TEST_F(DocumentTest, ALoneCrBeforeAnEmptyLfLineBecomesCrLfInAListOfMillionsOfLines) {
    constexpr int kSections = 400000;
    for (const int above : {0, 1, 2}) {
        SCOPED_TRACE(above);
        std::string file;
        std::string expected;
        for (int i = 0; i < above; ++i) {
            file += ";\r\n";
        }
        expected = file;
        for (int i = 0; i < kSections; ++i) {
            const std::string header = "[s" + std::to_string(i) + "]\r\n";
            file += header + "\nk=1\r";
            expected += header + "k=1\r\r\n";
        }
        Load(file);
        ASSERT_TRUE(doc_.Save());
        EXPECT_TRUE(Saved() == expected) << "the saved file differs";
        ASSERT_TRUE(doc_.Read());
        EXPECT_EQ(doc_.SectCount(), kSections);
        EXPECT_EQ(doc_.KeyCount(), kSections);
    }
}

}  // namespace
}  // namespace halvet::test
