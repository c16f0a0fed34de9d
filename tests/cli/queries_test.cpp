// sections, keys, count and get: what they print and how they exit, on one file that holds the
// awkward cases (two sections of one name, the empty name, names that begin with "-", UTF-8).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool_runner.hpp"

namespace halvet::test {
namespace {

// Runs the tool's query commands on a settings file, one call per table row, and checks what they
// print and their exit status. A row holds the arguments, the expected output and the status. The
// parameterised test writes the text below, runs the row and then compares the saved bytes with
// what was written, so a query that alters the file fails too. A second table does the same on a
// 0-byte file, and a last test covers LF line ends. The expected lists and counts come from this
// text, so a line added to it can change several rows.
constexpr std::string_view kSettings =
    "; shop settings\r\n"
    "[server]\r\n"
    "host=example.org\r\n"
    "port=8080\r\n"
    "empty=\r\n"
    "spaced = two words \r\n"
    "\r\n"
    "[client]\r\n"
    "; how often to try\r\n"
    "retries=3\r\n"
    "[server]\r\n"
    "port=9090\r\n"
    "extra=yes\r\n"
    "[]\r\n"
    "=nameless\r\n"
    "[-dash]\r\n"
    "-k=-v\r\n"
    "[設定]\r\n"
    "名前=値\r\n";

struct QueryCase {
    std::vector<std::string> args;
    std::string out;  // what stdout holds on success
    // 0 for an answer, 1 when the section or key asked for is not there, 2 when the arguments are
    // wrong. For a status other than 0 the test does not look at out.
    int status;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of QueryCase. A failing case is then shown by its arguments and not as raw bytes.
void PrintTo(const QueryCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.args); }

// WithParamInterface and not TestWithParam, because ToolTest already brings the GoogleTest base
// class and TestWithParam would bring it a second time.
class Query : public ToolTest, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(Query, PrintsTheAnswerAndLeavesTheFileAlone) {
    const QueryCase& c = GetParam();
    Write(kSettings);
    const ToolRun run = Run(c.args);
    if (c.status == 0) {
        ExpectSuccess(run, c.out);
    } else {
        ExpectFailure(run, c.status);
        // The message has to name the file even when the arguments are at fault, as in the get row
        // with status 2.
        EXPECT_NE(run.err.find(file_), std::string::npos) << run.err;
    }
    // Compared byte for byte, so a query that rewrote the CR LF ends or trimmed the blanks of the
    // "spaced" line would show here.
    EXPECT_EQ(Saved(), kSettings);
}

// Names come in file order, and a repeated section is listed again. The empty line before -dash is
// the section with the empty name.
INSTANTIATE_TEST_SUITE_P(
    Sections, Query,
    ::testing::Values(
        QueryCase{{"FILE", "sections"}, "server\nclient\nserver\n\n-dash\n設定\n", 0},
        QueryCase{{"--", "FILE", "sections"}, "server\nclient\nserver\n\n-dash\n設定\n", 0}));

// By default the blank after "spaced" is dropped; with --exact it stays, and the second server
// section is not read. The name given is matched as it stands, so "Server" and "server " find
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Keys, Query,
    ::testing::Values(
        QueryCase{{"--exact", "FILE", "keys", "server"}, "host\nport\nempty\nspaced \n", 0},
        // Both sections named server, read as one, as get reads them.
        QueryCase{
            {"--first", "FILE", "keys", "server"}, "host\nport\nempty\nspaced\nport\nextra\n", 0},
        QueryCase{{"FILE", "keys", "server"}, "host\nport\nempty\nspaced\nport\nextra\n", 0},
        QueryCase{{"FILE", "keys", "client"}, "retries\n", 0},
        QueryCase{{"FILE", "keys", ""}, "\n", 0},
        QueryCase{{"FILE", "keys", "--", "-dash"}, "-k\n", 0},
        QueryCase{{"FILE", "keys", "設定"}, "名前\n", 0},
        QueryCase{{"FILE", "keys", "Server"}, "", 1}, QueryCase{{"FILE", "keys", "server "}, "", 1},
        QueryCase{{"FILE", "keys", "nosuch"}, "", 1}));

// The total is 4 + 1 + 2 + 1 + 1 + 1 = 10 in file order, without comments and blank lines. For
// server that makes 4 + 2 = 6, or 4 under --exact. A section that is not there counts 0 and
// succeeds, while keys fails on it.
INSTANTIATE_TEST_SUITE_P(Count, Query,
                         ::testing::Values(QueryCase{{"FILE", "count"}, "10\n", 0},
                                           QueryCase{
                                               {"--exact", "FILE", "count", "server"}, "4\n", 0},
                                           QueryCase{{"FILE", "count", "server"}, "6\n", 0},
                                           QueryCase{{"FILE", "count", "client"}, "1\n", 0},
                                           QueryCase{{"FILE", "count", ""}, "1\n", 0},
                                           QueryCase{{"FILE", "count", "nosuch"}, "0\n", 0}));

// port stands in both server sections: the later value, 9090, wins by default, and 8080 under
// --first or --exact. A key that is there with an empty value prints an empty line and ignores the
// fallback. A missing key prints the fallback, even an empty one, with status 0.
INSTANTIATE_TEST_SUITE_P(
    Get, Query,
    ::testing::Values(QueryCase{{"--exact", "FILE", "get", "server", "port"}, "8080\n", 0},
                      QueryCase{{"--first", "FILE", "get", "server", "port"}, "8080\n", 0},
                      QueryCase{{"FILE", "get", "server", "port"}, "9090\n", 0},
                      QueryCase{{"--ignore-case", "FILE", "get", "SERVER", "Port"}, "9090\n", 0},
                      QueryCase{{"FILE", "get", "SERVER", "Port"}, "", 1},
                      QueryCase{{"FILE", "get", "server", "extra"}, "yes\n", 0},
                      QueryCase{{"FILE", "get", "server", "empty"}, "\n", 0},
                      QueryCase{{"FILE", "get", "server", "empty", "fallback"}, "\n", 0},
                      QueryCase{
                          {"--exact", "FILE", "get", "server", "spaced "}, " two words \n", 0},
                      QueryCase{{"--exact", "FILE", "get", "server", "spaced"}, "", 1},
                      QueryCase{{"FILE", "get", "server", "spaced"}, "two words\n", 0},
                      QueryCase{{"FILE", "get", "server", "spaced "}, "", 1},
                      QueryCase{{"FILE", "get", "server", "missing"}, "", 1},
                      QueryCase{{"FILE", "get", "server", "missing", "fallback"}, "fallback\n", 0},
                      QueryCase{{"FILE", "get", "server", "missing", ""}, "\n", 0},
                      QueryCase{{"FILE", "get", "--", "server", "missing", "-1"}, "-1\n", 0},
                      // Among the operands "--" is one: here a fifth, one too many.
                      QueryCase{{"FILE", "get", "server", "missing", "--", "-1"}, "", 2},
                      QueryCase{{"FILE", "get", "nosuch", "port"}, "", 1},
                      QueryCase{{"FILE", "get", "client", "retries"}, "3\n", 0},
                      QueryCase{{"FILE", "get", "client", "; how often to try"}, "", 1},
                      QueryCase{{"FILE", "get", "", ""}, "nameless\n", 0},
                      QueryCase{{"--", "FILE", "get", "-dash", "-k"}, "-v\n", 0},
                      QueryCase{{"FILE", "get", "設定", "名前"}, "値\n", 0}));

struct EmptyCase {
    std::vector<std::string> args;
    std::string out;
    int status;
};

void PrintTo(const EmptyCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.args); }

