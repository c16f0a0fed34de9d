// Rebuilding and saving: file text in, edits, file bytes out.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "document_fixture.hpp"

namespace halvet::test {
namespace {

// A file's text, an edit and the exact bytes expected. Both saves of the test are held against the
// same after, so it has to be a text that a rebuild leaves as it is.
struct RebuildCase {
    const char* label;
    std::string before;  // empty: the object never read a file
    std::function<void(Halvet&)> edit;
    std::string after;
};

// Names the case by its label in test output; found by argument-dependent lookup.
void PrintTo(const RebuildCase& c, std::ostream* os) { *os << c.label; }

class Rebuild : public DocumentTest, public ::testing::WithParamInterface<RebuildCase> {};

// The second save starts from the lines the first one wrote. It would show a blank line added
// twice, or a composed key line written once from the model and once more as a kept line.
TEST_P(Rebuild, SavesExactBytesAndASecondSaveWritesTheSame) {
    const RebuildCase& c = GetParam();
    // Without a Load the object has no old lines to rebuild from, and Save composes the file from
    // the model alone.
    if (!c.before.empty()) {
        Load(c.before);
    }
    // Calling an empty std::function throws, so a case may leave its edit out.
    if (c.edit) {
        c.edit(doc_);
    }
    ASSERT_TRUE(doc_.Save());
    EXPECT_EQ(Saved(), c.after);
    ASSERT_TRUE(doc_.Save());
    EXPECT_EQ(Saved(), c.after);
}

void Nothing(Halvet& /*doc*/) {}

// The cases fix the rebuild's rules. A section's key lines go right under its header in their
// order, and its other lines follow. A later header gets a blank line before it unless one is
// there. Sections fill the header places in order: with B deleted from A, B, C, section C takes
// B's place, between ;ca and ;cb, and the third place is dropped. An object with nothing to write
// still saves one line end.
INSTANTIATE_TEST_SUITE_P(
    Files, Rebuild,
    ::testing::Values(
        RebuildCase{"comments move below the key lines",
                    ";top\r\n[A]\r\na=1\r\n;about b\r\nb=2\r\n\r\n;tail\r\n", Nothing,
                    ";top\r\n[A]\r\na=1\r\nb=2\r\n;about b\r\n\r\n;tail\r\n"},
        RebuildCase{"blank line added before a later header",
                    "[A]\r\na=1\r\n;about B\r\n[B]\r\nb=1", Nothing,
                    "[A]\r\na=1\r\n;about B\r\n\r\n[B]\r\nb=1\r\n"},
        RebuildCase{"existing blank line is enough", "[A]\r\na=1\r\n\r\n[B]\r\nb=1\r\n", Nothing,
                    "[A]\r\na=1\r\n\r\n[B]\r\nb=1\r\n"},
        RebuildCase{"key lines above the first header stay", "k=0\r\n;c\r\n[A]\r\na=1\r\n", Nothing,
                    "k=0\r\n;c\r\n[A]\r\na=1\r\n"},
        RebuildCase{"other lines copied exactly", "[A] \r\nx\r\n;k=v\r\n[A]\r\n", Nothing,
                    "[A] \r\nx\r\n;k=v\r\n[A]\r\n"},
        RebuildCase{"comments only are kept", ";one\r\n\r\n;two\r\n", Nothing,
                    ";one\r\n\r\n;two\r\n"},
        RebuildCase{"no sections keeps sectionless keys", "k=1\r\n;c\r\n", Nothing,
                    "k=1\r\n;c\r\n"},
        RebuildCase{"new object writes one line end", "", Nothing, "\r\n"},
        RebuildCase{"new sections on a new object", "",
                    [](Halvet& d) {
                        // The first section starts the file with no blank line; the second gets
                        // one before its header.
                        d.SetValue("s", "k", "v");
                        d.SetValue("t", "x", "y");
                    },
                    "[s]\r\nk=v\r\n\r\n[t]\r\nx=y\r\n"},
        RebuildCase{"first new section after comments gets no blank", ";c1\r\n;c2\r\n",
                    [](Halvet& d) { d.SetValue("S", "k", "v"); }, ";c1\r\n;c2\r\n[S]\r\nk=v\r\n"},
        RebuildCase{"new section after the last line", "[A]\r\na=1\r\n;tail\r\n",
                    [](Halvet& d) { d.SetValue("B", "b", "2"); },
                    "[A]\r\na=1\r\n;tail\r\n\r\n[B]\r\nb=2\r\n"},
        RebuildCase{"sections take header places by position",
                    "[A]\r\na=1\r\n;ca\r\n[B]\r\nb=1\r\n;cb\r\n[C]\r\nc=1\r\n",
                    [](Halvet& d) { d.Delete("B"); },
                    "[A]\r\na=1\r\n;ca\r\n\r\n[C]\r\nc=1\r\n;cb\r\n"},
        RebuildCase{"deleting every section keeps the other lines",
                    ";top\r\nk=0\r\n[A]\r\na=1\r\n;under a\r\n[B]\r\n",
                    [](Halvet& d) {
                        // With both sections gone, k=0 stays because it stands above the first
                        // header and belongs to neither, and the comment under a=1 outlives its
                        // section.
                        d.Delete("A");
                        d.Delete("B");
                    },
                    ";top\r\nk=0\r\n;under a\r\n"},
        RebuildCase{"deleting every section of a bare file leaves one line end", "[A]\r\na=1\r\n",
                    [](Halvet& d) { d.Delete("A"); }, "\r\n"},
        RebuildCase{"deleted keys are not written", "[A]\r\na=1\r\nb=2\r\na=3\r\n;c\r\n",
                    [](Halvet& d) { d.Delete("A", "a"); }, "[A]\r\nb=2\r\n;c\r\n"},
        RebuildCase{"keyless section is its header alone", "[A]\r\na=1\r\n[B]\r\nb=1\r\n",
                    [](Halvet& d) { d.Delete("A", "a"); }, "[A]\r\n\r\n[B]\r\nb=1\r\n"},
        RebuildCase{"replaced value stays in its place", "[A]\r\na=1\r\n;c\r\nb=2\r\n",
                    [](Halvet& d) { d.SetValue("A", "a", "９"); }, "[A]\r\na=９\r\nb=2\r\n;c\r\n"},
        RebuildCase{"byte-order mark written first again", "\xEF\xBB\xBF[A]\na=1\n",
                    [](Halvet& d) { d.SetValue("A", "b", "2"); }, "\xEF\xBB\xBF[A]\na=1\nb=2\n"},
        RebuildCase{"a key line that reads as a comment is written once", "[A]\r\na=1\r\n",
                    [](Halvet& d) { d.SetValue("A", ";k", "v"); }, "[A]\r\na=1\r\n;k=v\r\n"},
        RebuildCase{"a key line that reads as a header takes no header's place",
                    "[A]\r\na=1\r\n[B]\r\n", [](Halvet& d) { d.SetValue("A", "[k", "v]"); },
                    "[A]\r\na=1\r\n[k=v]\r\n\r\n[B]\r\n"},
        RebuildCase{"a new section's odd key line is written once", "",
                    [](Halvet& d) {
                        // The key and value are joined by an equals sign, so these lines read as a
                        // comment and as a header, [k=]. They must still be written as key lines
                        // of their sections.
                        d.SetValue("s", ";k", "v");
                        d.SetValue("t", "[k", "]");
                    },
                    "[s]\r\n;k=v\r\n\r\n[t]\r\n[k=]\r\n"}));

// The line a save wrote from the model stays the model's, whatever its text reads as, until the
// file is read again: later saves replace it rather than keep it as a comment or a header.
TEST_F(DocumentTest, ComposedLinesStayTheModelsOverManySaves) {
    Load("[A]\r\na=1\r\n");
    // From here on the edits reach the file by themselves: the checks below read it without a call
    // to Save.
    doc_.Mode(true);
    ASSERT_TRUE(doc_.SetValue("A", ";k", "v"));
    ASSERT_TRUE(doc_.SetValue("A", "[k", "v]"));
    // Four edits mean four rebuilds over the odd lines. A line taken for a comment or a header
    // after one of them would be doubled or moved by the next; the last round leaves a=3.
    for (int round = 0; round < 4; ++round) {
        ASSERT_TRUE(doc_.SetValue("A", "a", std::to_string(round)));
    }
    EXPECT_EQ(Saved(), "[A]\r\na=3\r\n;k=v\r\n[k=v]\r\n");
    // The old ;k=v must give way to the new line instead of staying beside it as a comment.
    ASSERT_TRUE(doc_.SetValue("A", ";k", "w"));
    EXPECT_EQ(Saved(), "[A]\r\na=3\r\n;k=w\r\n[k=v]\r\n");
    // The odd lines go with their section, which leaves the single line end of an empty document.
    ASSERT_TRUE(doc_.Delete("A"));
    EXPECT_EQ(Saved(), "\r\n");

    // Read back, the lines are what their text reads as.
    ASSERT_TRUE(doc_.SetValue("A", ";k", "v"));
    ASSERT_TRUE(doc_.Read());
    // After the read, ;k=v is a comment, so section A exists but has no keys.
    EXPECT_EQ(doc_.KeyCount(0), 0);
    ASSERT_TRUE(doc_.Save());
    // The leading line end is the one left when the section was deleted; it was kept as a line of
    // the file.
    EXPECT_EQ(Saved(), "\r\n[A]\r\n;k=v\r\n");
}

// The save after the delete writes one line end. That line then serves as the blank before the new
// header, so no second one is added.
TEST_F(DocumentTest, DeletingEverythingThenAddingStartsAfterTheKeptBlank) {
    Load("[A]\r\na=1\r\n");
    ASSERT_TRUE(doc_.Delete("A"));
    ASSERT_TRUE(doc_.Save());
    ASSERT_TRUE(doc_.SetValue("s", "k", "v"));
    ASSERT_TRUE(doc_.Save());
    EXPECT_EQ(Saved(), "\r\n[s]\r\nk=v\r\n");
}

// B is the only section left and takes the first header's place, so it moves to the top with no
// blank line before it. The places of the second and third headers are dropped, while the comments
// that stood under them follow b=1 in their old order.
TEST_F(DocumentTest, SurplusHeadersAfterDeleteAreDroppedButTheirCommentsStay) {
    Load("[A]\r\na=1\r\n[B]\r\n;under b\r\nb=1\r\n[C]\r\n;under c\r\n");
    ASSERT_TRUE(doc_.Delete("A"));
    ASSERT_TRUE(doc_.Delete("C"));
    ASSERT_TRUE(doc_.Save());
    EXPECT_EQ(Saved(), "[B]\r\nb=1\r\n;under b\r\n;under c\r\n");
}

// Files of more lines than the rebuild walks before it gives the old lines' memory back: every
// line it writes is still the line it read, also the comments of a section that wait through tens
// of thousands of lines for the key line they are written after.
struct LargeFileCase {
    const char* label;
    bool keepLayout;
    std::function<void(Halvet&)> edit;
    std::function<std::string(int section)> sectionSaved;  // the small section of that number
    std::string longSaved;
};

void PrintTo(const LargeFileCase& c, std::ostream* os) { *os << c.label; }

constexpr int kSmallSections = 20000;
constexpr int kLongComments = 70000;

// Comments and key lines alternate, so a rebuild by design has to reorder each section, and a kept
// layout must not.
std::string SmallSection(int n) { return "[s" + std::to_string(n) + "]\n;a\nx=1\n;b\ny=2\n\n"; }

// The comments are numbered, so one that is lost, doubled or out of order makes the texts differ.
std::string LongComments() {
    std::string comments;
    for (int i = 0; i < kLongComments; ++i) {
        comments += ";c" + std::to_string(i) + "\n";
    }
    return comments;
}

class LargeFile : public DocumentTest, public ::testing::WithParamInterface<LargeFileCase> {};

TEST_P(LargeFile, SavesEveryLineItRead) {
    const LargeFileCase& c = GetParam();
    // Composes the input and the expected text alike: the small sections in order, with the long
    // one after number 10000. About 60000 lines stand before it and as many after.
    const auto build = [&](const std::function<std::string(int)>& section,
                           const std::string& longOne) {
        std::string text;
        for (int n = 0; n < kSmallSections; ++n) {
            text += section(n);
            if (n == kSmallSections / 2) {
                text += longOne;
            }
        }
        return text;
    };
    // The key line comes after all 70000 comments, so a rebuild by design must hold them back
    // until k=1 is written.
    Load(build(SmallSection, "[long]\n" + LongComments() + "k=1\n"));
    doc_.KeepLayout(c.keepLayout);
    c.edit(doc_);
    ASSERT_TRUE(doc_.Save());
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of text.
    EXPECT_TRUE(Saved() == build(c.sectionSaved, c.longSaved));
    EXPECT_TRUE(doc_.SaveBytes() == build(c.sectionSaved, c.longSaved)) << "a second save";
}

// By design the long section ends with an added blank line, because the next header needs one
// before it. With the layout kept none is added, and the header follows the last key line
// directly.
INSTANTIATE_TEST_SUITE_P(
    Saves, LargeFile,
    ::testing::Values(
        LargeFileCase{"RebuiltByDesign", false, [](Halvet& /*doc*/) {},
                      [](int n) { return "[s" + std::to_string(n) + "]\nx=1\ny=2\n;a\n;b\n\n"; },
                      "[long]\nk=1\n" + LongComments() + "\n"},
        LargeFileCase{"KeptWithAKeyAfterTheLongComments", true,
                      [](Halvet& doc) { ASSERT_TRUE(doc.SetValue("long", "n", "2")); },
                      SmallSection, "[long]\n" + LongComments() + "k=1\nn=2\n"},
        LargeFileCase{"KeptWithASectionDeletedAndAKeyAddedAtTheEnd", true,
                      [](Halvet& doc) {
                          // Only the header and the key lines of s5 go; its two comments and its
                          // blank line stay, as the expected text for section 5 shows.
                          ASSERT_TRUE(doc.Delete("s5"));
                          // The new key goes after y=2 and before the blank line that ends the
                          // section.
                          ASSERT_TRUE(doc.SetValue("s19999", "z", "3"));
                      },
                      [](int n) {
                          if (n == 5) {
                              return std::string(";a\n;b\n\n");
                          }
                          if (n == kSmallSections - 1) {
                              return std::string("[s19999]\n;a\nx=1\n;b\ny=2\nz=3\n\n");
                          }
                          return SmallSection(n);
                      },
                      "[long]\n" + LongComments() + "k=1\n"}),
    LabelAsName());

// Thousands of lines above the first header, key lines among them, stay as they are by design, and
// a long section's key lines go right under its header, its last one (the file's last line, without
// a line end) with them.
TEST_F(DocumentTest, ARebuildByDesignKeepsALongTopAndGathersALongSectionsKeys) {
    // One line in three is a key line. Standing above the first header, they are expected back in
    // place among the comments, not gathered.
    std::string top;
    for (int i = 0; i < 6000; ++i) {
        top += (i % 3 == 0 ? "top" + std::to_string(i) + "=v\n" : ";t" + std::to_string(i) + "\n");
    }
    std::string keys;
    std::string comments;
    std::string section = "[s]\n";
    // Builds the input and the two halves of the expected text together: the key lines by
    // themselves, and the comments that follow one key line in four.
    for (int i = 0; i < 9000; ++i) {
        const std::string key = "k" + std::to_string(i) + "=" + std::to_string(i) + "\n";
        keys += key;
        section += key;
        if (i % 4 == 1) {
            comments += ";c" + std::to_string(i) + "\n";
            section += ";c" + std::to_string(i) + "\n";
        }
    }
    Load(top + section + "last=1");
    ASSERT_TRUE(doc_.Save());
    // The last key line moves above the comments and gains the line end it lacked, without which
    // the first comment would run into it.
    const std::string expected = top + "[s]\n" + keys + "last=1\n" + comments;
    EXPECT_TRUE(Saved() == expected) << "the saved file differs";
    // Looked up after the save, to show that the rebuild left the model's keys and values
    // readable; the first and the last numbered key are among them.
    for (const int i : {0, 31, 32, 4097, 8999}) {
        EXPECT_EQ(doc_.GetValue("s", "k" + std::to_string(i)), std::to_string(i));
    }
    EXPECT_EQ(doc_.GetValue("s", "last"), "1");
    // The 9000 numbered keys and last; the key lines above the header are not counted in the
    // section.
    EXPECT_EQ(doc_.KeyCount(0), 9001);
    EXPECT_TRUE(doc_.SaveBytes() == expected) << "a second save";
}

// Three ways a save cannot succeed: an empty path, a path that is a folder, and a file in a folder
// that does not exist.
TEST_F(DocumentTest, SaveFailuresReportFalseAndLeaveFilesAlone) {
    Load("[A]\r\na=1\r\n");
    std::filesystem::create_directory(dir_.File("folder"));
    for (const std::string& path :
         {std::string{}, dir_.File("folder"), dir_.File("missing/x.ini")}) {
        doc_.Path(path);
        EXPECT_FALSE(doc_.Save()) << path;
    }
    // Also shows that a failed save leaves no file of its own inside the folder.
    EXPECT_TRUE(std::filesystem::is_empty(dir_.File("folder")));
    EXPECT_EQ(Saved(), "[A]\r\na=1\r\n");
}

}  // namespace
}  // namespace halvet::test
