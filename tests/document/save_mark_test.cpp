// The UTF-8 byte-order mark: kept when the file had one, and written where the first line itself
// begins with those bytes, since reading strips one leading mark.

#include "document_fixture.hpp"

namespace halvet::test {
namespace {

class SaveMark : public DocumentTest {};

TEST_F(SaveMark, FileWithAMarkKeepsIt) {
    const std::string text = "\xEF\xBB\xBF[a]\r\nk=1\r\n";
    Load(text);
    EXPECT_EQ(doc_.GetSect(0), "a");
    ASSERT_TRUE(doc_.Save());
    EXPECT_EQ(Saved(), text);
}

// The second line is no header: it begins with the mark's bytes. Once the header above it is
// gone, it is the first line of the file, and without a mark before it would read back as a
// section the model does not hold.
TEST_F(SaveMark, LineThatBeginsWithTheMarkStillReadsBackAsItself) {
    Load("[a]\r\n\xEF\xBB\xBF[b]\r\n");
    ASSERT_EQ(doc_.SectCount(), 1);
    ASSERT_TRUE(doc_.Delete("a"));
    ASSERT_TRUE(doc_.Save());
    const std::string saved = Saved();

    Halvet again;
    again.Path(path_);
    ASSERT_TRUE(again.Read());
    EXPECT_EQ(again.SectCount(), 0);
    ASSERT_TRUE(again.Save());
    EXPECT_EQ(Saved(), saved);
}

}  // namespace
}  // namespace halvet::test
