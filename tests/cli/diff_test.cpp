// --diff: the change as a unified diff on stdout, with or without --check; nothing for an edit
// that changes nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tool_runner.hpp"

namespace halvet::test {
namespace {

// Runs edit commands with --diff on small files and compares the printed diff, the exit status and
// the file's bytes with what a table of cases expects. Two tests share that table: one lets the
// edit go through, the other adds --check and demands the same diff from a file left alone. Both
// first step into the test's folder, since the header names the file from there, and then put the
// starting file in place. A last test, outside the table, covers a UTF-16 file, for which the
// command is refused.
struct DiffCase {
    std::string name;
    std::string before;  // "" and missing: the file does not exist
    bool missing;
    std::vector<std::string> args;  // after --diff
    std::string diff;               // with NAME for the file's name
    // What the run without --check must leave; the --check run compares with before instead.
    std::string after;
};

// GoogleTest finds this by the argument's namespace and prints the case's name in failures instead
// of its raw bytes.
void PrintTo(const DiffCase& c, std::ostream* os) { *os << c.name; }

// What merge reads; the other commands do not read their input.
constexpr std::string_view kInput = "[t]\nb=2\n";

class Diff : public ToolTest, public ::testing::WithParamInterface<DiffCase> {
protected:
    [[nodiscard]] std::string Expected(std::string text) const {
        for (std::size_t at = text.find("NAME"); at != std::string::npos;
             at = text.find("NAME", at)) {
            // The search goes on from the start of the replacement, which holds no NAME itself, so
            // the loop ends.
            text.replace(at, 4, "settings.ini");
        }
        return text;
    }
    // A missing case writes nothing, since even an empty file would be an existing one and the
    // diff could not start from /dev/null.
    void Prepare() const {
        if (!GetParam().missing) {
            Write(GetParam().before);
        }
    }
    // The option goes ahead of the case's own arguments, which start with FILE.
    [[nodiscard]] std::vector<std::string> Args(std::string option) const {
        std::vector<std::string> args{std::move(option)};
        args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
        return args;
    }
};

TEST_P(Diff, PrintsTheChangeAndMakesIt) {
    const InFolder here(dir_.Path());
    Prepare();
    ExpectSuccess(RunWithInput(Args("--diff"), kInput), Expected(GetParam().diff));
    EXPECT_EQ(Saved(), GetParam().after);
}

TEST_P(Diff, WithCheckPrintsTheChangeAndWritesNothing) {
    const InFolder here(dir_.Path());
    Prepare();
    std::vector<std::string> args = Args("--diff");
    // Put in front, so the call starts with --check --diff and the rest is the same as in the test
    // above.
    args.insert(args.begin(), "--check");
    const ToolRun checked = RunWithInput(args, kInput);
    // Every case in the table changes something, so --check has to answer 4 here and not 0.
    EXPECT_EQ(checked.status, 4) << ::testing::PrintToString(checked);
    EXPECT_EQ(checked.out, Expected(GetParam().diff));
    EXPECT_EQ(checked.err, "");
    if (GetParam().missing) {
        EXPECT_FALSE(std::filesystem::exists(FsPath(file_))) << "--check made the file";
    } else {
        EXPECT_EQ(Saved(), GetParam().before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Edits, Diff,
    ::testing::Values(
        DiffCase{"AValueReplaced",
                 "; top\n[s]\na=1\nb=2\nc=3\nd=4\ne=5\nf=6\ng=7\nh=8\ni=9\nj=10\n",
                 false,
                 {"FILE", "set", "s", "b", "9", "j", "0"},
                 "--- a/NAME\n+++ b/NAME\n@@ -1,7 +1,7 @@\n ; top\n [s]\n a=1\n-b=2\n+b=9\n"
                 " c=3\n d=4\n e=5\n@@ -9,4 +9,4 @@\n g=7\n h=8\n i=9\n-j=10\n+j=0\n",
                 "; top\n[s]\na=1\nb=9\nc=3\nd=4\ne=5\nf=6\ng=7\nh=8\ni=9\nj=0\n"},
        DiffCase{"ChangesSixLinesApartShareAHunk",
                 "[s]\na=1\nb=2\nc=3\nd=4\ne=5\nf=6\ng=7\nh=8\n",
                 false,
                 {"FILE", "set", "s", "a", "0", "h", "0"},
                 "--- a/NAME\n+++ b/NAME\n@@ -1,9 +1,9 @@\n [s]\n-a=1\n+a=0\n b=2\n c=3\n d=4\n"
                 " e=5\n f=6\n g=7\n-h=8\n+h=0\n",
                 "[s]\na=0\nb=2\nc=3\nd=4\ne=5\nf=6\ng=7\nh=0\n"},
        DiffCase{"CrLfLinesKeepTheirCr",
                 "[s]\r\na=1\r\n",
                 false,
                 {"FILE", "set", "s", "b", "2"},
                 "--- a/NAME\n+++ b/NAME\n@@ -1,2 +1,3 @@\n [s]\r\n a=1\r\n+b=2\r\n",
                 "[s]\r\na=1\r\nb=2\r\n"},
        DiffCase{"ALastLineWithoutLineEnd",
                 "[s]\na=1",
                 false,
                 {"FILE", "set", "s", "a", "2"},
                 "--- a/NAME\n+++ b/NAME\n@@ -1,2 +1,2 @@\n [s]\n-a=1\n\\ No newline at end of "
                 "file\n+a=2\n\\ No newline at end of file\n",
                 "[s]\na=2"},
        DiffCase{"ALineAddedAfterALastLineWithoutLineEnd",
                 "[s]\na=1",
                 false,
                 {"FILE", "set", "s", "b", "2"},
                 "--- a/NAME\n+++ b/NAME\n@@ -1,2 +1,3 @@\n [s]\n-a=1\n\\ No newline at end of "
                 "file\n+a=1\n+b=2\n",
                 "[s]\na=1\nb=2\n"},
        DiffCase{"ASectionDeleted",
                 "[s]\na=1\n\n[t]\nb=2\n",
                 false,
                 {"FILE", "delete", "s"},
                 "--- a/NAME\n+++ b/NAME\n@@ -1,5 +1,3 @@\n-[s]\n-a=1\n \n [t]\n b=2\n",
                 "\n[t]\nb=2\n"},
        DiffCase{"ANewFile",
                 "",
                 true,
                 {"FILE", "set", "s", "k", "v"},
                 "--- /dev/null\n+++ b/NAME\n@@ -0,0 +1,2 @@\n+[s]" + std::string(kNewLine) +
                     "+k=v" + std::string(kNewLine),
                 "[s]" + std::string(kNewLine) + "k=v" + std::string(kNewLine)},
        DiffCase{"AMerge",
                 "[s]\na=1\n",
                 false,
                 {"FILE", "merge"},
                 "--- a/NAME\n+++ b/NAME\n@@ -1,2 +1,5 @@\n [s]\n a=1\n+\n+[t]\n+b=2\n",
                 "[s]\na=1\n\n[t]\nb=2\n"}),
    [](const ::testing::TestParamInfo<DiffCase>& info) { return info.param.name; });

TEST_F(ToolTest, DiffOfAUtf16FileIsRefusedAndWritesNothing) {
    // The length is passed because the text holds zero bytes, at the first of which a plain C
    // string would end: two bytes of mark and eight characters of two bytes make 18.
    const std::string before("\xFF\xFE[\0s\0]\0\n\0k\0=\0v\0\n\0", 18);
    Write(before);
    const ToolRun run = Run({"--diff", "FILE", "set", "s", "k", "w"});
    ExpectFailure(run, 2);
    EXPECT_NE(run.err.find("UTF-16"), std::string::npos) << run.err;
    EXPECT_EQ(Saved(), before);
}

}  // namespace
}  // namespace halvet::test
