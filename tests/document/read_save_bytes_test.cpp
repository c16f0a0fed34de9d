// ReadBytes and SaveBytes: Read and Save without the file, with the same results.

#include <gtest/gtest.h>

#include "document_fixture.hpp"

namespace halvet::test {
namespace {

TEST_F(DocumentTest, ReadBytesBuildsTheModelReadWouldAndLeavesPathAlone) {
    // Both kinds of line end and a last line without one, so the two ways of reading must agree on
    // more than the keys.
    const std::string bytes = "; c\n[a]\nx=1\n[b]\r\ny=2";
    ASSERT_TRUE(doc_.ReadBytes(bytes));
    EXPECT_EQ(doc_.Path(), path_);
    // This has to be checked before WriteBytes below creates the file.
    EXPECT_FALSE(std::filesystem::exists(path_)) << "no file was touched";
    WriteBytes(path_, bytes);
    Halvet fromFile;
    fromFile.Path(path_);
    ASSERT_TRUE(fromFile.Read());
    ASSERT_EQ(doc_.SectCount(), fromFile.SectCount());
    EXPECT_EQ(doc_.GetValue("b", "y"), "2");
    // Comparing the saved bytes also covers the comment and the line ends, which the queries don't
    // show.
    EXPECT_EQ(doc_.SaveBytes(), fromFile.SaveBytes());
}

TEST_F(DocumentTest, ReadBytesOfNothingFailsAndChangesNothing) {
    ASSERT_TRUE(doc_.ReadBytes("[a]\nx=1\n"));
    EXPECT_FALSE(doc_.ReadBytes(""));
    EXPECT_EQ(doc_.GetValue("a", "x"), "1");
    // The length is given because a plain "\0" would be taken as an empty string.
    EXPECT_TRUE(doc_.ReadBytes(std::string_view("\0", 1))) << "one NUL byte is a line";
}

TEST_F(DocumentTest, SaveBytesReturnsWhatSaveWritesAndWritesNothing) {
    Load("[a]\nx=1\n;c\ny=2\n");
    doc_.SetValue("a", "x", "9");
    doc_.SetValue("b", "k", "v");
    const std::string bytes = doc_.SaveBytes();
    // The changed section is rebuilt with its keys ahead of the comment, and the new section
    // follows after an empty line.
    EXPECT_EQ(bytes, "[a]\nx=9\ny=2\n;c\n\n[b]\nk=v\n");
    EXPECT_EQ(Saved(), "[a]\nx=1\n;c\ny=2\n") << "the file is as it was";
    ASSERT_TRUE(doc_.Save());
    EXPECT_EQ(Saved(), bytes);
}

TEST_F(DocumentTest, SaveBytesNeedsNoPath) {
    Halvet doc;
    EXPECT_EQ(doc.SaveBytes(), "\r\n") << "a model without sections is one empty line";
    ASSERT_TRUE(doc.ReadBytes("[s]\nk=v"));
    // The line end follows the text read, here "\n", and the last line gains one.
    EXPECT_EQ(doc.SaveBytes(), "[s]\nk=v\n");
}

}  // namespace
}  // namespace halvet::test
