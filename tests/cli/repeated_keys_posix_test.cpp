// set --all, delete and add with --value-pattern beside git config's --replace-all, --unset-all
// and --add on one git config file: after each, git config's own reading of the two files (every
// name and value, in order) must agree.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tool_runner.hpp"

namespace halvet::test {
namespace {

// Applies a change with the tool to one copy of this text and the matching git config command to
// another, then has git list both copies and compares the lists. Comparing what git reads, not the
// bytes, leaves either side free in its layout, while names, values and their order must agree.
// The three fetch lines, split by pushurl, give the patterns something to choose from.
constexpr std::string_view kGitConfig =
    "[core]\n"
    "\tbare = false\n"
    "[remote \"origin\"]\n"
    "\turl = https://example.org/repo.git\n"
    "\tfetch = +refs/heads/*:refs/remotes/origin/*\n"
    "\tfetch = +refs/tags/*:refs/tags/*\n"
    "\tpushurl = ssh://example.org/repo.git\n"
    "\tfetch = +refs/notes/*:refs/notes/*\n"
    "[branch \"main\"]\n"
    "\tremote = origin\n";

struct GitCase {
    std::string name;
    std::vector<std::string> halvet;  // the tool's arguments, FILE for the file
    std::string git;                  // git config's arguments after -f FILE, shell-quoted
};

// Shows a failing case by its name; GoogleTest looks this overload up through the type of its
// argument.
void PrintTo(const GitCase& c, std::ostream* os) { *os << c.name; }

class BesideGitConfig : public ToolTest, public ::testing::WithParamInterface<GitCase> {
protected:
    // Returns the exit status of the command, or -1 when it did not exit normally, for instance
    // when a signal ended it.
    static int Shell(const std::string& command) {
        const int status = std::system(command.c_str());  // NOLINT(cert-env33-c): a test's tool
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // git config's reading of the file at path: every name=value in file order.
    [[nodiscard]] std::string GitList(const std::string& path) const {
        // Goes through a file because std::system gives back a status and no output. The single
        // quotes in the command hold as long as the path has none itself.
        const std::string out = dir_.File("list.out");
        EXPECT_EQ(Shell("git config -f '" + path + "' --list >'" + out + "'"), 0);
        return ReadBytes(out);
    }
};

TEST_P(BesideGitConfig, GitReadsTheSameSettings) {
    // A shell that cannot find git exits with 127, so a machine without it skips the case.
    if (Shell("git --version >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "git is not installed";
    }
    const GitCase& c = GetParam();
    Write(kGitConfig);
    const std::string gits = dir_.File("git.config");
    WriteBytes(gits, kGitConfig);
    const ToolRun run = Run(c.halvet);
    ASSERT_EQ(run.status, 0) << ::testing::PrintToString(run);
    ASSERT_EQ(Shell("git config -f '" + gits + "' " + c.git), 0) << c.git;
    // Guards against an empty agreement: if neither side had changed anything, the two lists would
    // match and prove nothing.
    ASSERT_NE(ReadBytes(gits), kGitConfig) << "git changed nothing: " << c.git;
    EXPECT_EQ(GitList(file_), GitList(gits)) << Saved();
}

// The tool takes the whole text between the brackets as the section's name, quotes included; git
// writes the same section as remote.origin.
const std::string kRemote = "remote \"origin\"";

// With --all, set leaves one line in place of those that match: "heads|notes" and "!tags" both
// pick two of the three fetch lines, and "pull" picks none, so a line is added. --fixed-value
// compares the text literally, which matters for values with + and *, special in a regular
// expression. The git side is quoted because it passes through a shell; the tool's arguments are a
// list and are not.
INSTANTIATE_TEST_SUITE_P(
    RemoteFetch, BesideGitConfig,
    ::testing::Values(
        GitCase{"Add",
                {"FILE", "add", kRemote, "fetch", "+refs/pull/*:refs/pull/*"},
                "--add remote.origin.fetch '+refs/pull/*:refs/pull/*'"},
        GitCase{"ReplaceAll",
                {"--all", "FILE", "set", kRemote, "fetch", "+refs/x:refs/x"},
                "--replace-all remote.origin.fetch '+refs/x:refs/x'"},
        GitCase{"ReplaceAllMatching",
                {"--all", "--value-pattern=^\\+refs/(heads|notes)/", "FILE", "set", kRemote,
                 "fetch", "+refs/x:refs/x"},
                "--replace-all remote.origin.fetch '+refs/x:refs/x' '^\\+refs/(heads|notes)/'"},
        GitCase{"ReplaceAllNotMatching",
                {"--all", "--value-pattern=!tags", "FILE", "set", kRemote, "fetch", "y"},
                "--replace-all remote.origin.fetch y '!tags'"},
        GitCase{"ReplaceAllMatchingNothingAdds",
                {"--all", "--value-pattern=pull", "FILE", "set", kRemote, "fetch", "z"},
                "--replace-all remote.origin.fetch z pull"},
        GitCase{"ReplaceAllFixedValue",
                {"--all", "--value-pattern=+refs/tags/*:refs/tags/*", "--fixed-value", "FILE",
                 "set", kRemote, "fetch", "t"},
                "--fixed-value --replace-all remote.origin.fetch t '+refs/tags/*:refs/tags/*'"},
        GitCase{"UnsetAll",
                {"--all", "FILE", "delete", kRemote, "fetch"},
                "--unset-all remote.origin.fetch"},
        GitCase{"UnsetAllMatching",
                {"--value-pattern=heads|notes", "FILE", "delete", kRemote, "fetch"},
                "--unset-all remote.origin.fetch 'heads|notes'"},
        GitCase{"UnsetAllFixedValue",
                {"--value-pattern=+refs/tags/*:refs/tags/*", "--fixed-value", "FILE", "delete",
                 kRemote, "fetch"},
                "--fixed-value --unset-all remote.origin.fetch '+refs/tags/*:refs/tags/*'"}),
    [](const ::testing::TestParamInfo<GitCase>& info) { return info.param.name; });

}  // namespace
}  // namespace halvet::test
