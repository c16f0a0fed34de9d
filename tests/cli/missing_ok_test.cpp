// --missing-ok: a missing FILE reads as an empty document, and delete of what is not there
// succeeds, writing nothing; any other failure to read FILE still fails.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tool_cases.hpp"

namespace halvet::test {
namespace {

// Command lines run against the tool in two tables and one single test. Rows of the first table
// meet a path with no file behind it; each runs with the option and then without it, so the row
// also shows that the option alone makes the difference. Rows of the second start from a unit
// file's text and compare exit status, both output streams and the saved bytes. The last test
// separates a path that is absent from one that exists but is no readable file.
struct MissingCase {
    std::string name;
    std::vector<std::string> args;  // "FILE" stands for a file that does not exist
    // Zero sends the row to the comparison with out; any other value is the exit status expected
    // of a failure, and out is then not looked at.
    int status;
    std::string out;  // on success
};

// GoogleTest finds this by argument-dependent lookup and shows the row's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.name; }

class MissingFile : public ToolTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingFile, ReadsAsAnEmptyDocumentAndMakesNoFile) {
    const MissingCase& c = GetParam();
    std::vector<std::string> args{"--missing-ok"};
    // The option goes in front, so a row's own options, such as --format=json, follow it and still
    // precede FILE.
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun run = Run(args);
    if (c.status == 0) {
        ExpectSuccess(run, c.out);
    } else {
        ExpectFailure(run, c.status);
    }
    // Checked before the second run: a file left by the first, say by a delete that saved an empty
    // document, would also keep the plain command from ending with 3.
    EXPECT_FALSE(std::filesystem::exists(file_));
    // Without the option the file is missing: status 3.
    ExpectFailure(Run(c.args), 3);
}

// The lambda makes each row's name part of the test's name, so names must be unique and hold no
// spaces or dashes.
INSTANTIATE_TEST_SUITE_P(
    Commands, MissingFile,
    ::testing::Values(
        MissingCase{
            "GetPrintsTheDefault", {"FILE", "get", "Service", "Type", "simple"}, 0, "simple\n"},
        MissingCase{"GetWithoutDefault", {"FILE", "get", "Service", "Type"}, 1, ""},
        MissingCase{"GetAll", {"FILE", "get-all", "Service", "ExecStart"}, 1, ""},
        MissingCase{"Sections", {"FILE", "sections"}, 0, ""},
        MissingCase{"Keys", {"FILE", "keys", "Service"}, 1, ""},
        MissingCase{"Count", {"FILE", "count"}, 0, "0\n"},
        MissingCase{"CountOfASection", {"FILE", "count", "Service"}, 0, "0\n"},
        MissingCase{"List", {"FILE", "list"}, 0, ""},
        MissingCase{"ListAsJson", {"--format=json", "FILE", "list"}, 0, "[]\n"},
        MissingCase{"DeleteOfAKey", {"FILE", "delete", "Service", "Type"}, 0, ""},
        MissingCase{"DeleteOfASection", {"FILE", "delete", "Service"}, 0, ""},
        MissingCase{"DeleteWithExitCode", {"--exit-code", "FILE", "delete", "Service"}, 0, ""},
        MissingCase{"DeleteWithCheckAndDiff",
                    {"--check", "--diff", "FILE", "delete", "Service", "Type"},
                    0,
                    ""}),
    [](const ::testing::TestParamInfo<MissingCase>& info) { return info.param.name; });

// Restart stands here only in a comment line, so deleting that key must find nothing and leave the
// line alone.
constexpr std::string_view kUnit =
    "[Unit]\n"
    "Description=Example daemon\n"
    "After=network.target\n"
    "\n"
    "[Service]\n"
    "Type=simple\n"
    "ExecStart=/usr/bin/exampled --config /etc/example.conf\n"
    "# Restart=on-failure\n"
    "\n"
    "[Install]\n"
    "WantedBy=multi-user.target\n";

using DeleteMissing = ToolCases;

TEST_P(DeleteMissing, RemovesWhatIsThereAndSucceeds) {
    const ToolRun run = RunCase();
    EXPECT_EQ(run.status, GetParam().status) << ::testing::PrintToString(run);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Saved(), GetParam().after);
}

// With --exit-code, status 4 reports a change and 0 none. Deleting Restart and Type together
// removes just the line Type=simple and gives 4; deleting Restart alone gives 0. TheSectionThere
// changes the text too, but ends with 0 because it does not pass --exit-code.
INSTANTIATE_TEST_SUITE_P(
    SystemdUnit, DeleteMissing,
    ::testing::Values(
        ToolCase{.name = "AMissingKeyIsNoChange",
                 .before = std::string(kUnit),
                 .args = {"--missing-ok", "--exit-code", "FILE", "delete", "Service", "Restart"},
                 .after = std::string(kUnit),
                 .status = 0},
        ToolCase{.name = "AKeyInAMissingSection",
                 .before = std::string(kUnit),
                 .args = {"--missing-ok", "FILE", "delete", "Timer", "OnCalendar"},
                 .after = std::string(kUnit),
                 .status = 0},
        ToolCase{.name = "AMissingSection",
                 .before = std::string(kUnit),
                 .args = {"--missing-ok", "--exit-code", "FILE", "delete", "Timer"},
                 .after = std::string(kUnit),
                 .status = 0},
        ToolCase{
            .name = "OneKeyThereOneNot",
            .before = std::string(kUnit),
            .args = {"--missing-ok", "--exit-code", "FILE", "delete", "Service", "Restart", "Type"},
            .after = "[Unit]\nDescription=Example daemon\nAfter=network.target\n\n"
                     "[Service]\nExecStart=/usr/bin/exampled --config /etc/example.conf\n"
                     "# Restart=on-failure\n\n[Install]\nWantedBy=multi-user.target\n",
            .status = 4},
        ToolCase{.name = "TheSectionThere",
                 .before = std::string(kUnit),
                 .args = {"--missing-ok", "FILE", "delete", "Install"},
                 .after = "[Unit]\nDescription=Example daemon\nAfter=network.target\n\n"
                          "[Service]\nType=simple\n"
                          "ExecStart=/usr/bin/exampled --config /etc/example.conf\n"
                          "# Restart=on-failure\n\n",
                 .status = 0}),
    CaseName);

// Only a missing file reads as empty: one that is there but cannot be read still fails, and a
// missing folder on the way is a missing file.
TEST_F(ToolTest, MissingOkLeavesOtherFailuresAlone) {
    const std::string folder = dir_.File("folder.ini");
    std::filesystem::create_directory(folder);
    // The default d makes a mix-up visible: were the folder taken for an empty document, the tool
    // would print d and succeed.
    const ToolRun run = RunTool({"--missing-ok", folder, "get", "s", "k", "d"});
    ExpectFailure(run, 3);
    EXPECT_NE(run.err.find("Is a directory"), std::string::npos) << run.err;
    ExpectSuccess(RunTool({"--missing-ok", dir_.File("no/such/folder.ini"), "get", "s", "k", "d"}),
                  "d\n");
}

}  // namespace
}  // namespace halvet::test
