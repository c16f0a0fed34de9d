// An edit that leaves every byte as it is writes nothing: the file keeps its time, and the status
// with --exit-code or --check tells a change from none.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tool_cases.hpp"

namespace halvet::test {
namespace {

// Runs the tool with edits whose result equals the file it starts from, and checks that bytes,
// write time and folder content stay as they were. Each ToolCase brings a starting text, arguments
// and perhaps input, and the parameterized test runs it under four option sets. A second test
// covers the opposite side: a table of edits with the exit status expected, whether the file
// changed, and the status of a second identical call.
class NoChange : public ToolCases {
protected:
    // A time the tool cannot hit by chance.
    static std::filesystem::file_time_type LongAgo() {
        // 400 days back is far from the current time, which is what a rewrite of the file would
        // leave on it.
        return std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    }
};

TEST_P(NoChange, WritesNothingAndSaysSo) {
    const ToolCase& c = GetParam();
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, {"--exit-code"}, {"--check"}, {"--diff"}}) {
        SCOPED_TRACE(options.empty() ? "no option" : options[0]);
        Write(c.before);
        std::filesystem::last_write_time(FsPath(file_), LongAgo());
        // The time is read back and not kept from LongAgo(), because a file system may store it in
        // coarser steps than the clock gives.
        const auto before = std::filesystem::last_write_time(FsPath(file_));
        // Options go first: what comes after FILE is taken as an operand.
        std::vector<std::string> args = options;
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Empty output holds for --diff too, as no change means no diff, and --exit-code and
        // --check also end in success here.
        ExpectSuccess(RunWithInput(args, c.input), "");
        EXPECT_EQ(Saved(), c.before);
        EXPECT_EQ(std::filesystem::last_write_time(FsPath(file_)), before);
        // Nothing else in the folder: no temporary file left behind, none for the input but ours.
        std::size_t entries = 0;
        for (const auto& entry : std::filesystem::directory_iterator(FsPath(dir_.File("")))) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "settings.ini" || name == "input.ini") << name;
            ++entries;
        }
        // The loop rejects foreign names; the count also demands that both known files are there,
        // even for cases with no input text.
        EXPECT_EQ(entries, 2U);
    }
}

// The case that sets a to 2 and back to 1 shows that the final text counts, not the single steps.
INSTANTIATE_TEST_SUITE_P(
    Edits, NoChange,
    ::testing::Values(
        ToolCase{.name = "SetOfTheValueItHas",
                 .before = "; c\r\n[s]\r\na=1\r\n",
                 .args = {"FILE", "set", "s", "a", "1"}},
        ToolCase{.name = "SetOfSeveralValuesTheyHave",
                 .before = "[s]\na=1\nb=2\n[t]\nc=3\n",
                 .args = {"FILE", "set", "s", "b", "2", "a", "1"}},
        ToolCase{.name = "SetThatChangesAValueAndSetsItBack",
                 .before = "[s]\na=1\n",
                 .args = {"FILE", "set", "s", "a", "2", "a", "1"}},
        ToolCase{.name = "SetOfTheLastLineThatHasNoLineEnd",
                 .before = "[s]\na=1\nb=2",
                 .args = {"FILE", "set", "s", "b", "2"}},
        ToolCase{.name = "SetOnAFileWithAByteOrderMark",
                 .before = "\xEF\xBB\xBF[s]\r\na=1\r\n",
                 .args = {"FILE", "set", "s", "a", "1"}},
        ToolCase{.name = "MergeOfValuesItHas",
                 .before = "[s]\na=1\n\n[t]\nb=2\n",
                 .args = {"FILE", "merge"},
                 .input = "; the same again\n[t]\nb=2\n[s]\na=1\n"},
        ToolCase{.name = "MergeOfNothing", .before = "[s]\na=1\n", .args = {"FILE", "merge"}},
        ToolCase{.name = "MergeOfOnlyComments",
                 .before = "[s]\na=1\n",
                 .args = {"FILE", "merge", "s"},
                 .input = "; nothing\n"}),
    CaseName);

// 0 stays success for scripts that know nothing else; 4 only where asked for.
TEST_F(ToolTest, ExitStatusTellsAChangeOnlyWhenAskedTo) {
    struct Case {
        std::vector<std::string> args;
        int status;
        bool written;
        int again;  // the status of the same call on the file it left
    };
    // With --exit-code the delete removes the key, so the second call finds none and gives 1. With
    // --check nothing is written, so the same delete gives 4 both times.
    for (const Case& c :
         {Case{{"FILE", "set", "s", "a", "2"}, 0, true, 0},
          Case{{"--exit-code", "FILE", "set", "s", "a", "2"}, 4, true, 0},
          Case{{"--exit-code", "FILE", "delete", "s", "a"}, 4, true, 1},
          Case{{"--check", "FILE", "set", "s", "a", "2"}, 4, false, 4},
          Case{{"--check", "FILE", "delete", "s"}, 4, false, 4},
          Case{{"--check", "--exit-code", "FILE", "set", "s", "b", "1"}, 4, false, 4},
          Case{{"--check", "FILE", "set", "s", "a", "1"}, 0, false, 0},
          Case{{"--exit-code", "FILE", "set", "s", "a", "1"}, 0, false, 0}}) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        constexpr std::string_view kFile = "[s]\na=1\n";
        Write(kFile);
        const ToolRun run = Run(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "") << "a change is no failure";
        EXPECT_EQ(Saved() != kFile, c.written);
        // This second call may edit the file again, so it comes after the comparison with Saved().
        EXPECT_EQ(Run(c.args).status, c.again);
    }
}

}  // namespace
}  // namespace halvet::test
