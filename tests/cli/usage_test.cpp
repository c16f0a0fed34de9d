// --help, --version, the examples the help shows, and command lines the tool refuses.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tool_runner.hpp"

namespace halvet::test {
namespace {

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// Whether text holds phrase followed by a blank or a line end.
bool HoldsPhrase(const std::string& text, const std::string& phrase) {
    for (std::size_t at = text.find(phrase); at != std::string::npos;
         at = text.find(phrase, at + 1)) {
        const std::size_t after = at + phrase.size();
        if (after < text.size() && (text[after] == ' ' || text[after] == '\n')) {
            return true;
        }
    }
    return false;
}

TEST_F(ToolTest, HelpShowsTheUsageOfEveryCommandWithAnExample) {
    const ToolRun run = Run({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    for (const std::string usage :
         {"halvet FILE sections", "halvet FILE keys SECTION", "halvet FILE count [SECTION]",
          "halvet FILE get SECTION KEY [DEFAULT]", "halvet FILE set SECTION KEY VALUE",
          "halvet FILE delete SECTION [KEY]", "halvet --help | --version"}) {
        EXPECT_TRUE(HoldsPhrase(run.out, usage)) << usage;
    }
    for (const std::string example : {"sections", "keys", "count", "get", "set", "delete"}) {
        EXPECT_TRUE(HoldsPhrase(run.out, "  halvet app.ini " + example)) << example;
    }
    // A save keeps each line's end (see the edit tests): the help must not promise CR LF.
    EXPECT_TRUE(HoldsPhrase(run.out, "every other line keeps its bytes")) << run.out;
    EXPECT_EQ(run.out.find("CR LF"), std::string::npos) << run.out;
}

TEST_F(ToolTest, HelpBeforeFileWinsOverTheRestOfTheCommandLine) {
    const std::string help = Run({"--help"}).out;
    ExpectSuccess(Run({"-h", "FILE", "get"}), help);
    ExpectSuccess(Run({"--help", "nonsense", "--bogus"}), help);
}

// After FILE nothing is an option: what looks like one is a name or a value like any other.
TEST_F(ToolTest, OptionsAfterFileAreOperands) {
    for (const std::string option : {"-h", "--help", "--version", "-x"}) {
        Write("[s]\r\nk=1\r\n");
        ExpectSuccess(Run({"FILE", "set", "s", "k", option}), "");
        EXPECT_EQ(Saved(), "[s]\r\nk=" + option + "\r\n");
        ExpectSuccess(Run({"FILE", "get", "s", "k"}), option + "\n");
        ExpectSuccess(Run({"FILE", "get", "s", "missing", option}), option + "\n");
        ExpectSuccess(Run({"FILE", "set", option, option, "v"}), "");
        ExpectSuccess(Run({"FILE", "keys", option}), option + "\n");
        ExpectFailure(Run({"FILE", "sections", option}), 2);
    }
}

// Each example line of the help, run in order on a small app.ini, does what it says.
TEST_F(ToolTest, TheExamplesOfTheHelpWork) {
    const std::string help = Run({"--help"}).out;
    const std::string app = dir_.File("app.ini");
    WriteBytes(app, "; demo\r\n[server]\r\nport=8080\r\n");
    std::istringstream lines(help.substr(help.find("Examples:\n")));
    std::string line;
    std::getline(lines, line);
    int examples = 0;
    while (std::getline(lines, line) && !line.empty()) {
        std::vector<std::string> words = Words(line);
        ASSERT_GE(words.size(), 3U) << line;
        ASSERT_EQ(words[0], "halvet") << line;
        words.erase(words.begin());
        std::replace(words.begin(), words.end(), std::string("app.ini"), app);
        const ToolRun run = RunTool(words);
        EXPECT_EQ(run.status, 0) << line << ": " << ::testing::PrintToString(run);
        ++examples;
    }
    EXPECT_GE(examples, 6);
    EXPECT_EQ(ReadBytes(app), "; demo\r\n[server]\r\noffset=-5\r\n");
}

TEST_F(ToolTest, WaitTakesSecondsWithFractions) {
    Write("[s]\r\nk=v\r\n");
    for (const std::string seconds : {"0", "0.25", "10", "86400"}) {
        ExpectSuccess(Run({"--wait", seconds, "FILE", "get", "s", "k"}), "v\n");
        ExpectSuccess(Run({"--wait=" + seconds, "FILE", "get", "s", "k"}), "v\n");
    }
}

TEST_F(ToolTest, VersionPrintsTheProjectVersion) {
    ExpectSuccess(Run({"--version"}), std::string("halvet ") + HALVET_VERSION + "\n");
}

struct UsageCase {
    std::string name;
    std::vector<std::string> args;
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class BadUsage : public ToolTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(BadUsage, ExitsWithStatus2AndTouchesNoFile) {
    constexpr std::string_view kUnsaved = "; c\n[s]\na=1\n";
    Write(kUnsaved);
    ExpectFailure(Run(GetParam().args), 2);
    EXPECT_EQ(Saved(), kUnsaved);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, BadUsage,
    ::testing::Values(UsageCase{"NoArguments", {}}, UsageCase{"NoCommand", {"FILE"}},
                      UsageCase{"OnlyDashDash", {"--"}},
                      UsageCase{"EmptyFileName", {"", "sections"}},
                      UsageCase{"UnknownCommand", {"FILE", "frobnicate"}},
                      UsageCase{"CommandNamesAreCaseSensitive", {"FILE", "GET", "s", "a"}},
                      UsageCase{"UnknownOption", {"--bogus", "FILE", "sections"}},
                      UsageCase{"UnknownShortOption", {"-x", "FILE", "sections"}},
                      UsageCase{"OptionAfterFileIsAnOperand", {"FILE", "sections", "--help"}},
                      UsageCase{"SectionsWithAnOperand", {"FILE", "sections", "s"}},
                      UsageCase{"KeysWithoutSection", {"FILE", "keys"}},
                      UsageCase{"KeysWithTwoSections", {"FILE", "keys", "s", "t"}},
                      UsageCase{"CountWithTwoSections", {"FILE", "count", "s", "t"}},
                      UsageCase{"GetWithoutKey", {"FILE", "get", "s"}},
                      UsageCase{"GetWithTooMany", {"FILE", "get", "s", "a", "d", "x"}},
                      UsageCase{"SetWithoutValue", {"FILE", "set", "s", "a"}},
                      UsageCase{"SetWithTooMany", {"FILE", "set", "s", "a", "1", "x"}},
                      UsageCase{"DeleteWithoutSection", {"FILE", "delete"}},
                      UsageCase{"DeleteWithTooMany", {"FILE", "delete", "s", "a", "x"}},
                      UsageCase{"WaitWithoutSeconds", {"--wait"}},
                      UsageCase{"WaitOfNoNumber", {"--wait", "soon", "FILE", "sections"}},
                      UsageCase{"WaitOfANegativeNumber", {"--wait", "-1", "FILE", "sections"}},
                      UsageCase{"WaitWithAUnit", {"--wait=5s", "FILE", "sections"}},
                      UsageCase{"WaitOfAnEmptyNumber", {"--wait=", "FILE", "sections"}},
                      UsageCase{"WaitLongerThanADay", {"--wait", "86401", "FILE", "sections"}},
                      UsageCase{"WaitOfInfinity", {"--wait", "inf", "FILE", "sections"}}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return info.param.name; });

}  // namespace
}  // namespace halvet::test
