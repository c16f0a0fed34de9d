// The value texts of every dialect: what each program reads of a value's text, the text each
// reads back as a value, and git's section names. The reading table holds what the programs
// themselves printed (configparser, git config, systemd-analyze verify, GLib's GKeyFile, PHP's
// parse_ini_file with INI_SCANNER_RAW, my_print_defaults, testparm, GetPrivateProfileStringA under
// Wine) for "k =" followed by each raw text; value_text_programs_test.cpp asks them again.

#include "grammar/value_text.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "halvet/halvet.hpp"

namespace {

using G = Halvet::Grammar;
using Refusal = Halvet::Refusal;
using halvet::detail::grammar::EveryDialectWritesAsItStands;
using halvet::detail::grammar::ReadValue;
using halvet::detail::grammar::WriteValue;
// The commentAt of a value without an inline comment.
constexpr std::size_t kNone = std::string_view::npos;

// Used in messages and in the names of the parameterized tests, where gtest allows only letters,
// digits and underscores; a grammar's name must keep to these.
std::string NameOf(G dialect) { return std::string(Halvet::GrammarName(dialect)); }

// A raw text and what each program read of it; a program that refused the file (git and GLib on
// an unknown escape, git on an unclosed quote) or reads no such value (a continued text in a
// dialect without continuation) has no cell.
struct ReadRow {
    // All that follows "k =", with the blank after the delimiter and, for a continued value, the
    // line ends and the lines below.
    std::string_view raw;
    // Only the dialects named here are tested with the row; one left out is not expected to refuse
    // the text, it is just not asked.
    std::vector<std::pair<G, std::string_view>> read;
};

// clang-format off
// Every cell written alike, escapes and all, so that the rows line up with the programs' output.
// NOLINTBEGIN(modernize-raw-string-literal)
const std::vector<ReadRow> kReadRows = {
    {" plain",
     {{G::Python, "plain"}, {G::Git, "plain"}, {G::Systemd, "plain"}, {G::Desktop, "plain"}, {G::Php, "plain"}, {G::Mysql, "plain"}, {G::Samba, "plain"}, {G::Windows, "plain"}}},
    {"",
     {{G::Python, ""}, {G::Git, ""}, {G::Systemd, ""}, {G::Desktop, ""}, {G::Php, ""}, {G::Mysql, ""}, {G::Samba, ""}, {G::Windows, ""}}},
    {" ",
     {{G::Python, ""}, {G::Git, ""}, {G::Systemd, ""}, {G::Desktop, ""}, {G::Php, ""}, {G::Mysql, ""}, {G::Samba, ""}, {G::Windows, ""}}},
    {" a  b ",
     {{G::Python, "a  b"}, {G::Git, "a  b"}, {G::Systemd, "a  b"}, {G::Desktop, "a  b "}, {G::Php, "a  b"}, {G::Mysql, "a  b"}, {G::Samba, "a b"}, {G::Windows, "a  b"}}},
    {" a\t\tb\t",
     {{G::Python, "a\t\tb"}, {G::Git, "a  b"}, {G::Systemd, "a\t\tb"}, {G::Desktop, "a\t\tb\t"}, {G::Php, "a\t\tb"}, {G::Mysql, "a\t\tb"}, {G::Samba, "a\tb"}, {G::Windows, "a\t\tb"}}},
    {" a ; c",
     {{G::Python, "a ; c"}, {G::Git, "a"}, {G::Systemd, "a ; c"}, {G::Desktop, "a ; c"}, {G::Php, "a"}, {G::Mysql, "a ; c"}, {G::Samba, "a ; c"}, {G::Windows, "a ; c"}}},
    {" a;c",
     {{G::Python, "a;c"}, {G::Git, "a"}, {G::Systemd, "a;c"}, {G::Desktop, "a;c"}, {G::Php, "a"}, {G::Mysql, "a;c"}, {G::Samba, "a;c"}, {G::Windows, "a;c"}}},
    {" a #c",
     {{G::Python, "a #c"}, {G::Git, "a"}, {G::Systemd, "a #c"}, {G::Desktop, "a #c"}, {G::Php, "a #c"}, {G::Mysql, "a"}, {G::Samba, "a #c"}, {G::Windows, "a #c"}}},
    {" a#c",
     {{G::Python, "a#c"}, {G::Git, "a"}, {G::Systemd, "a#c"}, {G::Desktop, "a#c"}, {G::Php, "a#c"}, {G::Mysql, "a"}, {G::Samba, "a#c"}, {G::Windows, "a#c"}}},
    {" \"a ; b\" ; c",
     {{G::Python, "\"a ; b\" ; c"}, {G::Git, "a ; b"}, {G::Systemd, "\"a ; b\" ; c"}, {G::Desktop, "\"a ; b\" ; c"}, {G::Php, "a ; b"}, {G::Mysql, "\"a ; b\" ; c"}, {G::Samba, "\"a ; b\" ; c"}, {G::Windows, "\"a ; b\" ; c"}}},
    {" x\"q q\"y",
     {{G::Python, "x\"q q\"y"}, {G::Git, "xq qy"}, {G::Systemd, "x\"q q\"y"}, {G::Desktop, "x\"q q\"y"}, {G::Php, "x\"q q\"y"}, {G::Mysql, "x\"q q\"y"}, {G::Samba, "x\"q q\"y"}, {G::Windows, "x\"q q\"y"}}},
    {" \"q\"",
     {{G::Python, "\"q\""}, {G::Git, "q"}, {G::Systemd, "\"q\""}, {G::Desktop, "\"q\""}, {G::Php, "q"}, {G::Mysql, "q"}, {G::Samba, "\"q\""}, {G::Windows, "q"}}},
    {" 'q'",
     {{G::Python, "'q'"}, {G::Git, "'q'"}, {G::Systemd, "'q'"}, {G::Desktop, "'q'"}, {G::Php, "'q'"}, {G::Mysql, "q"}, {G::Samba, "'q'"}, {G::Windows, "q"}}},
    {" \"a\\\"b\"",
     {{G::Python, "\"a\\\"b\""}, {G::Git, "a\"b"}, {G::Systemd, "\"a\\\"b\""}, {G::Php, "a\\\"b"}, {G::Mysql, "a\"b"}, {G::Samba, "\"a\\\"b\""}, {G::Windows, "a\\\"b"}}},
    {" \"\\\"\\\\\\n\\t\\b\"",
     {{G::Python, "\"\\\"\\\\\\n\\t\\b\""}, {G::Git, "\"\\\n\t\010"}, {G::Systemd, "\"\\\"\\\\\\n\\t\\b\""}, {G::Php, "\\\"\\\\\\n\\t\\b"}, {G::Mysql, "\"\\\n\t\010"}, {G::Samba, "\"\\\"\\\\\\n\\t\\b\""}, {G::Windows, "\\\"\\\\\\n\\t\\b"}}},
    {" a\\b",
     {{G::Python, "a\\b"}, {G::Git, "a\010"}, {G::Systemd, "a\\b"}, {G::Php, "a\\b"}, {G::Mysql, "a\010"}, {G::Samba, "a\\b"}, {G::Windows, "a\\b"}}},
    {" a\\\\b",
     {{G::Python, "a\\\\b"}, {G::Git, "a\\b"}, {G::Systemd, "a\\\\b"}, {G::Desktop, "a\\b"}, {G::Php, "a\\\\b"}, {G::Mysql, "a\\b"}, {G::Samba, "a\\\\b"}, {G::Windows, "a\\\\b"}}},
    {" \\s\\n\\t\\r\\\\",
     {{G::Python, "\\s\\n\\t\\r\\\\"}, {G::Systemd, "\\s\\n\\t\\r\\\\"}, {G::Desktop, " \n\t\r\\"}, {G::Php, "\\s\\n\\t\\r\\\\"}, {G::Mysql, " \n\t\r\\"}, {G::Samba, "\\s\\n\\t\\r\\"}, {G::Windows, "\\s\\n\\t\\r\\\\"}}},
    {" \"a\"b;c",
     {{G::Python, "\"a\"b;c"}, {G::Git, "ab"}, {G::Systemd, "\"a\"b;c"}, {G::Desktop, "\"a\"b;c"}, {G::Php, "\"a\"b"}, {G::Mysql, "\"a\"b;c"}, {G::Samba, "\"a\"b;c"}, {G::Windows, "\"a\"b;c"}}},
    {" \"a\";\"b\"",
     {{G::Python, "\"a\";\"b\""}, {G::Git, "a"}, {G::Systemd, "\"a\";\"b\""}, {G::Desktop, "\"a\";\"b\""}, {G::Php, "a\";\"b"}, {G::Mysql, "a\";\"b"}, {G::Samba, "\"a\";\"b\""}, {G::Windows, "a\";\"b"}}},
    {" \"a;b",
     {{G::Python, "\"a;b"}, {G::Systemd, "\"a;b"}, {G::Desktop, "\"a;b"}, {G::Php, "\"a"}, {G::Mysql, "\"a;b"}, {G::Samba, "\"a;b"}, {G::Windows, "\"a;b"}}},
    {" a \"b;c\"",
     {{G::Python, "a \"b;c\""}, {G::Git, "a b;c"}, {G::Systemd, "a \"b;c\""}, {G::Desktop, "a \"b;c\""}, {G::Php, "a \"b"}, {G::Mysql, "a \"b;c\""}, {G::Samba, "a \"b;c\""}, {G::Windows, "a \"b;c\""}}},
    {" \"a\\\" ;c",
     {{G::Python, "\"a\\\" ;c"}, {G::Systemd, "\"a\\\" ;c"}, {G::Php, "a\\"}, {G::Mysql, "\"a\" ;c"}, {G::Samba, "\"a\\\" ;c"}, {G::Windows, "\"a\\\" ;c"}}},
    {" \"a#b\" #c",
     {{G::Python, "\"a#b\" #c"}, {G::Git, "a#b"}, {G::Systemd, "\"a#b\" #c"}, {G::Desktop, "\"a#b\" #c"}, {G::Php, "\"a#b\" #c"}, {G::Mysql, "a#b"}, {G::Samba, "\"a#b\" #c"}, {G::Windows, "\"a#b\" #c"}}},
    {" 'a#b'",
     {{G::Python, "'a#b'"}, {G::Git, "'a"}, {G::Systemd, "'a#b'"}, {G::Desktop, "'a#b'"}, {G::Php, "'a#b'"}, {G::Mysql, "a#b"}, {G::Samba, "'a#b'"}, {G::Windows, "a#b"}}},
    {" x\"q#q\"y",
     {{G::Python, "x\"q#q\"y"}, {G::Git, "xq#qy"}, {G::Systemd, "x\"q#q\"y"}, {G::Desktop, "x\"q#q\"y"}, {G::Php, "x\"q#q\"y"}, {G::Mysql, "x\"q#q\"y"}, {G::Samba, "x\"q#q\"y"}, {G::Windows, "x\"q#q\"y"}}},
    {" \"a\\\"#b\"",
     {{G::Python, "\"a\\\"#b\""}, {G::Git, "a\"#b"}, {G::Systemd, "\"a\\\"#b\""}, {G::Php, "a\\\"#b"}, {G::Mysql, "a\"#b"}, {G::Samba, "\"a\\\"#b\""}, {G::Windows, "a\\\"#b"}}},
    {" \"a\" \"b\"",
     {{G::Python, "\"a\" \"b\""}, {G::Git, "a b"}, {G::Systemd, "\"a\" \"b\""}, {G::Desktop, "\"a\" \"b\""}, {G::Php, "a\" \"b"}, {G::Mysql, "a\" \"b"}, {G::Samba, "\"a\" \"b\""}, {G::Windows, "a\" \"b"}}},
    {" \"",
     {{G::Python, "\""}, {G::Systemd, "\""}, {G::Desktop, "\""}, {G::Php, "\""}, {G::Mysql, "\""}, {G::Samba, "\""}, {G::Windows, "\""}}},
    {" \"\"",
     {{G::Python, "\"\""}, {G::Git, ""}, {G::Systemd, "\"\""}, {G::Desktop, "\"\""}, {G::Php, ""}, {G::Mysql, ""}, {G::Samba, "\"\""}, {G::Windows, ""}}},
    {" \"\"\"",
     {{G::Python, "\"\"\""}, {G::Systemd, "\"\"\""}, {G::Desktop, "\"\"\""}, {G::Php, "\""}, {G::Mysql, "\""}, {G::Samba, "\"\"\""}, {G::Windows, "\""}}},
    {" \" a \"",
     {{G::Python, "\" a \""}, {G::Git, " a "}, {G::Systemd, "\" a \""}, {G::Desktop, "\" a \""}, {G::Php, " a "}, {G::Mysql, " a "}, {G::Samba, "\" a \""}, {G::Windows, " a "}}},
    {" \\sa\\s",
     {{G::Python, "\\sa\\s"}, {G::Systemd, "\\sa\\s"}, {G::Desktop, " a "}, {G::Php, "\\sa\\s"}, {G::Mysql, " a "}, {G::Samba, "\\sa\\s"}, {G::Windows, "\\sa\\s"}}},
    {" a\\",
     {{G::Python, "a\\"}, {G::Git, "a"}, {G::Systemd, "a"}, {G::Php, "a\\"}, {G::Mysql, "a\\"}, {G::Samba, "a"}, {G::Windows, "a\\"}}},
    {" \013a\014",
     {{G::Python, "a"}, {G::Git, "\013a\014"}, {G::Systemd, "\013a\014"}, {G::Desktop, "\013a\014"}, {G::Php, "\013a\014"}, {G::Mysql, "a"}, {G::Samba, "a"}, {G::Windows, "a"}}},
    {" \ta",
     {{G::Python, "a"}, {G::Git, "a"}, {G::Systemd, "a"}, {G::Desktop, "a"}, {G::Php, "a"}, {G::Mysql, "a"}, {G::Samba, "a"}, {G::Windows, "a"}}},
    {" voil\303\240",
     {{G::Python, "voil\303\240"}, {G::Git, "voil\303\240"}, {G::Systemd, "voil\303\240"}, {G::Desktop, "voil\303\240"}, {G::Php, "voil\303\240"}, {G::Mysql, "voil\303"}, {G::Samba, "voil\303\240"}, {G::Windows, "voil\303\240"}}},
    {" \303\274\342\202\254 \343\200\200",
     {{G::Python, "\303\274\342\202\254"}, {G::Git, "\303\274\342\202\254 \343\200\200"}, {G::Systemd, "\303\274\342\202\254 \343\200\200"}, {G::Desktop, "\303\274\342\202\254 \343\200\200"}, {G::Php, "\303\274\342\202\254 \343\200\200"}, {G::Mysql, "\303\274\342\202\254 \343\200\200"}, {G::Samba, "\303\274\342\202\254 \343\200\200"}, {G::Windows, "\303\274\342\202\254 \343\200\200"}}},
    {" \302\240a\302\240",
     {{G::Python, "a"}, {G::Git, "\302\240a\302\240"}, {G::Systemd, "\302\240a\302\240"}, {G::Desktop, "\302\240a\302\240"}, {G::Php, "\302\240a\302\240"}, {G::Mysql, "\302\240a\302"}, {G::Samba, "\302\240a\302\240"}, {G::Windows, "\302\240a\302\240"}}},
    {" a=b",
     {{G::Python, "a=b"}, {G::Git, "a=b"}, {G::Systemd, "a=b"}, {G::Desktop, "a=b"}, {G::Php, "a=b"}, {G::Mysql, "a=b"}, {G::Samba, "a=b"}, {G::Windows, "a=b"}}},
    {" [x]",
     {{G::Python, "[x]"}, {G::Git, "[x]"}, {G::Systemd, "[x]"}, {G::Desktop, "[x]"}, {G::Php, "[x]"}, {G::Mysql, "[x]"}, {G::Samba, "[x]"}, {G::Windows, "[x]"}}},
    {" ${HOME}",
     {{G::Python, "${HOME}"}, {G::Git, "${HOME}"}, {G::Systemd, "${HOME}"}, {G::Desktop, "${HOME}"}, {G::Php, "${HOME}"}, {G::Mysql, "${HOME}"}, {G::Samba, "${HOME}"}, {G::Windows, "${HOME}"}}},
    {" on",
     {{G::Python, "on"}, {G::Git, "on"}, {G::Systemd, "on"}, {G::Desktop, "on"}, {G::Php, "on"}, {G::Mysql, "on"}, {G::Samba, "on"}, {G::Windows, "on"}}},
    {" a \\ ",
     {{G::Python, "a \\"}, {G::Systemd, "a \\"}, {G::Php, "a \\"}, {G::Mysql, "a \\"}, {G::Samba, "a"}, {G::Windows, "a \\"}}},
    {" \\#",
     {{G::Python, "\\#"}, {G::Systemd, "\\#"}, {G::Php, "\\#"}, {G::Mysql, "\\"}, {G::Samba, "\\#"}, {G::Windows, "\\#"}}},
    {" \\;",
     {{G::Python, "\\;"}, {G::Systemd, "\\;"}, {G::Php, "\\"}, {G::Mysql, "\\;"}, {G::Samba, "\\;"}, {G::Windows, "\\;"}}},
    {" a\"b",
     {{G::Python, "a\"b"}, {G::Systemd, "a\"b"}, {G::Desktop, "a\"b"}, {G::Php, "a\"b"}, {G::Mysql, "a\"b"}, {G::Samba, "a\"b"}, {G::Windows, "a\"b"}}},
    {" 'a\\'b'",
     {{G::Python, "'a\\'b'"}, {G::Systemd, "'a\\'b'"}, {G::Php, "'a\\'b'"}, {G::Mysql, "a'b"}, {G::Samba, "'a\\'b'"}, {G::Windows, "a\\'b"}}},
    {" a\\\n b",
     {{G::Python, "a\\\nb"}, {G::Git, "a b"}, {G::Systemd, "a  b"}, {G::Samba, "a b"}}},
    {" a \\\n   b",
     {{G::Python, "a \\\nb"}, {G::Git, "a    b"}, {G::Systemd, "a     b"}, {G::Samba, "a b"}}},
    {" \"a\\\n b\"",
     {{G::Python, "\"a\\\nb\""}, {G::Git, "a b"}, {G::Systemd, "\"a  b\""}, {G::Samba, "\"a b\""}}},
    {" a\\\r\n b",
     {{G::Python, "a\\\nb"}, {G::Git, "a b"}, {G::Systemd, "a  b"}, {G::Samba, "a b"}}},
    {" a ;c\\\n b",
     {{G::Python, "a ;c\\\nb"}, {G::Git, "a"}, {G::Systemd, "a ;c  b"}, {G::Samba, "a ;c b"}}},
    {" a\\\n# c\n b",
     {{G::Python, "a\\\nb"}, {G::Git, "a"}, {G::Systemd, "a  b"}, {G::Samba, "a# c"}}},
    {" a\\\n\n b",
     {{G::Python, "a\\\n\nb"}, {G::Git, "a"}, {G::Systemd, "a"}, {G::Samba, "a"}}},
    {" a\\\\\n b",
     {{G::Python, "a\\\\\nb"}, {G::Git, "a\\"}, {G::Systemd, "a\\\\"}, {G::Samba, "a\\ b"}}},
    {" a\\  \n b",
     {{G::Python, "a\\\nb"}, {G::Systemd, "a\\"}, {G::Samba, "a b"}}},
    {" a\t\\\n b",
     {{G::Python, "a\t\\\nb"}, {G::Git, "a  b"}, {G::Systemd, "a\t  b"}, {G::Samba, "a\tb"}}},
    {" a\n  b",
     {{G::Python, "a\nb"}, {G::Git, "a"}, {G::Systemd, "a"}, {G::Samba, "a"}}},
    {" a\n  b\n  #c\n  ;d\n\n  e\n\n",
     {{G::Python, "a\nb\n\ne"}, {G::Git, "a"}, {G::Systemd, "a"}, {G::Samba, "a"}}},
    {"\n  b",
     {{G::Python, "\nb"}, {G::Git, ""}, {G::Systemd, ""}, {G::Samba, ""}}},
    {" a\r\n\t x \r\n",
     {{G::Python, "a\nx"}, {G::Git, "a"}, {G::Systemd, "a"}, {G::Samba, "a"}}},
};
// NOLINTEND(modernize-raw-string-literal)
// clang-format on

struct ReadCase {
    // One cell of the table with its row's raw text, so that each dialect's reading is a test of
    // its own.
    G dialect;
    std::string_view raw;
    std::string_view value;
};

// Flattens the table into one case a cell, row by row. A row with eight cells gives eight cases,
// so a failure names the one dialect that reads the text otherwise and leaves the others to run.
std::vector<ReadCase> ReadCases() {
    std::vector<ReadCase> cases;
    for (const ReadRow& row : kReadRows) {
        for (const auto& [dialect, value] : row.read) {
            cases.push_back({dialect, row.raw, value});
        }
    }
    return cases;
}

// Takes its cases from the table alone; no state is shared between them.
class ValueAsProgramReads : public ::testing::TestWithParam<ReadCase> {};

// Compares only the value. Where the comment begins is checked by InlineComment, since the
// programs print what they read but not where they stopped.
TEST_P(ValueAsProgramReads, Read) {
    const ReadCase& c = GetParam();
    EXPECT_EQ(ReadValue(c.dialect, c.raw).value, c.value)
        << NameOf(c.dialect) << " reads \"k =" << c.raw << "\"";
}

// The index makes each name unique, as gtest requires, for a dialect occurs in many rows. It
// counts cells over the whole table, so a row put in the middle renumbers the tests after it; add
// rows at the end to keep the names.
INSTANTIATE_TEST_SUITE_P(Programs, ValueAsProgramReads, ::testing::ValuesIn(ReadCases()),
                         [](const ::testing::TestParamInfo<ReadCase>& info) {
                             return NameOf(info.param.dialect) + "_" + std::to_string(info.index);
                         });

// Where the inline comment begins, so that an edit keeps it; npos where the dialect has none.
struct CommentCase {
    G dialect;
    std::string_view raw;
    std::string_view value;
    // An offset in bytes into raw, counted from the blank after the delimiter: in " a ; c" the
    // blank is 0, "a" is 1, the next blank 2 and the mark 3. It points at the mark itself, not at
    // the blanks before it.
    std::size_t commentAt;
};

class InlineComment : public ::testing::TestWithParam<CommentCase> {};

// Checks value and offset of the same reading, as the two must agree: the value ends before the
// comment, less the blanks between them and any quotes taken off.
TEST_P(InlineComment, StartsWhereTheMarkStands) {
    const CommentCase& c = GetParam();
    const auto read = ReadValue(c.dialect, c.raw);
    EXPECT_EQ(read.value, c.value) << NameOf(c.dialect) << " \"" << c.raw << "\"";
    EXPECT_EQ(read.commentAt, c.commentAt) << NameOf(c.dialect) << " \"" << c.raw << "\"";
}

// The offset counts the raw bytes, not those of the value. In git's " a\\\n b ;c" the backslash,
// the line end and the blank of the second line all count, so the mark is at 7 although the value
// "a b" has only three bytes. Quotes count too: in the PHP text that begins with "a;b" in quotes,
// the first semicolon at 3 is text and the one at 7 is the mark.
INSTANTIATE_TEST_SUITE_P(
    Marks, InlineComment,
    ::testing::Values(
        // git: ";" and "#" outside quotes, with or without a blank before; inside them none.
        CommentCase{G::Git, " a ; c", "a", 3}, CommentCase{G::Git, " a#c", "a", 2},
        CommentCase{G::Git, R"( "a ; b" # c)", "a ; b", 9},
        CommentCase{G::Git, " a\\\n b ;c", "a b", 7},
        // php: ";" anywhere; in a value that begins with a quote, only after the last quote.
        CommentCase{G::Php, " a;c", "a", 2}, CommentCase{G::Php, " ;a", "", 1},
        CommentCase{G::Php, R"( "a;b" ; c)", "a;b", 7},
        CommentCase{G::Php, R"( "a";"b")", R"(a";"b)", kNone},
        CommentCase{G::Php, " a #c", "a #c", kNone},
        // mysql: "#" outside quotes; ";" is text.
        CommentCase{G::Mysql, " a#c", "a", 2}, CommentCase{G::Mysql, R"( "a#b" #c)", "a#b", 7},
        CommentCase{G::Mysql, " a ; c", "a ; c", kNone},
        // The others read every mark after a value as text.
        CommentCase{G::Python, " a ; c # d", "a ; c # d", kNone},
        CommentCase{G::Systemd, " a ; c # d", "a ; c # d", kNone},
        CommentCase{G::Desktop, " a ; c # d", "a ; c # d", kNone},
        CommentCase{G::Samba, " a ; c # d", "a ; c # d", kNone},
        CommentCase{G::Windows, " a ; c # d", "a ; c # d", kNone},
        CommentCase{G::Generic, " a ; c # d", "a ; c # d", kNone}),
    [](const ::testing::TestParamInfo<CommentCase>& info) {
        return NameOf(info.param.dialect) + "_" + std::to_string(info.index);
    });

// The common grammar and the generic dialect read as the common grammar always has (each line
// trimmed, joined by LF, no quotes, escapes or comments); the exact grammar keeps the text.
TEST(ValueText, CommonGenericAndExactReadings) {
    // These two share one reading, so each text is asked of both. They differ only in what they
    // write: the generic dialect refuses more.
    for (const G dialect : {G::Common, G::Generic}) {
        // Only the blanks at the ends go. The quotes, the semicolon and the backslash with its n
        // stay as the characters they are.
        EXPECT_EQ(ReadValue(dialect, " \"a\" ; b\\n ").value, "\"a\" ; b\\n");
        // Three lines, each trimmed by itself: "a", "b" and "c". The CR goes with its line end, so
        // a file with CR LF gives the same value as one with LF.
        EXPECT_EQ(ReadValue(dialect, " a\r\n\t b \n c").value, "a\nb\nc");
        EXPECT_EQ(ReadValue(dialect, " \t").value, "");
    }
    // The blank after the delimiter belongs to the value here, which is why the round trip below
    // adds none for this grammar.
    EXPECT_EQ(ReadValue(G::Exact, " a ; \"b\" ").value, " a ; \"b\" ");
}

// What each dialect writes, byte for byte: git's and GLib's as `git config` and
// g_key_file_set_string write them, configparser's as it writes a value of lines.
struct WriteCase {
    G dialect;
    std::string_view value;
    // Compared only where the value is written; the refused cases leave it empty.
    std::string_view text;  // with lineEnd "\r\n" and continuationIndent "\t"
    // Also decides what the test expects WriteValue to return: true for None, false for any other
    // reason.
    Refusal why;            // None where the dialect writes the value
};

class WrittenAsProgramWrites : public ::testing::TestWithParam<WriteCase> {};

// One set of arguments serves all dialects. Line end and indent show only where a value is written
// over several lines, as in the Python cases; git, GLib and MySQL write a line break as an escape
// instead.
TEST_P(WrittenAsProgramWrites, Text) {
    const WriteCase& c = GetParam();
    // A text that no case expects, so that a WriteValue that returns true without setting it fails
    // the comparison below.
    std::string text = "left alone";
    Refusal why = Refusal::None;
    const bool written = WriteValue(c.dialect, c.value, "\r\n", "\t", text, why);
    // Checks both directions: a value that should be refused must not be written, and one with a
    // text must not be refused.
    EXPECT_EQ(written, c.why == Refusal::None) << NameOf(c.dialect) << " \"" << c.value << "\"";
    if (written) {
        EXPECT_EQ(text, c.text) << NameOf(c.dialect);
    } else {
        // The reason is part of the contract, so a refusal for another cause fails as well.
        EXPECT_EQ(why, c.why) << NameOf(c.dialect) << " \"" << c.value << "\"";
    }
}

// A short name that keeps the table's lines narrow.
constexpr Refusal kOk = Refusal::None;

// The forms follow from the readings above. Git puts quotes around blanks at the ends and comment
// marks, but escapes a quote or a backslash without them. Desktop escapes a blank only at the
// start, as it reads those at the end. PHP wraps a value already in quotes in a second pair, of
// which reading takes off the outer one. Samba refuses a run of blanks because it would read back
// as one. Python refuses a line that begins with a comment mark, for its reading would skip it.
// The generic dialect refuses what the dialects would write in different ways.
INSTANTIATE_TEST_SUITE_P(
    Writers, WrittenAsProgramWrites,
    ::testing::Values(
        WriteCase{G::Git, "plain", "plain", kOk}, WriteCase{G::Git, " lead", "\" lead\"", kOk},
        WriteCase{G::Git, "trail ", "\"trail \"", kOk}, WriteCase{G::Git, "a;b", "\"a;b\"", kOk},
        WriteCase{G::Git, "a#b", "\"a#b\"", kOk}, WriteCase{G::Git, "q\"x", "q\\\"x", kOk},
        WriteCase{G::Git, "back\\sl", "back\\\\sl", kOk}, WriteCase{G::Git, "t\tab", "t\\tab", kOk},
        WriteCase{G::Git, "l\nf", "l\\nf", kOk}, WriteCase{G::Git, "a  b", "a  b", kOk},
        WriteCase{G::Git, "", "", kOk}, WriteCase{G::Git, "bs\bx", "bs\bx", kOk},
        WriteCase{G::Git, "c\rr", "", Refusal::LineBreak},
        WriteCase{G::Desktop, " lead", "\\slead", kOk},
        WriteCase{G::Desktop, "\tlead", "\\tlead", kOk},
        WriteCase{G::Desktop, "trail ", "trail ", kOk},
        WriteCase{G::Desktop, " both ", "\\sboth ", kOk},
        WriteCase{G::Desktop, "a;b#c", "a;b#c", kOk}, WriteCase{G::Desktop, "t\tab", "t\tab", kOk},
        WriteCase{G::Desktop, "l\nf\rc\\", "l\\nf\\rc\\\\", kOk},
        WriteCase{G::Desktop, "\\s", "\\\\s", kOk},
        WriteCase{G::Desktop, "\xff", "", Refusal::Utf8Only},
        WriteCase{G::Python, "two\nlines\n\nblank", "two\r\n\tlines\r\n\t\r\n\tblank", kOk},
        WriteCase{G::Python, "\nfirst empty", "\r\n\tfirst empty", kOk},
        WriteCase{G::Python, "a ; b # c", "a ; b # c", kOk},
        WriteCase{G::Python, " lead", "", Refusal::Blank},
        WriteCase{G::Python, "x\n y", "", Refusal::LineBlank},
        WriteCase{G::Python, "x\n", "", Refusal::LineBlank},
        WriteCase{G::Python, "x\n#c", "", Refusal::LineComment},
        WriteCase{G::Python, "x\n;c", "", Refusal::LineComment},
        WriteCase{G::Python, "\xc2\xa0nb", "", Refusal::Blank},  // str.strip() takes U+00A0
        WriteCase{G::Python, "c\rr", "", Refusal::LineBreak},
        WriteCase{G::Systemd, "a ; b # \"c\"", "a ; b # \"c\"", kOk},
        WriteCase{G::Systemd, "end\\\\", "end\\\\", kOk},
        WriteCase{G::Systemd, "end\\", "", Refusal::TrailingBackslash},
        WriteCase{G::Systemd, "l\nf", "", Refusal::LineBreak},
        WriteCase{G::Systemd, "trail\t", "", Refusal::Blank},
        WriteCase{G::Php, "a;b", "\"a;b\"", kOk}, WriteCase{G::Php, " lead", "\" lead\"", kOk},
        WriteCase{G::Php, "\"quoted\"", "\"\"quoted\"\"", kOk},
        WriteCase{G::Php, "q\"x#\\", "q\"x#\\", kOk}, WriteCase{G::Php, "'s'", "'s'", kOk},
        WriteCase{G::Php, "l\nf", "", Refusal::LineBreak},
        WriteCase{G::Mysql, "a#b", "\"a#b\"", kOk},
        WriteCase{G::Mysql, "q\"x#", "\"q\\\"x#\"", kOk},
        WriteCase{G::Mysql, "a;b \"c\"", "a;b \"c\"", kOk},
        WriteCase{G::Mysql, "'single'", "\"'single'\"", kOk},
        WriteCase{G::Mysql, "back\\sl", "back\\\\sl", kOk},
        WriteCase{G::Mysql, "l\nf\rc", "l\\nf\\rc", kOk},
        WriteCase{G::Mysql, " both ", "\" both \"", kOk},
        WriteCase{G::Mysql, "voil\xc3\xa0", "\"voil\xc3\xa0\"", kOk},  // 0xA0 is a blank to it
        WriteCase{G::Samba, "a ; b # \"c\" \\x", "a ; b # \"c\" \\x", kOk},
        WriteCase{G::Samba, "a  b", "", Refusal::BlankRun},
        WriteCase{G::Samba, "a\t b", "", Refusal::BlankRun},
        WriteCase{G::Samba, "end\\", "", Refusal::TrailingBackslash},
        WriteCase{G::Samba, "\vlead", "", Refusal::Blank},
        WriteCase{G::Samba, "l\nf", "", Refusal::LineBreak},
        WriteCase{G::Windows, "a ; b # \\", "a ; b # \\", kOk},
        WriteCase{G::Windows, " both\t", "\" both\t\"", kOk},
        WriteCase{G::Windows, "'single'", "\"'single'\"", kOk},
        WriteCase{G::Windows, "\"", "\"", kOk},
        WriteCase{G::Windows, "l\nf", "", Refusal::LineBreak},
        WriteCase{G::Common, "a ; \"b\"", "a ; \"b\"", kOk},
        WriteCase{G::Common, "trail ", "", Refusal::Blank},
        WriteCase{G::Common, "l\nf", "", Refusal::LineBreak},
        WriteCase{G::Exact, " both ", " both ", kOk},
        WriteCase{G::Exact, "c\rr", "", Refusal::LineBreak},
        WriteCase{G::Generic, "plain text-1.2/x", "plain text-1.2/x", kOk},
        WriteCase{G::Generic, "a;b", "", Refusal::DialectsDiffer},
        WriteCase{G::Generic, "a#b", "", Refusal::DialectsDiffer},
        WriteCase{G::Generic, "\"q\"", "", Refusal::DialectsDiffer},
        WriteCase{G::Generic, "back\\sl", "", Refusal::DialectsDiffer},
        WriteCase{G::Generic, "a  b", "", Refusal::DialectsDiffer},
        WriteCase{G::Generic, " lead", "", Refusal::Blank},
        WriteCase{G::Generic, "l\nf", "", Refusal::LineBreak}),
    [](const ::testing::TestParamInfo<WriteCase>& info) {
        // Named as the reading cases are, by dialect and place in the list; a case inserted above
        // renumbers those that follow.
        return NameOf(info.param.dialect) + "_" + std::to_string(info.index);
    });

// Hostile values: quotes, comment marks, backslashes, blanks at the ends, tabs, line breaks,
// UTF-8 (with bytes that MariaDB takes for blanks), empty.
const std::array<std::string_view, 26> kHostile{"plain",
                                                "",
                                                " lead",
                                                "trail ",
                                                " both ",
                                                "a;b",
                                                "a#b",
                                                "a ; b # c",
                                                "q\"x",
                                                "\"quoted\"",
                                                "'single'",
                                                "\"",
                                                "back\\sl",
                                                "end\\",
                                                "end\\\\",
                                                "t\tab",
                                                "\tlead",
                                                "trail\t",
                                                "l\nf",
                                                "two\nlines\n\nblank",
                                                "\nfirst empty",
                                                "\xc3\xbc\xe2\x82\xac voil\xc3\xa0",
                                                "a  b",
                                                R"(\s\n\t)",
                                                "mix \"q\" ; # \\ \t end",
                                                "x\n"};

// The list the round trip runs over. A grammar added to Halvet is not covered by it until it
// stands here, with the size raised.
constexpr std::array<G, 11> kAll{G::Exact, G::Common, G::Python, G::Git,     G::Systemd, G::Desktop,
                                 G::Php,   G::Mysql,  G::Samba,  G::Windows, G::Generic};

// Whatever a dialect writes, its own reading gives back, after the delimiter's blank (the exact
// grammar's value has none) and with either line end; and whatever it refuses, it says why.
TEST(ValueText, EveryWrittenTextReadsBack) {
    // Asks 11 dialects for 26 values with two line ends, 572 combinations. It needs no table of
    // expected texts, so a new hostile value is tested by adding it to the array alone.
    for (const G dialect : kAll) {
        // The line end matters to a value written over several lines. Python writes "l\nf" as "l",
        // the line end, the indent and "f"; with CR LF as with LF it must read back with a bare
        // LF.
        for (const std::string_view lineEnd : {"\n", "\r\n"}) {
            for (const std::string_view value : kHostile) {
                // New for each value, so that neither a text nor a reason left by the value before
                // can make this one pass.
                std::string text;
                Refusal why = Refusal::None;
                // The indent of four blanks lets Python continue a value of lines; with an empty
                // one it would refuse them and the round trip would not be tried.
                if (WriteValue(dialect, value, lineEnd, "    ", text, why)) {
                    // WriteValue gives the text without the blank that stands after the delimiter,
                    // and ReadValue expects the raw text with it. The exact grammar would read
                    // that blank as part of the value: "plain" would come back as " plain".
                    const std::string raw = (dialect == G::Exact ? "" : " ") + text;
                    EXPECT_EQ(ReadValue(dialect, raw).value, value)
                        << NameOf(dialect) << " wrote \"" << text << "\"";
                } else {
                    // A refusal is allowed here, whichever value it is. Whether the right ones are
                    // refused is for the table of written texts and the next test to say.
                    EXPECT_NE(why, Refusal::None) << NameOf(dialect) << " \"" << value << "\"";
                }
            }
        }
    }
}

// The dialects that have a form for every value (escapes, quotes) write each hostile one; only
// Git refuses a CR, which would end the line.
TEST(ValueText, EscapingDialectsWriteEveryValue) {
    // These three write a line break as an escape, so they need no continuation lines and get an
    // empty indent.
    for (const G dialect : {G::Git, G::Desktop, G::Mysql}) {
        // None of the hostile values holds a CR, so git has a form for each of them. One with a CR
        // added to the array would fail here for git, and so would one that is not UTF-8 for the
        // desktop dialect.
        for (const std::string_view value : kHostile) {
            std::string text;
            Refusal why = Refusal::None;
            // Only that a text is written; that it reads back as the same value is checked by the
            // test above.
            EXPECT_TRUE(WriteValue(dialect, value, "\n", "", text, why))
                << NameOf(dialect) << " \"" << value << "\"";
        }
    }
}

// Every value that the generic dialect takes at once as one that every dialect writes as it
// stands is written so by each of them: all texts of one and two bytes, and some longer.
TEST(ValueText, WhatTheGenericDialectTakesAtOnceEveryDialectWritesAsItStands) {
    // Longer texts, as one or two bytes cannot show a blank between words or a whole word such as
    // "on". Three of them have a blank at an end or a run of blanks, which Python or Samba
    // refuses, so the quick check must not take them.
    std::vector<std::string> values{"a value of words, = and [brackets] and ${VAR} and on", "a  b",
                                    " a", "a ", "x y z"};
    // The counters are int since they must reach 256 to end the loop, a value that no char holds.
    // With the five texts above this makes 5 + 256 + 65536 = 65797 values.
    for (int a = 0; a < 256; ++a) {
        // A count and a character: a string of one byte, also for the byte 0, which a C string
        // could not hold.
        values.emplace_back(1, static_cast<char>(a));
        for (int b = 0; b < 256; ++b) {
            // The braces matter: they list two characters. With parentheses the first would be
            // taken as a count and the second repeated that many times.
            values.push_back(std::string{static_cast<char>(a), static_cast<char>(b)});
        }
    }
    std::size_t taken = 0;
    for (const std::string& value : values) {
        // The claim goes one way only. A value that is not taken may still be written as it stands
        // by every dialect, so it is passed over, not failed.
        if (!EveryDialectWritesAsItStands(value)) {
            continue;
        }
        ++taken;
        // The eight dialects of real programs. Exact, common and generic are left out, having no
        // program behind them whose form could differ.
        for (const G dialect :
             {G::Python, G::Git, G::Systemd, G::Desktop, G::Php, G::Mysql, G::Samba, G::Windows}) {
            std::string text;
            Refusal why = Refusal::None;
            // Fatal, unlike the checks in the tests above: a fault in the quick check could fail
            // for thousands of values, and the first one tells enough.
            ASSERT_TRUE(WriteValue(dialect, value, "\n", "", text, why))
                << NameOf(dialect) << " \"" << value << "\"";
            // To be written is not enough. Git writes "a;b", but in quotes, so a quick check that
            // took it would pass the line above and fail here.
            ASSERT_EQ(text, value) << NameOf(dialect);
        }
    }
    // Without a floor, a check that never takes anything would skip every value and pass. Letters
    // and digits alone give 62 * 62 = 3844 pairs, so more than 7000 asks for much of the
    // punctuation as well.
    EXPECT_GT(taken, std::size_t{7000});  // the plain texts are taken, not only a few
}

// A value of lines needs an indent that continues it.
TEST(ValueText, PythonLinesNeedAnIndent) {
    // Both calls pass the same value and differ only in the indent, so the indent alone decides
    // between refusal and text.
    std::string text;
    Refusal why = Refusal::None;
    // With no indent the second line would begin at the margin and be read as a line of its own,
    // not as part of the value. It is refused as a line break, the reason that dialects without
    // continued values give.
    EXPECT_FALSE(WriteValue(G::Python, "a\nb", "\n", "", text, why));
    EXPECT_EQ(why, Refusal::LineBreak);
    // The indent goes before each line but the first, and reading takes it off again.
    EXPECT_TRUE(WriteValue(G::Python, "a\nb", "\n", "  ", text, why));
    EXPECT_EQ(text, "a\n  b");
}

// Git's section names in both directions: from the text inside a header's brackets to the dotted
// name, and from the name back to the header.
TEST(ValueText, GitSectionNames) {
    using halvet::detail::grammar::GitHeaderInside;
    using halvet::detail::grammar::GitSectionName;
    // As `git config --list` names them.
    EXPECT_EQ(GitSectionName("remote \"origin\""), "remote.origin");
    // Only the part before the quotes is put in lower case; git compares the quoted part case by
    // case, so "Origin" and "origin" are two sections.
    EXPECT_EQ(GitSectionName("Remote \"Origin\""), "remote.Origin");
    // The blanks before the quotes may be several. Inside them a backslash gives the character
    // after it, whatever that is: the escaped quote becomes a quote, two backslashes one, and
    // "\\q" just "q".
    EXPECT_EQ(GitSectionName(R"(s   "x\"y\\z\q")"), "s.x\"y\\zq");
    // The older form without quotes has no part that keeps its case, so the whole name is put in
    // lower case.
    EXPECT_EQ(GitSectionName("S.Sub"), "s.sub");
    EXPECT_EQ(GitSectionName("core"), "core");
    // A dot within the quotes is kept as it is, so a name can hold more dots than the one that
    // joins its parts.
    EXPECT_EQ(GitSectionName("url \"https://a.b/\""), "url.https://a.b/");
    // As `git config` writes them.
    EXPECT_EQ(GitHeaderInside("remote.origin"), "remote \"origin\"");
    // Lower case before the first dot, unchanged after it, as in the reading above.
    EXPECT_EQ(GitHeaderInside("Remote.Origin"), "remote \"Origin\"");
    EXPECT_EQ(GitHeaderInside("url.https://a.b/"), "url \"https://a.b/\"");
    // A quote and a backslash each get a backslash before them, as either would otherwise end or
    // change the quoted part.
    EXPECT_EQ(GitHeaderInside("s.x\"y\\z"), R"(s "x\"y\\z")");
    // No dot, so no quoted part, not even an empty one.
    EXPECT_EQ(GitHeaderInside("core"), "core");
    // Names whose first part is in lower case already. "Remote.Origin" could not stand here, since
    // it comes back as "remote.Origin".
    for (const std::string_view name : {"remote.origin", "url.https://a.b/", "s.x\"y\\z", "core"}) {
        EXPECT_EQ(GitSectionName(GitHeaderInside(name)), name);
    }
}

}  // namespace
