// Each line is read under a header "[s]" and classified by what the model then holds.

#include <gtest/gtest.h>

#include "document_fixture.hpp"

namespace halvet::test {
namespace {

// Two parameterized tests check the line grammar from both directions. The first loads one raw
// line and looks at section and key counts, then names and values, to tell a header, a key line
// and anything else apart. The second goes through SetValue and Save, compares the exact bytes,
// then reads the file into a fresh Halvet, so text that composes into another kind of line shows
// up as a changed model.
enum class Kind { Header, Key, Other };

struct LineCase {
    std::string line;
    Kind kind;
    // Stays empty for Kind::Other, where the test does not look at it.
    std::string name;   // section name or key name
    std::string value;  // for key lines
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << '"' << c.line << '"'; }

class LineGrammar : public DocumentTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineGrammar, ClassifiesAndSplits) {
    const LineCase& c = GetParam();
    Load("[s]\r\n" + c.line + "\r\n");
    switch (c.kind) {
        case Kind::Header:
            ASSERT_EQ(doc_.SectCount(), 2);
            EXPECT_EQ(doc_.GetSect(1), c.name);
            // The header line must open a section of its own and leave no key behind in "s".
            EXPECT_EQ(doc_.KeyCount(0), 0);
            break;
        case Kind::Key:
            ASSERT_EQ(doc_.SectCount(), 1);
            ASSERT_EQ(doc_.KeyCount(0), 1);
            EXPECT_EQ(doc_.GetKey("s", 0), c.name);
            EXPECT_EQ(doc_.GetValue("s", c.name, "<none>"), c.value);
            break;
        case Kind::Other:
            EXPECT_EQ(doc_.SectCount(), 1);
            EXPECT_EQ(doc_.KeyCount(), 0);
            break;
    }
}

// The first "=" splits a key line and no blanks are trimmed: "k = v" gives "k " and " v", "a==b"
// gives "a" and "=b". Brackets make a header only as first and last byte, so "[a=b]" is a header
// but "[a]=1" is a key. The last case passes its length, 5, because the string would otherwise end
// at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineGrammar,
    ::testing::Values(
        LineCase{"[a]", Kind::Header, "a", ""}, LineCase{"[]", Kind::Header, "", ""},
        LineCase{"[[a]]", Kind::Header, "[a]", ""}, LineCase{"[a=b]", Kind::Header, "a=b", ""},
        LineCase{"[ a ]", Kind::Header, " a ", ""},
        LineCase{"[セクション]", Kind::Header, "セクション", ""},
        LineCase{"[", Kind::Other, "", ""}, LineCase{"]", Kind::Other, "", ""},
        LineCase{"", Kind::Other, "", ""}, LineCase{" [a]", Kind::Other, "", ""},
        LineCase{"[a] ", Kind::Other, "", ""}, LineCase{"[a] ;note", Kind::Other, "", ""},
        LineCase{"［a］", Kind::Other, "", ""}, LineCase{"[a]=1", Kind::Key, "[a]", "1"},
        LineCase{";k=v", Kind::Other, "", ""}, LineCase{";[a]", Kind::Other, "", ""},
        LineCase{" ;k=v", Kind::Key, " ;k", "v"}, LineCase{"k = v", Kind::Key, "k ", " v"},
        LineCase{"=", Kind::Key, "", ""}, LineCase{"=v", Kind::Key, "", "v"},
        LineCase{"k=", Kind::Key, "k", ""}, LineCase{"a==b", Kind::Key, "a", "=b"},
        LineCase{"k=v;c", Kind::Key, "k", "v;c"}, LineCase{"k=v=w", Kind::Key, "k", "v=w"},
        LineCase{"\tキー　=値", Kind::Key, "\tキー　", "値"}, LineCase{"k＝v", Kind::Other, "", ""},
        LineCase{"abc", Kind::Other, "", ""},
        LineCase{std::string("k\0=v\xff", 5), Kind::Key, std::string("k\0", 2), "v\xff"}));

// Composed lines go through the grammar when the saved file is read again.
struct ComposeCase {
    std::string section;
    std::string key;
    std::string value;
    std::string savedLines;  // after the header line "[s]" that the first call adds
    int sectionsOnReread;
    // Empty both for a key with an empty name and for no second key in "s"; valueOnReread tells
    // them apart.
    std::string keyOnReread;
    std::string valueOnReread;  // GetValue of keyOnReread, "<none>" for a miss
};

void PrintTo(const ComposeCase& c, std::ostream* os) {
    *os << '"' << c.key << "\" \"" << c.value << '"';
}

class ComposedLines : public DocumentTest, public ::testing::WithParamInterface<ComposeCase> {};

TEST_P(ComposedLines, ReadBackByTheGrammar) {
    const ComposeCase& c = GetParam();
    // This key takes index 0 in "s", so the composed one, if it reads back as a key there, is at
    // index 1.
    ASSERT_TRUE(doc_.SetValue("s", "first", "1"));
    ASSERT_TRUE(doc_.SetValue(c.section, c.key, c.value));
    ASSERT_TRUE(doc_.Save());
    EXPECT_EQ(Saved(), "[s]\r\nfirst=1\r\n" + c.savedLines);

    Halvet reread;
    reread.Path(path_);
    ASSERT_TRUE(reread.Read());
    EXPECT_EQ(reread.SectCount(), c.sectionsOnReread);
    EXPECT_EQ(reread.GetKey("s", 1), c.keyOnReread);
    EXPECT_EQ(reread.GetValue("s", c.keyOnReread, "<none>"), c.valueOnReread);
}

// Key "[a" with value "b]" is saved as "[a=b]" and comes back as a second section, while ";k"
// comes back as no key at all. Key "a=b" with value "c" splits earlier on the way back, into "a"
// and "b=c".
INSTANTIATE_TEST_SUITE_P(
    Compose, ComposedLines,
    ::testing::Values(ComposeCase{"s", "k", "v", "k=v\r\n", 1, "k", "v"},
                      ComposeCase{"s", "k", "a=b", "k=a=b\r\n", 1, "k", "a=b"},
                      ComposeCase{"s", "a=b", "c", "a=b=c\r\n", 1, "a", "b=c"},
                      ComposeCase{"s", "", "", "=\r\n", 1, "", ""},
                      ComposeCase{"s", ";k", "v", ";k=v\r\n", 1, "", "<none>"},
                      ComposeCase{"s", "[a", "b]", "[a=b]\r\n", 2, "", "<none>"},
                      ComposeCase{"", "k", "v", "\r\n[]\r\nk=v\r\n", 2, "", "<none>"}));

}  // namespace
}  // namespace halvet::test
