// list in its three formats and get-all: every key in file order, namesakes kept, and no value
// able to start a line, a shell command or a JSON string of its own.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool_runner.hpp"

namespace halvet::test {
namespace {

// Values a hostile or careless file holds: quotes, command substitutions, backslashes, a tab.
constexpr std::string_view kHostile =
    "; top\n"
    "[app]\n"
    "name=it's \"quoted\"\n"
    "cmd=$(touch pwned); `touch pwned`\n"
    "path=C:\\temp\\new\\\n"
    "tab=a\tb\n"
    "empty=\n"
    "\n"
    "[other]\n"
    "x=1\n"
    "[app]\n"
    "name=second\n";

TEST_F(ToolTest, ListAsIniIsTheSettingsInFileOrder) {
    Write(kHostile);
    const std::string all =
        "[app]\nname=it's \"quoted\"\ncmd=$(touch pwned); `touch pwned`\npath=C:\\temp\\new\\\n"
        "tab=a\tb\nempty=\n\n[other]\nx=1\n\n[app]\nname=second\n";
    ExpectSuccess(Run({"FILE", "list"}), all);
    ExpectSuccess(Run({"--format=ini", "FILE", "list"}), all);
    ExpectSuccess(Run({"--format", "ini", "FILE", "list", "other"}), "[other]\nx=1\n");
    ExpectSuccess(Run({"FILE", "list", "app"}),
                  "[app]\nname=it's \"quoted\"\ncmd=$(touch pwned); `touch pwned`\n"
                  "path=C:\\temp\\new\\\ntab=a\tb\nempty=\n\n[app]\nname=second\n");
}

// What list prints, merge reads back, in the common grammar (the generic dialect that the names
// give refuses values that other dialects read otherwise): merged into an empty file it lists the
// same again.
TEST_F(ToolTest, ListAsIniIsReadBackByMerge) {
    Write(kHostile);
    const ToolRun listed = Run({"--dialect", "common", "FILE", "list", "other"});
    ASSERT_EQ(listed.status, 0);
    const std::string copy = dir_.File("copy.ini");
    WriteBytes(copy, "");
    const std::string input = dir_.File("listed.ini");
    WriteBytes(input, Run({"--dialect", "common", "FILE", "list"}).out);
    ExpectSuccess(RunTool({"--dialect", "common", copy, "merge"}, nullptr, input.c_str()), "");
    // Namesake sections merge into the first of the name, the later value winning.
    ExpectSuccess(RunTool({"--dialect", "common", "--format=json", copy, "list"}),
                  "[{\"section\": \"app\", \"keys\": [[\"name\", \"second\"], [\"cmd\", \"$(touch "
                  "pwned); `touch pwned`\"], [\"path\", \"C:\\\\temp\\\\new\\\\\"], [\"tab\", "
                  "\"a\\tb\"], [\"empty\", \"\"]]},\n {\"section\": \"other\", \"keys\": "
                  "[[\"x\", \"1\"]]}]\n");
}

// Bytes that are not UTF-8 go through INI text as they are, and come back as they were.
TEST_F(ToolTest, ListAsIniCarriesBytesThatAreNotUtf8) {
    Write("[\xFF\xFEs]\nk\xC3=v\xED\xA0\x80 $(x) '\\\n");
    const std::string input = dir_.File("listed.ini");
    WriteBytes(input, Run({"--dialect", "common", "FILE", "list"}).out);
    const std::string copy = dir_.File("copy.ini");
    ExpectSuccess(RunTool({"--dialect", "common", copy, "merge"}, nullptr, input.c_str()), "");
    ExpectSuccess(RunTool({"--dialect", "common", copy, "list"}),
                  "[\xFF\xFEs]\nk\xC3=v\xED\xA0\x80 $(x) '\\\n");
}

// A value continued over several lines: INI text continues it as the grammar reads it, the shell
// and JSON forms carry its line feeds inside their quotes, and get-all, one value a line, refuses.
TEST_F(ToolTest, AValueOfSeveralLinesInEachForm) {
    Write("[s]\nk = first\n    second\n  third\nj=1\n");
    const ToolRun ini = Run({"FILE", "list"});
    ExpectSuccess(ini, "[s]\nk=first\n    second\n    third\nj=1\n");
    const std::string listed = dir_.File("listed.ini");
    WriteBytes(listed, ini.out);
    ExpectSuccess(RunTool({listed, "get", "s", "k"}), "first\nsecond\nthird\n");
    ExpectSuccess(Run({"--format=sh", "FILE", "list"}), "k='first\nsecond\nthird'\nj='1'\n");
    ExpectSuccess(Run({"--format=json", "FILE", "list"}),
                  "[{\"section\": \"s\", \"keys\": [[\"k\", \"first\\nsecond\\nthird\"], "
                  "[\"j\", \"1\"]]}]\n");
    const ToolRun all = Run({"FILE", "get-all", "s", "k"});
    ExpectFailure(all, 2);
    EXPECT_NE(all.err.find("several lines"), std::string::npos) << all.err;
}

// The keys above the first header are the section "", which INI text gives first, without a
// header, and merge reads back there.
TEST_F(ToolTest, TheSectionAboveTheFirstHeaderListsWithoutAHeader) {
    Write("top=1\n[s]\nk=v\n");
    const ToolRun ini = Run({"FILE", "list"});
    ExpectSuccess(ini, "top=1\n\n[s]\nk=v\n");
    const std::string input = dir_.File("listed.ini");
    WriteBytes(input, ini.out);
    const std::string copy = dir_.File("copy.ini");
    ExpectSuccess(RunTool({copy, "merge"}, nullptr, input.c_str()), "");
    ExpectSuccess(RunTool({copy, "list"}), ini.out);
    ExpectSuccess(RunTool({copy, "get", "", "top"}), "1\n");
    ExpectSuccess(Run({"--exact", "FILE", "list"}), "[s]\nk=v\n");
}

TEST_F(ToolTest, ListAsShellQuotesEveryValue) {
    Write(kHostile);
    ExpectSuccess(Run({"--format=sh", "FILE", "list", "app"}),
                  "name='it'\\''s \"quoted\"'\ncmd='$(touch pwned); `touch pwned`'\n"
                  "path='C:\\temp\\new\\'\ntab='a\tb'\nempty=''\nname='second'\n");
}

TEST_F(ToolTest, ListAsJsonEscapesAndKeepsNamesakes) {
    Write("[s]\nk=\"\\\x01\x7F\xC3\xA9\nk=2\n[]\n=\n[s]\nj=\n");
    ExpectSuccess(Run({"--format=json", "FILE", "list"}),
                  "[{\"section\": \"s\", \"keys\": [[\"k\", \"\\\"\\\\\\u0001\\u007f\xC3\xA9\"], "
                  "[\"k\", \"2\"]]},\n {\"section\": \"\", \"keys\": [[\"\", \"\"]]},\n "
                  "{\"section\": \"s\", \"keys\": [[\"j\", \"\"]]}]\n");
    ExpectFailure(Run({"--format=json", "FILE", "list", "none"}), 1);
    Write("; no sections\n");
    ExpectSuccess(Run({"--format=json", "FILE", "list"}), "[]\n");
}

struct RefusedList {
    std::string name;
    std::string file;
    std::vector<std::string> args;
    int status;
    std::string named;  // what the message names
};

void PrintTo(const RefusedList& c, std::ostream* os) { *os << c.name; }

class ListRefused : public ToolTest, public ::testing::WithParamInterface<RefusedList> {};

TEST_P(ListRefused, PrintsNothingAndNamesTheCulprit) {
    Write(GetParam().file);
    const ToolRun run = Run(GetParam().args);
    ExpectFailure(run, GetParam().status);
    EXPECT_NE(run.err.find(GetParam().named), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ListRefused,
    ::testing::Values(
        RefusedList{"ShellOfAKeyThatIsNoShellName",
                    "[s]\na=1\nmy-key=2\n",
                    {"--format=sh", "FILE", "list"},
                    2,
                    "\"my-key\""},
        RefusedList{"ShellOfAKeyThatBeginsWithADigit",
                    "[s]\n1a=1\n",
                    {"--format=sh", "FILE", "list"},
                    2,
                    "\"1a\""},
        RefusedList{"ShellOfAnEmptyKey", "[s]\n=1\n", {"--format=sh", "FILE", "list"}, 2, "\"\""},
        RefusedList{"ShellOfAValueWithANulByte",
                    std::string("[s]\nk=a\0b\n", 10),
                    {"--format=sh", "FILE", "list"},
                    2,
                    "NUL"},
        RefusedList{"JsonOfAValueThatIsNotUtf8",
                    "[s]\nk=\xFF\n",
                    {"--format=json", "FILE", "list"},
                    2,
                    "\"k\""},
        RefusedList{"JsonOfAKeyWithASurrogate",
                    "[s]\n\xED\xA0\x80=1\n",
                    {"--format=json", "FILE", "list"},
                    2,
                    "not valid UTF-8"},
        RefusedList{"JsonOfATruncatedSection",
                    "[\xE3\x81]\nk=1\n",
                    {"--format=json", "FILE", "list"},
                    2,
                    "section"},
        RefusedList{"ListOfAMissingSection", "[s]\nk=1\n", {"FILE", "list", "t"}, 1, "\"t\""},
        RefusedList{
            "GetAllOfAMissingKey", "[s]\nk=1\n[s]\n", {"FILE", "get-all", "s", "j"}, 1, "\"j\""}),
    [](const ::testing::TestParamInfo<RefusedList>& info) { return info.param.name; });

TEST_F(ToolTest, GetAllPrintsEveryValueOfTheKeyInEverySectionOfTheName) {
    Write("[s]\nk=1\nj=x\nk=\n[t]\nk=no\n[s]\nk=3 $(x)\n");
    ExpectSuccess(Run({"FILE", "get-all", "s", "k"}), "1\n\n3 $(x)\n");
    ExpectSuccess(Run({"FILE", "get-all", "t", "k"}), "no\n");
}

}  // namespace
}  // namespace halvet::test