class ZeroByteFile : public ToolTest, public ::testing::WithParamInterface<EmptyCase> {};

// A 0-byte file is a document without sections, not a file that cannot be read.
TEST_P(ZeroByteFile, IsAnEmptyDocument) {
    const EmptyCase& c = GetParam();
    Write("");
    const ToolRun run = Run(c.args);
    if (c.status == 0) {
        ExpectSuccess(run, c.out);
    } else {
        ExpectFailure(run, c.status);
    }
    // This matters most for the two delete rows: a delete that finds nothing must not write so
    // much as a line end.
    EXPECT_EQ(Saved(), "");
}

// Without a section, sections and count still succeed; keys, get and delete fail with 1, unless
// get has a fallback.
INSTANTIATE_TEST_SUITE_P(Queries, ZeroByteFile,
                         ::testing::Values(EmptyCase{{"FILE", "sections"}, "", 0},
                                           EmptyCase{{"FILE", "count"}, "0\n", 0},
                                           EmptyCase{{"FILE", "count", "s"}, "0\n", 0},
                                           EmptyCase{{"FILE", "keys", "s"}, "", 1},
                                           EmptyCase{{"FILE", "get", "s", "k"}, "", 1},
                                           EmptyCase{{"FILE", "get", "s", "k", "d"}, "d\n", 0},
                                           EmptyCase{{"FILE", "delete", "s"}, "", 1},
                                           EmptyCase{{"FILE", "delete", "s", "k"}, "", 1}));

// Files written on Unix end lines in LF alone, and the last line often has no line end.
TEST_F(ToolTest, ReadsLinesEndedByLineFeedsAndAnUnendedLastLine) {
    // No line end follows b=2, so the last get shows that the final line is read in full.
    Write("; c\n[s]\na=1\nb=2");
    ExpectSuccess(Run({"FILE", "sections"}), "s\n");
    ExpectSuccess(Run({"FILE", "keys", "s"}), "a\nb\n");
    ExpectSuccess(Run({"FILE", "get", "s", "b"}), "2\n");
}

}  // namespace
}  // namespace halvet::test
