// UTF-16 files: read into UTF-8 texts, written back in the same encoding with their mark; a file
// that does not decode is refused and never written.

#include <gtest/gtest.h>

#include <string>

#include "document_fixture.hpp"

namespace halvet::test {
namespace {

// The bytes of a UTF-16 text, with its byte-order mark, in either byte order.
std::string Utf16File(std::u16string_view text, bool bigEndian) {
    std::string bytes;
    // Splits a code unit into its two bytes and appends them in the chosen order: U+FEFF becomes
    // FE FF in big-endian and FF FE in little-endian.
    const auto put = [&](char16_t unit) {
        const auto high = static_cast<char>(unit >> 8U);
        const auto low = static_cast<char>(unit & 0xFFU);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    };
    // The mark goes through put like the text, so its bytes always show the order of the units
    // after it.
    put(u'\uFEFF');
    for (const char16_t unit : text) {
        put(unit);
    }
    return bytes;
}

// The parameter is true for big-endian. Input and expected bytes both come from File, so a save in
// the other byte order fails the comparison.
class Utf16 : public DocumentTest, public ::testing::WithParamInterface<bool> {
protected:
    [[nodiscard]] std::string File(std::u16string_view text) const {
        return Utf16File(text, GetParam());
    }
};

TEST_P(Utf16, ReadsEditsAndSavesInTheSameEncoding) {
    Load(File(u"; 設定\r\n[表示]\r\n言語=日本語\r\n; 色\r\n色=青\r\n"));
    ASSERT_EQ(doc_.SectCount(), 1);
    EXPECT_EQ(doc_.GetSect(0), "表示");
    EXPECT_EQ(doc_.GetValue("表示", "言語"), "日本語");
    ASSERT_TRUE(doc_.SetValue("表示", "色", "赤"));
    // These four UTF-8 bytes are U+1F600, which UTF-16 holds as the surrogate pair D83D DE00, so
    // saving has to split it and reading has to join it again.
    ASSERT_TRUE(doc_.SetValue("表示", "絵文字", "\xF0\x9F\x98\x80"));  // outside the BMP
    ASSERT_TRUE(doc_.SetValue("音", "量", "5"));
    ASSERT_TRUE(doc_.Save());
    // Without a kept layout the keys are written together and the comment that stood between them
    // follows the last one. The new section comes after a blank line, and every added line ends in
    // CRLF like those read.
    EXPECT_EQ(Saved(),
              File(u"; 設定\r\n[表示]\r\n言語=日本語\r\n色=赤\r\n絵文字=\U0001F600\r\n; 色\r\n"
                   u"\r\n[音]\r\n量=5\r\n"));
    Halvet again;
    again.Path(path_);
    ASSERT_TRUE(again.Read());
    EXPECT_EQ(again.GetValue("表示", "絵文字"), "\xF0\x9F\x98\x80");
}

TEST_P(Utf16, KeepsLineEndsAndTheLayout) {
    // The last line has no line end, so adding z later must also end the line of y, with the LF
    // used in the rest of the file.
    const std::string file = File(u"[a]\nx=1\n;注\ny=2");
    Load(file);
    doc_.KeepLayout(true);
    EXPECT_EQ(doc_.SaveBytes(), file) << "no edit writes the bytes read";
    doc_.SetValue("a", "x", "二");
    doc_.SetValue("a", "z", "3");
    EXPECT_EQ(doc_.SaveBytes(), File(u"[a]\nx=二\n;注\ny=2\nz=3\n"));
}

TEST_P(Utf16, AMarkOnlyFileIsAnEmptyDocument) {
    Load(File(u""));
    EXPECT_EQ(doc_.SectCount(), 0);
    doc_.SetValue("s", "k", "v");
    // The file had no line end to follow, and the new lines get CRLF.
    EXPECT_EQ(doc_.SaveBytes(), File(u"[s]\r\nk=v\r\n"));
}

TEST_P(Utf16, SetValueRefusesTextThatIsNotUtf8) {
    Load(File(u"[s]\r\nk=v\r\n"));
    // In turn: a byte that UTF-8 never uses, a lead byte without its continuation, an overlong
    // form of "/", the surrogate D800 encoded as three bytes, and a continuation byte without a
    // lead.
    for (const std::string bad : {"\xFF", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "a\x80"}) {
        EXPECT_FALSE(doc_.SetValue("s", "k", bad));
        EXPECT_FALSE(doc_.SetValue(bad, "k", "v"));
        EXPECT_FALSE(doc_.SetValue("s", bad, "v"));
    }
    // Each refused call must leave no trace, neither a changed value nor a new section or key.
    EXPECT_EQ(doc_.GetValue("s", "k"), "v");
    EXPECT_EQ(doc_.SectCount(), 1);
    EXPECT_EQ(doc_.SaveBytes(), File(u"[s]\r\nk=v\r\n"));
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, Utf16, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "BigEndian" : "LittleEndian";
                         });

struct BadUtf16 {
    const char* label;
    std::string bytes;
};

void PrintTo(const BadUtf16& c, std::ostream* os) { *os << c.label; }

class BadUtf16Files : public DocumentTest, public ::testing::WithParamInterface<BadUtf16> {};

TEST_P(BadUtf16Files, AreNotReadAndChangeNothing) {
    Load("[kept]\r\nk=v\r\n");
    // Replaces only the file on disk; doc_ still holds the document loaded before, which both
    // failed reads must leave alone.
    WriteBytes(path_, GetParam().bytes);
    EXPECT_FALSE(doc_.Read());
    EXPECT_FALSE(doc_.ReadBytes(GetParam().bytes));
    EXPECT_EQ(doc_.SectCount(), 1);
    EXPECT_EQ(doc_.GetValue("kept", "k"), "v");
    EXPECT_EQ(Saved(), GetParam().bytes) << "reading never writes";
    EXPECT_EQ(doc_.SaveBytes(), "[kept]\r\nk=v\r\n") << "the earlier document stands";
}

// The lengths are given because the bytes contain zeros, at which a string built from the bare
// literal would end. In the fourth case the literal is split before "a", since the hex escape
// would otherwise take that letter as another digit.
INSTANTIATE_TEST_SUITE_P(
    Files, BadUtf16Files,
    ::testing::Values(BadUtf16{"odd length", std::string("\xFF\xFE[\0a", 5)},
                      BadUtf16{"odd length big-endian", std::string("\xFE\xFF\0[\0", 5)},
                      BadUtf16{"high surrogate at the end", std::string("\xFF\xFE[\0\x3D\xD8", 6)},
                      BadUtf16{"high surrogate before a letter", std::string("\xFF\xFE\x3D\xD8"
                                                                             "a\0",
                                                                             6)},
                      BadUtf16{"lone low surrogate", std::string("\xFF\xFE\x00\xDC", 4)},
                      BadUtf16{"two high surrogates", std::string("\xFE\xFF\xD8\x3D\xD8\x3D", 6)}));

// Deleting the only section brings a line that begins with a UTF-16 mark's bytes to the top; the
// UTF-8 mark before it keeps the file UTF-8.
TEST_F(DocumentTest, AUtf8FileThatWouldBeginWithAUtf16MarkGetsTheUtf8Mark) {
    for (const bool keep : {false, true}) {
        for (const std::string_view first : {"\xFF\xFE;x", "\xFE\xFF;x"}) {
            // The header keeps the mark's bytes away from the start of the file, so this first
            // read takes it as UTF-8.
            Load("[a]\n" + std::string(first) + "\n");
            doc_.KeepLayout(keep);
            doc_.Delete("a");
            ASSERT_TRUE(doc_.Save());
            const std::string saved = Saved();
            EXPECT_EQ(saved, "\xEF\xBB\xBF" + std::string(first) + "\n");
            Halvet again;
            again.Path(path_);
            ASSERT_TRUE(again.Read()) << "read as UTF-8, not as UTF-16";
            // Saving once more shows that the UTF-8 mark is neither lost nor doubled.
            ASSERT_TRUE(again.Save());
            EXPECT_EQ(Saved(), saved);
        }
    }
}

TEST_F(DocumentTest, ATextFileIsNeverTakenForUtf16WithoutAMark) {
    // The little-endian units of "[s]" and CRLF, ten bytes with their zeros but without a mark.
    const std::string bytes("[\0s\0]\0\r\0\n\0", 10);
    Load(bytes);
    EXPECT_EQ(doc_.SectCount(), 0);
    EXPECT_TRUE(doc_.SetValue("s", "k", "\xFF")) << "a UTF-8 document takes any bytes";
}

}  // namespace
}  // namespace halvet::test
