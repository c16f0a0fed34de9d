// SaveWouldChange: whether a save would write other bytes than the file read, so that a caller can
// leave a file untouched (inode, times) by an edit that changes nothing.

#include <gtest/gtest.h>

#include <functional>

#include "document_fixture.hpp"

namespace halvet::test {
namespace {

// One edit of one file: the bytes are loaded, the layout is set, the edit runs, and changes is the
// answer expected. What counts is the bytes a save would write, so setting the value a key already
// has expects false.
struct WouldChangeCase {
    const char* label;
    std::string file;
    bool keepLayout;
    std::function<void(Halvet&)> edit;
    bool changes;
};

// GoogleTest finds this by argument-dependent lookup and shows the label in place of a dump of the
// object's bytes.
void PrintTo(const WouldChangeCase& c, std::ostream* os) { *os << c.label; }

void NoEdit(Halvet& /*doc*/) {}

class WouldChange : public DocumentTest, public ::testing::WithParamInterface<WouldChangeCase> {};

// The answer agrees with what Save then writes, and asking changes nothing of what it writes.
TEST_P(WouldChange, TellsWhetherSaveWritesOtherBytes) {
    const WouldChangeCase& c = GetParam();
    Load(c.file);
    doc_.KeepLayout(c.keepLayout);
    c.edit(doc_);
    EXPECT_EQ(doc_.SaveWouldChange(), c.changes);
    // Catches an answer that alters the state it is worked out from.
    EXPECT_EQ(doc_.SaveWouldChange(), c.changes) << "asked twice";
    // Composing the bytes checks the answer by a second way. They are taken before Save so that
    // the file can then be compared with them.
    const std::string bytes = doc_.SaveBytes();
    EXPECT_EQ(bytes != c.file, c.changes) << bytes;
    ASSERT_TRUE(doc_.Save());
    EXPECT_EQ(Saved(), bytes);
}

// The length is needed because the text holds NUL bytes: without it the string would end after the
// mark and the bracket. Two bytes of byte-order mark and ten characters of two bytes make 22.
const std::string kUtf16LeFile("\xFF\xFE[\0s\0]\0\r\0\n\0k\0=\0v\0\r\0\n\0", 22);

// Only the fourth case turns the layout off: the rebuild gathers the key lines, so ;c moves below
// b=2 and the bytes differ without an edit. Setting the same value on an endless last line expects
// false, so it must not add the line end.
INSTANTIATE_TEST_SUITE_P(
    Edits, WouldChange,
    ::testing::Values(
        WouldChangeCase{"no edit, crlf", "; c\r\n[s]\r\nk=v\r\n", true, NoEdit, false},
        WouldChangeCase{"no edit, lf and an endless last line", "[s]\nk=v", true, NoEdit, false},
        WouldChangeCase{"no edit, a byte-order mark", "\xEF\xBB\xBF[s]\nk=v\n", true, NoEdit,
                        false},
        WouldChangeCase{"no edit, but the rebuild moves a comment", "[s]\na=1\n;c\nb=2\n", false,
                        NoEdit, true},
        WouldChangeCase{"the value it has", "[s]\nk=v\n", true,
                        [](Halvet& d) { d.SetValue("s", "k", "v"); }, false},
        WouldChangeCase{"the value it has, an endless last line", "[s]\nk=v", true,
                        [](Halvet& d) { d.SetValue("s", "k", "v"); }, false},
        WouldChangeCase{"another value", "[s]\nk=v\n", true,
                        [](Halvet& d) { d.SetValue("s", "k", "w"); }, true},
        WouldChangeCase{"a value one byte longer", "[s]\nk=v\n", true,
                        [](Halvet& d) { d.SetValue("s", "k", "vv"); }, true},
        WouldChangeCase{"a new key", "[s]\nk=v\n", true,
                        [](Halvet& d) { d.SetValue("s", "j", "v"); }, true},
        WouldChangeCase{"a key deleted", "[s]\nk=v\nj=w\n", true,
                        [](Halvet& d) { d.Delete("s", "j"); }, true},
        WouldChangeCase{"a missing key deleted", "[s]\nk=v\n", true,
                        [](Halvet& d) { d.Delete("s", "x"); }, false},
        WouldChangeCase{"utf-16, the value it has", kUtf16LeFile, true,
                        [](Halvet& d) { d.SetValue("s", "k", "v"); }, false},
        WouldChangeCase{"utf-16, another value", kUtf16LeFile, true,
                        [](Halvet& d) { d.SetValue("s", "k", "w"); }, true}),
    LabelAsName());

// With no bytes of a read to compare with, the answer is true, even where nothing was edited. The
// steps share one object, so their order matters.
TEST_F(DocumentTest, SaveWouldChangeWithoutTheBytesOfARead) {
    EXPECT_TRUE(doc_.SaveWouldChange()) << "nothing read";
    Load("[s]\nk=v\n");
    doc_.KeepLayout(true);
    // The baseline: no edit follows, so the true after the save can come only from the save.
    ASSERT_FALSE(doc_.SaveWouldChange());
    ASSERT_TRUE(doc_.Save());
    // The file may now hold other bytes than those read; only a new Read tells again.
    EXPECT_TRUE(doc_.SaveWouldChange()) << "after a save";
    ASSERT_TRUE(doc_.Read());
    EXPECT_FALSE(doc_.SaveWouldChange()) << "read again";
    doc_.Release();
    EXPECT_TRUE(doc_.SaveWouldChange()) << "after Release";
    ASSERT_TRUE(doc_.ReadBytes("[s]\r\nk=v\r\n"));
    doc_.KeepLayout(true);
    EXPECT_FALSE(doc_.SaveWouldChange()) << "the bytes ReadBytes took in";
}

// What a diff of an edit is made from: the bytes that the last successful read took in, through
// edits and saves, whatever the file holds by then.
TEST_F(DocumentTest, BytesAsReadAreTheLastReadsUntilTheNext) {
    EXPECT_EQ(doc_.BytesAsRead(), "") << "nothing read";
    constexpr std::string_view kFile = "\xEF\xBB\xBF; top\r\n[s]\nk=v";
    Load(kFile);
    ASSERT_TRUE(doc_.SetValue("s", "k", "w"));
    ASSERT_TRUE(doc_.SetValue("t", "j", "x"));
    ASSERT_TRUE(doc_.Save());
    ASSERT_NE(Saved(), kFile);
    EXPECT_EQ(doc_.BytesAsRead(), kFile) << "after edits and a save";
    WriteBytes(path_, "");
    ASSERT_FALSE(doc_.Read());
    EXPECT_EQ(doc_.BytesAsRead(), kFile) << "after a read that failed";
    ASSERT_TRUE(doc_.ReadBytes("[u]\nk=1\n"));
    EXPECT_EQ(doc_.BytesAsRead(), "[u]\nk=1\n");
    Load(std::string("\xFF\xFE[\0s\0]\0\n\0", 10));
    EXPECT_EQ(doc_.BytesAsRead(), "\xEF\xBB\xBF[s]\n") << "UTF-16 in the UTF-8 it is held in";
    doc_.Release();
    EXPECT_EQ(doc_.BytesAsRead(), "");
}

}  // namespace
}  // namespace halvet::test
