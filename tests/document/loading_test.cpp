// Read: how bytes are cut into lines, how the model is built from them, and that a failed Read
// changes nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "document_fixture.hpp"

namespace halvet::test {
namespace {

// The model as section names with their key lines, for models without namesake sections or keys:
// values are looked up by name, which finds the first namesake only.
struct SectionShape {
    std::string name;
    std::vector<std::string> keys;  // "name=value"
    // Compares the name and then the key lines element by element, so two shapes are equal when
    // sections and keys also stand in the same order.
    bool operator==(const SectionShape&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages: a section s
// holding m=2 prints as "[s] m=2" instead of a byte dump.
void PrintTo(const SectionShape& s, std::ostream* os) {
    *os << "[" << s.name << "]";
    for (const std::string& key : s.keys) {
        *os << " " << key;
    }
}

// Rebuilds the shape through the public queries alone, so comments, blank lines and key lines
// above the first section don't show in it; tests that care about those save the document and
// compare bytes.
std::vector<SectionShape> ShapeOf(const Halvet& doc) {
    std::vector<SectionShape> shape;
    for (std::int32_t i = 0; i < doc.SectCount(); ++i) {
        SectionShape section{doc.GetSect(i), {}};
        for (std::int32_t k = 0; k < doc.KeyCount(i); ++k) {
            const std::string key = doc.GetKey(section.name, k);
            section.keys.push_back(key + "=" + doc.GetValue(section.name, key));
        }
        shape.push_back(section);
    }
    return shape;
}

struct LineEndCase {
    const char* label;
    // A std::string, not a C string, because one case carries a NUL in the middle.
    std::string bytes;
    std::string savedAs;  // each line ends as it did; the last, which had none, as most lines
};

// Prints the label because the bytes hold control characters and invalid UTF-8 that would garble a
// failure message.
void PrintTo(const LineEndCase& c, std::ostream* os) { *os << c.label; }

class LineEnds : public DocumentTest, public ::testing::WithParamInterface<LineEndCase> {};

// Nothing is edited between load and save, and the cases hold no sections or keys, so a difference
// in the output can come only from how lines are cut and ended.
TEST_P(LineEnds, EachEndsOneLine) {
    Load(GetParam().bytes);
    ASSERT_TRUE(doc_.Save());
    EXPECT_EQ(Saved(), GetParam().savedAs);
}

// The unended last line takes the commonest end, and a tie gives CRLF: "mixed" has one end of each
// kind, and "lf cr" has one LF and one CR, yet ";b" gets "\r\n" in both. The NUL case passes the
// length 6 because construction from a plain literal would stop at the NUL after the semicolon.
INSTANTIATE_TEST_SUITE_P(
    Bytes, LineEnds,
    ::testing::Values(LineEndCase{"crlf", ";a\r\n;b\r\n", ";a\r\n;b\r\n"},
                      LineEndCase{"lf", ";a\n;b\n", ";a\n;b\n"},
                      LineEndCase{"cr", ";a\r;b\r", ";a\r;b\r"},
                      LineEndCase{"mixed", ";a\n;b\r;c\r\n;d", ";a\n;b\r;c\r\n;d\r\n"},
                      LineEndCase{"lf cr is two ends", ";a\n\r;b", ";a\n\r;b\r\n"},
                      LineEndCase{"no end at the end", ";a\r\n;b", ";a\r\n;b\r\n"},
                      LineEndCase{"two ends at the end", ";a\r\n\r\n", ";a\r\n\r\n"},
                      LineEndCase{"one line end only", "\r\n", "\r\n"},
                      LineEndCase{"lone lf", "\n", "\n"},
                      LineEndCase{"byte-order mark kept", "\xEF\xBB\xBF;a\n", "\xEF\xBB\xBF;a\n"},
                      LineEndCase{"mark only", "\xEF\xBB\xBF", "\xEF\xBB\xBF\r\n"},
                      LineEndCase{"mark later is text", ";\xEF\xBB\xBF", ";\xEF\xBB\xBF\r\n"},
                      LineEndCase{"nul and invalid utf-8", std::string(";\0\xff\xfe\r\n", 6),
                                  std::string(";\0\xff\xfe\r\n", 6)}));

TEST_F(DocumentTest, BuildsSectionsInFileOrderWithoutMerging) {
    Load("[a]\r\nx=1\r\n;c\r\n\r\ny=2\r\n[b]\r\n[a]\r\nx=3\r\n");
    ASSERT_EQ(doc_.SectCount(), 3);
    EXPECT_EQ(doc_.GetSect(2), "a");
    // Counting goes by index and so reaches the second [a], while GetValue goes by name and stops
    // at the first; x is therefore 1 here, not 3.
    EXPECT_EQ(doc_.KeyCount(0), 2);
    EXPECT_EQ(doc_.KeyCount(1), 0);
    EXPECT_EQ(doc_.KeyCount(2), 1);
    EXPECT_EQ(doc_.GetValue("a", "x"), "1");
    // The later namesake's own key line shows in the rebuilt file.
    ASSERT_TRUE(doc_.Save());
    // Saving groups a section's key lines ahead of its other lines, so y=2 moves up above ";c".
    // The blank line that [a] already ends with serves as the gap before [b]; the second [a] had
    // none before it and gains one.
    EXPECT_EQ(Saved(), "[a]\r\nx=1\r\ny=2\r\n;c\r\n\r\n[b]\r\n\r\n[a]\r\nx=3\r\n");
}

TEST_F(DocumentTest, ModelOfAssortedFiles) {
    struct Case {
        std::string bytes;
        std::vector<SectionShape> shape;
    };
    // The less obvious cases: k=1 stands before any section, so the model doesn't show it; "[t] "
    // with a trailing space is no section header, so b=2 still belongs to s; a file of comments
    // alone reads successfully into an empty model.
    const std::vector<Case> cases{
        {"k=1\r\n[s]\r\nm=2\r\n", {{"s", {"m=2"}}}},
        {"[s]\r\na=1\r\n[t] \r\nb=2\r\n", {{"s", {"a=1", "b=2"}}}},
        {";only\r\n\r\n;comments\r\n", {}},
        {"\xEF\xBB\xBF[s]\nk=v\n", {{"s", {"k=v"}}}},
        {"[s]\nk=v\n[t]\n", {{"s", {"k=v"}}, {"t", {}}}},
    };
    // The same document reads each file in turn, so a section left over from the previous case
    // would also fail the comparison.
    for (const Case& c : cases) {
        WriteBytes(path_, c.bytes);
        ASSERT_TRUE(doc_.Read()) << c.bytes;
        EXPECT_EQ(ShapeOf(doc_), c.shape) << c.bytes;
    }
}

// Both lines stay, in order: the queries see the first, the next save writes both.
TEST_F(DocumentTest, NamesakeKeyLinesAreKeptApart) {
    Load("[s]\r\nx=1\r\nx=2\r\n");
    ASSERT_EQ(doc_.KeyCount(0), 2);
    EXPECT_EQ(doc_.GetKey("s", 0), "x");
    EXPECT_EQ(doc_.GetKey("s", 1), "x");
    EXPECT_EQ(doc_.GetValue("s", "x"), "1");
    ASSERT_TRUE(doc_.SetValue("s", "x", "3"));  // the first line only
    ASSERT_TRUE(doc_.Save());
    EXPECT_EQ(Saved(), "[s]\r\nx=3\r\nx=2\r\n");
}

TEST_F(DocumentTest, SecondReadReplacesTheWholeModel) {
    Load("[a]\r\nx=1\r\ny=2\r\n[b]\r\n");
    Load("[c]\r\n");
    EXPECT_EQ(ShapeOf(doc_), (std::vector<SectionShape>{{"c", {}}}));
    EXPECT_EQ(doc_.KeyCount(), 0);
}

TEST_F(DocumentTest, ReadReplacesAModelBuiltByEdits) {
    ASSERT_TRUE(doc_.SetValue("new", "k", "v"));
    WriteBytes(path_, "[file]\r\nf=1\r\n");
    ASSERT_TRUE(doc_.Read());
    EXPECT_EQ(ShapeOf(doc_), (std::vector<SectionShape>{{"file", {"f=1"}}}));
}

TEST_F(DocumentTest, FailedReadChangesNothing) {
    Load("\xEF\xBB\xBF[a]\r\nx=1\r\n;kept\r\n");
    ASSERT_TRUE(doc_.SetValue("a", "y", "2"));
    // Taken after SetValue, so the unsaved y=2 is part of what a failed Read must preserve.
    const std::vector<SectionShape> before = ShapeOf(doc_);

    std::filesystem::create_directory(dir_.File("folder"));
    // A file of zero bytes makes Read fail, whereas one holding a single line end loads.
    WriteBytes(dir_.File("empty.ini"), "");
    for (const std::string& path :
         {dir_.File("missing.ini"), dir_.File("empty.ini"), dir_.File("folder"), std::string{}}) {
        doc_.Path(path);
        EXPECT_FALSE(doc_.Read()) << path;
        EXPECT_EQ(ShapeOf(doc_), before) << path;
    }

    // The raw lines and the byte-order mark survived too: saving writes the first file's comment.
    doc_.Path(path_);
    ASSERT_TRUE(doc_.Save());
    EXPECT_EQ(Saved(), "\xEF\xBB\xBF[a]\r\nx=1\r\ny=2\r\n;kept\r\n");
}

TEST_F(DocumentTest, ACopyIsADocumentOfItsOwn) {
    Load("\xEF\xBB\xBF;top\r\n[a]\r\nx=1\r\n");
    ASSERT_TRUE(doc_.SetValue("a", "y", "2"));
    Halvet copy = doc_;
    // Releasing the source before the copy is used would expose state shared between them. The
    // copy has taken the path along too, as its Save below writes to the same file without a call
    // to Path.
    doc_.Release();
    ASSERT_TRUE(copy.SetValue("b", "z", "3"));
    EXPECT_EQ(copy.GetValue("a", "y"), "2");
    ASSERT_TRUE(copy.Save());
    EXPECT_EQ(Saved(), "\xEF\xBB\xBF;top\r\n[a]\r\nx=1\r\ny=2\r\n\r\n[b]\r\nz=3\r\n");
    doc_ = copy;
    EXPECT_EQ(doc_.GetValue("b", "z"), "3");
}

TEST_F(DocumentTest, AMovedFromObjectIsANewOne) {
    const std::vector<std::function<Halvet(Halvet&)>> moves = {
        [](Halvet& from) { return Halvet(std::move(from)); },
        [](Halvet& from) {
            // The target of the assignment starts with a path and a section of its own, so the
            // checks below also show that moving in replaces both.
            Halvet to;
            to.Path("unused.ini");
            EXPECT_TRUE(to.SetValue("old", "k", "v"));
            to = std::move(from);
            return to;
        },
    };
    for (const auto& move : moves) {
        Load("\xEF\xBB\xBF;top\r\n[a]\r\nx=1\r\n");
        doc_.Mode(true);
        ASSERT_TRUE(doc_.SetValue("a", "y", "2"));
        // Here move is the loop variable, one of the two functions above, not std::move; doc_ is
        // passed by reference and is left moved-from.
        const Halvet moved = move(doc_);
        EXPECT_EQ(moved.GetValue("a", "y"), "2");
        EXPECT_EQ(moved.Path(), path_);
        EXPECT_TRUE(moved.Mode());

        EXPECT_EQ(doc_.Path(), "");
        EXPECT_FALSE(doc_.Mode());
        EXPECT_EQ(doc_.SectCount(), 0);
        EXPECT_EQ(doc_.GetSect(0), "");
        EXPECT_EQ(doc_.KeyCount(), 0);
        const Halvet copyOfMovedFrom = doc_;
        EXPECT_EQ(copyOfMovedFrom.SectCount(), 0);
        // The move emptied the path, so it has to be set again, both for this Save and for the
        // next round, which reuses doc_. A model without lines is saved as a single CRLF.
        doc_.Path(path_);
        ASSERT_TRUE(doc_.Save());
        EXPECT_EQ(Saved(), "\r\n");  // no old lines, no mark
    }
}

TEST_F(DocumentTest, ReadOfAFileWithoutMarkForgetsTheMark) {
    Load("\xEF\xBB\xBF[a]\r\n");
    Load("[b]\r\n");
    ASSERT_TRUE(doc_.Save());
    EXPECT_EQ(Saved(), "[b]\r\n");
}

TEST_F(DocumentTest, NewObjectAndReleaseAreEmpty) {
    Halvet fresh;
    EXPECT_EQ(fresh.Path(), "");
    EXPECT_FALSE(fresh.Mode());
    EXPECT_EQ(fresh.SectCount(), 0);

    Load("\xEF\xBB\xBF[a]\r\nx=1\r\n");
    doc_.Mode(true);
    EXPECT_TRUE(doc_.Mode());
    EXPECT_EQ(doc_.SectCount(), 1);
    // Release clears the path and the mode as well as the model, so a caller who wants to go on
    // with the same file must set the path again.
    doc_.Release();
    EXPECT_EQ(doc_.Path(), "");
    EXPECT_FALSE(doc_.Mode());
    EXPECT_EQ(doc_.SectCount(), 0);
    EXPECT_FALSE(doc_.Read());  // the empty path names no file
    EXPECT_EQ(doc_.SectCount(), 0);

    // Behaves as new: no mark, no old lines.
    doc_.Path(path_);
    ASSERT_TRUE(doc_.Save());
    EXPECT_EQ(Saved(), "\r\n");
}

TEST_F(DocumentTest, WritingPathOrModeLoadsNothing) {
    Load("[a]\r\nx=1\r\n");
    const std::string other = dir_.File("other.ini");
    WriteBytes(other, "[b]\r\n[c]\r\n");
    doc_.Path(other);
    doc_.Mode(true);
    EXPECT_EQ(doc_.Path(), other);
    EXPECT_EQ(doc_.GetSect(0), "a");
    ASSERT_TRUE(doc_.Save());  // the loaded model goes to the new path
    // Save writes the model in memory and merges nothing from the target: [b] and [c], which were
    // in the other file, are gone.
    EXPECT_EQ(ReadBytes(other), "[a]\r\nx=1\r\n");
}

}  // namespace
}  // namespace halvet::test
