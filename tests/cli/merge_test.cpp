// merge: every key of an INI text on standard input set in FILE, in its section or in SECTION for
// the keys above the text's first header, FILE's layout kept; all in one save.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tool_runner.hpp"

namespace halvet::test {
namespace {

// Runs the tool's merge command with a fragment on standard input and compares the saved file byte
// for byte. Parameterised cases write a starting file, feed the input and expect an empty stdout
// and an exact result. The single tests take what does not fit that shape: a file not there yet,
// refusals with status 2 that must leave the old bytes, and input without keys.
struct MergeCase {
    // Becomes part of the test's name, so it must be unique and hold nothing but letters, digits
    // and underscores.
    std::string name;
    std::string before;
    std::vector<std::string> args;
    std::string input;
    std::string after;
};

// GoogleTest finds this by the argument's type and prints the name in place of a dump of the
// struct's bytes.
void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class Merge : public ToolTest, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(Merge, SetsEveryKeyOfTheInputInOneSave) {
    const MergeCase& c = GetParam();
    Write(c.before);
    ExpectSuccess(RunWithInput(c.args, c.input), "");
    EXPECT_EQ(Saved(), c.after);
}

constexpr std::string_view kSettings =
    "; settings\n"
    "[server]\n"
    "port=8080\n"
    "; the host\n"
    "host=localhost\n"
    "\n"
    "[log]\n"
    "level=info\n";

// In the first case port changes on its own line, tls joins the end of [server] ahead of the blank
// line, and the unknown [cache] goes to the end after a blank line. The sections keep the file's
// order although the input names [log] first. The CR LF case shows that the file's line ends win
// and that the input's byte order mark is dropped.
INSTANTIATE_TEST_SUITE_P(
    Fragments, Merge,
    ::testing::Values(
        MergeCase{"ExistingAndNewKeysAndSectionsCommentsLeftOut",
                  std::string(kSettings),
                  {"FILE", "merge"},
                  "; from the deployment\n[log]\nlevel=debug\n\n[server]\nport=9090\ntls=on\n"
                  "; new\n[cache]\nsize=64\n",
                  "; settings\n[server]\nport=9090\n; the host\nhost=localhost\ntls=on\n\n[log]\n"
                  "level=debug\n\n[cache]\nsize=64\n"},
        MergeCase{"KeysAboveTheFirstHeaderGoToSection",
                  std::string(kSettings),
                  {"FILE", "merge", "server"},
                  "port=1\n[log]\nfile=x.log\n",
                  "; settings\n[server]\nport=1\n; the host\nhost=localhost\n\n[log]\n"
                  "level=info\nfile=x.log\n"},
        MergeCase{"AKeyTwiceInTheInputLastWins",
                  std::string(kSettings),
                  {"FILE", "merge"},
                  "[log]\nlevel=warn\nlevel=error\n",
                  "; settings\n[server]\nport=8080\n; the host\nhost=localhost\n\n[log]\n"
                  "level=error\n"},
        MergeCase{"CrLfInputIntoAnLfFile",
                  std::string(kSettings),
                  {"FILE", "merge"},
                  "\xEF\xBB\xBF[log]\r\nlevel=trace\r\n",
                  "; settings\n[server]\nport=8080\n; the host\nhost=localhost\n\n[log]\n"
                  "level=trace\n"},
        MergeCase{"IntoAZeroByteFile",
                  "",
                  {"FILE", "merge", "main"},
                  "a=1\n[other]\nb=2\n",
                  "[main]" + std::string(kNewLine) + "a=1" + std::string(kNewLine) +
                      std::string(kNewLine) + "[other]" + std::string(kNewLine) + "b=2" +
                      std::string(kNewLine)}),
    [](const ::testing::TestParamInfo<MergeCase>& info) { return info.param.name; });

// The new file gets kNewLine ends although the input ends its lines in LF.
TEST_F(ToolTest, MergeCreatesAMissingFile) {
    ExpectSuccess(RunWithInput({"FILE", "merge"}, "[s]\nk=v\n"), "");
    EXPECT_EQ(Saved(), "[s]" + std::string(kNewLine) + "k=v" + std::string(kNewLine));
}

TEST_F(ToolTest, MergeOfUtf16InputIsRefusedAndWritesNothing) {
    constexpr std::string_view kBefore = "[s]\nk=v\n";
    Write(kBefore);
    // The explicit 18 (a mark of 2 bytes and 8 characters of 2) is needed because a plain literal
    // would stop at its first NUL.
    const ToolRun run =
        RunWithInput({"FILE", "merge"}, std::string("\xFF\xFE[\0s\0]\0\n\0k\0=\0w\0\n\0", 18));
    ExpectFailure(run, 2);
    EXPECT_EQ(Saved(), kBefore);
}

// A refused key refuses the merge: a UTF-16 file cannot hold bytes that are not UTF-8.
TEST_F(ToolTest, MergeWithARefusedKeyWritesNothing) {
    const std::string before("\xFF\xFE[\0s\0]\0\n\0k\0=\0v\0\n\0", 18);
    Write(before);
    // k=w is valid and comes before j, so the unchanged file shows that no key is saved ahead of
    // the refused one.
    const ToolRun run = RunWithInput({"FILE", "merge"}, "[s]\nk=w\nj=\xFF\n");
    ExpectFailure(run, 2);
    EXPECT_NE(run.err.find("\"j\""), std::string::npos) << run.err;
    EXPECT_EQ(Saved(), before);
}

// Nothing to set still counts as success, but without a key there is no save that would create the
// file.
TEST_F(ToolTest, MergeIntoAMissingFileWithNothingToSetMakesNoFile) {
    ExpectSuccess(RunWithInput({"FILE", "merge"}, "; only a comment\n"), "");
    EXPECT_FALSE(std::filesystem::exists(FsPath(file_)));
}

}  // namespace
}  // namespace halvet::test
