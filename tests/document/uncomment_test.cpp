// Uncomment: a key that its section lacks takes the place of the last line that holds it
// commented out with the new value, else of the last that holds it commented out, in that line's
// spacing; the rest of the file stays as it was.

#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "document_fixture.hpp"

namespace halvet::test {
namespace {

struct UncommentCase {
    const char* label;
    std::string file;
    std::function<void(Halvet&)> edit;
    std::string saved;
};

void PrintTo(const UncommentCase& c, std::ostream* os) { *os << c.label; }

class Uncommenting : public DocumentTest, public ::testing::WithParamInterface<UncommentCase> {};
class UncommentingCommon : public Uncommenting {};

TEST_P(Uncommenting, SavesTheKeyInThePlaceOfItsCommentedOutLine) {
    Load(GetParam().file);
    doc_.KeepLayout(true);
    doc_.Uncomment(true);
    GetParam().edit(doc_);
    ASSERT_TRUE(doc_.Save());
    EXPECT_EQ(Saved(), GetParam().saved);
    // What was saved reads back with the key in its section.
    Halvet again;
    ASSERT_TRUE(again.ReadBytes(GetParam().saved));
    EXPECT_EQ(again.KeyCount(-1, "s"), doc_.KeyCount(-1, "s"));
}

void SetStorage(Halvet& d) { d.SetValue("s", "Storage", "persistent"); }

INSTANTIATE_TEST_SUITE_P(
    Files, Uncommenting,
    ::testing::Values(
        UncommentCase{"the commented line becomes the key line",
                      "[s]\n;Compress=yes\n;Storage=auto\n;Seal=yes\n", SetStorage,
                      "[s]\n;Compress=yes\nStorage=persistent\n;Seal=yes\n"},
        UncommentCase{"the last of two", "[s]\n;Storage=auto\nx=1\n;Storage=volatile\n\n[t]\n",
                      SetStorage, "[s]\n;Storage=auto\nx=1\nStorage=persistent\n\n[t]\n"},
        UncommentCase{"the one of the value before the last",
                      "[s]\n;Storage=persistent\n;Storage=auto\n;Storage=volatile\n", SetStorage,
                      "[s]\nStorage=persistent\n;Storage=auto\n;Storage=volatile\n"},
        // In the exact grammar the blanks after "=" are the old value's.
        UncommentCase{"the line's end kept", "[s]\n;  Storage=  auto # the default\r\n", SetStorage,
                      "[s]\nStorage=persistent\r\n"},
        // The grammar reads "#Storage" as a key name, and "Storage " with its blank.
        UncommentCase{"a hash line, which the grammar reads as a key",
                      "[s]\n#Storage=auto\n#Compress=yes\n", SetStorage,
                      "[s]\nStorage=persistent\n#Compress=yes\n"},
        UncommentCase{"blanks around the name", "[s]\nx=1\n# Storage = auto\n; Storage\t= none\n",
                      SetStorage, "[s]\nx=1\n# Storage = auto\nStorage=persistent\n"},
        UncommentCase{"a key the section has is replaced, its comment stays",
                      "[s]\n;Storage=auto\nStorage=none\n", SetStorage,
                      "[s]\n;Storage=auto\nStorage=persistent\n"},
        UncommentCase{"a commented line of another section is not the section's",
                      "[t]\n;Storage=auto\n[s]\nx=1\n", SetStorage,
                      "[t]\n;Storage=auto\n[s]\nx=1\nStorage=persistent\n"},
        UncommentCase{"a comment that names the key in a sentence is no key line",
                      "[s]\n; set Storage=auto to keep logs\nx=1\n", SetStorage,
                      "[s]\n; set Storage=auto to keep logs\nx=1\nStorage=persistent\n"},
        UncommentCase{"a commented header is no key line", "[s]\n;[Storage=x]\n", SetStorage,
                      "[s]\nStorage=persistent\n;[Storage=x]\n"},
        UncommentCase{"the last line without a line end keeps none", "[s]\nx=1\n;Storage=auto",
                      SetStorage, "[s]\nx=1\nStorage=persistent"},
        UncommentCase{"set twice: the second replaces the first in its place",
                      "[s]\n;Storage=auto\n; about x\nx=1\n",
                      [](Halvet& d) {
                          SetStorage(d);
                          d.SetValue("s", "Storage", "volatile");
                      },
                      "[s]\nStorage=volatile\n; about x\nx=1\n"},
        UncommentCase{"two keys of one section, each in its place", "[s]\n;a=1\nx=1\n;b=2\n",
                      [](Halvet& d) {
                          d.SetValue("s", "b", "3");
                          d.SetValue("s", "a", "4");
                          d.SetValue("s", "c", "5");
                      },
                      "[s]\na=4\nx=1\nb=3\nc=5\n"},
        UncommentCase{"then deleted", "[s]\n;a=1\nx=1\n",
                      [](Halvet& d) {
                          d.SetValue("s", "a", "2");
                          d.Delete("s", "a");
                      },
                      "[s]\nx=1\n"}),
    LabelAsName());

// The common grammar reads "#" comments and trims names, so more lines hold a key commented out;
// one that would join a neighbour's value is left, and the key goes where new keys go.
TEST_P(UncommentingCommon, SavesTheKeyInThePlaceOfItsCommentedOutLine) {
    doc_.LineGrammar(Halvet::Grammar::Common);
    Load(GetParam().file);
    doc_.Uncomment(true);
    GetParam().edit(doc_);
    ASSERT_TRUE(doc_.Save());
    EXPECT_EQ(Saved(), GetParam().saved);
}

INSTANTIATE_TEST_SUITE_P(
    Files, UncommentingCommon,
    ::testing::Values(
        UncommentCase{"indentation and blanks kept", "[s]\n  #  Storage = auto\n", SetStorage,
                      "[s]\n  Storage = persistent\n"},
        UncommentCase{"an empty value leaves no blank at the end", "[s]\n# Storage = auto\n",
                      [](Halvet& d) { d.SetValue("s", "Storage", ""); }, "[s]\nStorage =\n"},
        UncommentCase{"names compared ignoring case on request", "[s]\n#storage=auto\n",
                      [](Halvet& d) {
                          d.IgnoreCase(true);
                          SetStorage(d);
                      },
                      "[s]\nstorage=persistent\n"},
        UncommentCase{"the section above the first header", "a=1\n#Storage=auto\n[t]\nx=1\n",
                      [](Halvet& d) { d.SetValue("", "Storage", "persistent"); },
                      "a=1\nStorage=persistent\n[t]\nx=1\n"},
        UncommentCase{"not where it would continue the value above",
                      "[s]\npath=a\n  #Storage=auto\n", SetStorage,
                      "[s]\npath=a\nStorage=persistent\n  #Storage=auto\n"},
        UncommentCase{"not where the line below would continue it", "[s]\n#Storage=auto\n  more\n",
                      SetStorage, "[s]\n#Storage=auto\n  more\nStorage=persistent\n"},
        UncommentCase{"the one of the value, blanks aside",
                      "[s]\n; Storage = persistent\n# Storage = auto\n", SetStorage,
                      "[s]\nStorage = persistent\n# Storage = auto\n"},
        UncommentCase{"the last namesake section is the one", "[s]\n#Storage=a\n[s]\n#Storage=b\n",
                      SetStorage, "[s]\n#Storage=a\n[s]\nStorage=persistent\n"}),
    LabelAsName());

// The key's number follows its place in the file.
TEST_F(DocumentTest, AnUncommentedKeyIsNumberedByItsPlace) {
    Load("[s]\n;a=1\nx=1\n");
    doc_.KeepLayout(true);
    doc_.Uncomment(true);
    ASSERT_TRUE(doc_.SetValue("s", "a", "2"));
    EXPECT_EQ(doc_.GetKey(0, 0), "a");
    EXPECT_EQ(doc_.GetKey(0, 1), "x");
    EXPECT_EQ(doc_.GetValue("s", "a"), "2");
}

// In the exact grammar what follows the mark must be a key line: after ";" a line that begins with
// ";" again is a comment, whatever key it seems to name.
TEST_F(DocumentTest, ACommentedOutCommentIsNoKeyLineOfTheExactGrammar) {
    Load("[s]\n;;a=1\nx=1\n");
    doc_.KeepLayout(true);
    doc_.Uncomment(true);
    ASSERT_TRUE(doc_.SetValue("s", ";a", "2"));
    EXPECT_EQ(doc_.SaveBytes(), "[s]\n;;a=1\nx=1\n;a=2\n");
}

// Where no line could take the key, nothing is rebuilt first; these are the places a look at the
// lines as read alone would miss: in the exact grammar a key line of an edit's that reads as
// commented out (also once the object has moved), and the lines under a deleted section's header,
// which come under the header above them.
TEST_F(DocumentTest, UncommentFindsTheLinesThatOnlyARebuildBringsUnderTheSection) {
    Load("[s]\nx=1\n");
    doc_.KeepLayout(true);
    doc_.Uncomment(true);
    ASSERT_TRUE(doc_.SetValue("s", "#a", "1"));
    Halvet moved(std::move(doc_));
    ASSERT_TRUE(moved.SetValue("s", "a", "2"));
    EXPECT_EQ(moved.SaveBytes(), "[s]\nx=1\na=2\n");

    doc_.Path(path_);
    doc_.LineGrammar(Halvet::Grammar::Common);
    Load("[s]\nx=1\n[t]\n#a=1\n[u]\n#b=1\n");
    doc_.Uncomment(true);
    ASSERT_TRUE(doc_.Delete("t"));
    ASSERT_TRUE(doc_.SetValue("s", "a", "2"));
    ASSERT_TRUE(doc_.SetValue("s", "b", "2"));
    EXPECT_EQ(doc_.SaveBytes(), "[s]\nx=1\na=2\nb=2\n[u]\n#b=1\n");
}

// Off, and without a kept layout, a new key goes after the last key line as always.
TEST_F(DocumentTest, UncommentTakesEffectOnlyWithAKeptLayout) {
    for (const bool keep : {false, true}) {
        Load("[s]\n;a=1\nx=1\n");
        doc_.KeepLayout(keep);
        doc_.Uncomment(!keep);
        ASSERT_TRUE(doc_.SetValue("s", "a", "2"));
        EXPECT_EQ(doc_.SaveBytes(), keep ? "[s]\n;a=1\nx=1\na=2\n" : "[s]\nx=1\na=2\n;a=1\n");
    }
    EXPECT_FALSE(Halvet().Uncomment());
    doc_.Uncomment(true);
    doc_.Release();
    EXPECT_FALSE(doc_.Uncomment());
}

}  // namespace
}  // namespace halvet::test
