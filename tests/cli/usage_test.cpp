// --help, --version, the examples the help shows, and command lines the tool refuses.

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tool_runner.hpp"

namespace halvet::test {
namespace {

// Checks the command line against the tool's own help: the text of --help is fetched and searched,
// its example lines are run, and its synopsis and option rows are matched with a table of calls,
// so help and behaviour cannot drift apart unnoticed. Further tests cover what may stand before
// and after FILE, the numbers --wait accepts, and the version. The last part runs command lines
// that must be refused with status 2 and then compares the file with what was written before the
// call.
std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    // Words are split at white space only, with none of a shell's quoting, so an example in the
    // help with a quoted blank would come apart here.
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// Whether text holds phrase followed by a blank or a line end.
bool HoldsPhrase(const std::string& text, const std::string& phrase) {
    // The search goes on after a match with the wrong follower, because one command's name can
    // begin another's: looking for "get" may first hit "get-all", where "-" follows. A match at
    // the very end of the text does not count, as no character follows it.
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
          "halvet FILE get SECTION KEY [DEFAULT]", "halvet FILE get-all SECTION KEY",
          "halvet FILE list [SECTION]", "halvet FILE set SECTION KEY VALUE [KEY VALUE]...",
          "halvet FILE delete SECTION [KEY]...", "halvet FILE merge [SECTION]",
          "halvet FILE lock [--] COMMAND [ARG]...", "halvet --help | --version"}) {
        EXPECT_TRUE(HoldsPhrase(run.out, usage)) << usage;
    }
    // The two leading blanks tie the phrase to an indented example line, and the check of the
    // follower keeps the example of get-all from passing as one of get.
    for (const std::string example : {"sections", "keys", "count", "get", "get-all", "list", "set",
                                      "delete", "merge", "lock"}) {
        EXPECT_TRUE(HoldsPhrase(run.out, "  halvet app.ini " + example)) << example;
    }
    // A save keeps each line's end (see the edit tests): the help must not promise CR LF.
    EXPECT_TRUE(HoldsPhrase(run.out, "every other line keeps")) << run.out;
    EXPECT_EQ(run.out.find("CR LF"), std::string::npos) << run.out;
    // A plain find is enough for these, so any character may follow, punctuation included.
    for (const std::string status : {"0 done", "1 not found", "2 usage error", "3 the file",
                                     "4 with --check or --exit-code"}) {
        EXPECT_NE(run.out.find(status), std::string::npos) << status;
    }
    // getline drops the line end, so a line of 80 bytes passes and one of 81 fails.
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 80U) << line;
    }
}

TEST_F(ToolTest, HelpBeforeFileWinsOverTheRestOfTheCommandLine) {
    const std::string help = Run({"--help"}).out;
    // Without -h this line would be a usage error, since get lacks its section and key.
    ExpectSuccess(Run({"-h", "FILE", "get"}), help);
    // An unknown command and an unknown option after --help must not be looked at either.
    ExpectSuccess(Run({"--help", "nonsense", "--bogus"}), help);
}

// After FILE nothing is an option: what looks like one is a name or a value like any other.
TEST_F(ToolTest, OptionsAfterFileAreOperands) {
    for (const std::string option : {"-h", "--help", "--version", "-x"}) {
        // Each round starts from a fresh file, because the set further down adds a section named
        // like the option.
        Write("[s]\r\nk=1\r\n");
        ExpectSuccess(Run({"FILE", "set", "s", "k", option}), "");
        // Only the value changes; the CR LF line ends stay as they were.
        EXPECT_EQ(Saved(), "[s]\r\nk=" + option + "\r\n");
        ExpectSuccess(Run({"FILE", "get", "s", "k"}), option + "\n");
        // The key is missing, so the option-like word is printed as the DEFAULT of get.
        ExpectSuccess(Run({"FILE", "get", "s", "missing", option}), option + "\n");
        // The same word serves as section and key at once. Neither exists yet, so set creates
        // both, and keys then lists the new key.
        ExpectSuccess(Run({"FILE", "set", option, option, "v"}), "");
        ExpectSuccess(Run({"FILE", "keys", option}), option + "\n");
        // sections takes no operand, so even --help in this place is one too many and gives status
        // 2, not the help.
        ExpectFailure(Run({"FILE", "sections", option}), 2);
    }
}

// Each example line of the help, run in order on a small app.ini, does what it says; "< NAME"
// gives the command a file of that name, a fragment of settings, as its input.
TEST_F(ToolTest, TheExamplesOfTheHelpWork) {
    const std::string help = Run({"--help"}).out;
    const InFolder here(dir_.Path());
    const std::string app = dir_.File("app.ini");
    WriteBytes(app, "; demo\r\n[server]\r\nport=8080\r\n");
    const std::string fragment = dir_.File("fragment.ini");
    WriteBytes(fragment, "[server]\nmode=fast\n");
    // If the heading were gone, find would return npos and substr would throw, which fails the
    // test instead of passing it with no examples run.
    std::istringstream lines(help.substr(help.find("Examples:\n")));
    std::string line;
    // Drops the heading itself; the loop then reads up to the first empty line, which ends the
    // examples.
    std::getline(lines, line);
    int examples = 0;
    while (std::getline(lines, line) && !line.empty()) {
        std::vector<std::string> words = Words(line);
        // An assertion that stops the test, because the code below indexes into words. The
        // shortest example has the tool, the file and a command.
        ASSERT_GE(words.size(), 3U) << line;
        ASSERT_EQ(words[0], "halvet") << line;
        // RunTool takes the arguments without the program's name, as the other calls of it show.
        words.erase(words.begin());
#ifdef _WIN32
        // Its COMMAND is a POSIX one; the forms' test runs lock here.
        if (words[1] == "lock") {
            // The skipped line does not count as an example, which the minimum at the end allows
            // for.
            continue;
        }
#endif
        std::string input;
        // No shell runs these lines, so the redirection is resolved by hand: "<" and the name must
        // be the last two words, the name becomes a path in the test's folder, and both words are
        // removed. The name is read before the erase, which invalidates the iterator.
        if (const auto from = std::find(words.begin(), words.end(), "<"); from != words.end()) {
            ASSERT_EQ(from + 2, words.end()) << line;
            input = dir_.File(from[1]);
            words.erase(from, words.end());
        }
        // Replaces whole words only, so app.ini inside a longer word would stay as it is.
        std::replace(words.begin(), words.end(), std::string("app.ini"), app);
        const ToolRun run = RunTool(words, nullptr, input.empty() ? nullptr : input.c_str());
        // --check tells that the edit would change the file.
        const bool checks = std::find(words.begin(), words.end(), "--check") != words.end();
        EXPECT_EQ(run.status, checks ? 4 : 0) << line << ": " << ::testing::PrintToString(run);
        ++examples;
    }
    // The test of the help text demands an example for each of ten commands; where lock is
    // skipped, nine remain.
    EXPECT_GE(examples, 9);
    // All examples work on the same file, so this text is the sum of their edits, and changing,
    // adding or reordering an example in the help can change it. The fragment's lines end in LF,
    // yet every line here ends in CR LF like the original ones.
    EXPECT_EQ(ReadBytes(app), "; demo\r\n[server]\r\nport=8081\r\nmode=fast\r\noffset=-5\r\n");
}

// The usage line's forms, each command's synopsis with and without its optional operands, and
// every option the help lists: each runs as the help says. A form or option added to the help
// without a case here fails.
TEST_F(ToolTest, EveryFormTheHelpShowsRuns) {
    const std::string help = Run({"--help"}).out;
    // One section with two keys, so count prints 2 both for the file and for s.
    constexpr std::string_view kFile = "; c\n[s]\nk=v\nj=w\n";
    struct Form {
        std::string shown;  // as the help shows it
        std::vector<std::string> args;
        int status;
        std::string out;
    };
    // The field shown must match the help's row to the letter, as the check at the end looks rows
    // up by it; a synopsis with optional operands may come up several times. The results follow
    // from the small file: --diff of a delete turns four lines into three, hence "-1,4 +1,3";
    // --type=int finds no x and reads the default 2k as 2 * 1024 = 2048; --check sets k to the v
    // it already has and so gives 0, while --exit-code sets it to 2 and gives 4.
    const std::vector<Form> forms{
        {"halvet [OPTIONS] [--] FILE COMMAND [--] [ARGUMENTS]",
         {"--wait", "1", "--", "FILE", "get", "--", "s", "k"},
         0,
         "v\n"},
        {"halvet --help | --version",
         {"--version"},
         0,
         std::string("halvet ") + HALVET_VERSION + "\n"},
        {"halvet FILE sections", {"FILE", "sections"}, 0, "s\n"},
        {"halvet FILE keys SECTION", {"FILE", "keys", "s"}, 0, "k\nj\n"},
        {"halvet FILE count [SECTION]", {"FILE", "count"}, 0, "2\n"},
        {"halvet FILE count [SECTION]", {"FILE", "count", "s"}, 0, "2\n"},
        {"halvet FILE get SECTION KEY [DEFAULT]", {"FILE", "get", "s", "k"}, 0, "v\n"},
        {"halvet FILE get SECTION KEY [DEFAULT]", {"FILE", "get", "s", "x", "d"}, 0, "d\n"},
        {"halvet FILE get-all SECTION KEY", {"FILE", "get-all", "s", "j"}, 0, "w\n"},
        {"halvet FILE list [SECTION]", {"FILE", "list"}, 0, "[s]\nk=v\nj=w\n"},
        {"halvet FILE list [SECTION]", {"FILE", "list", "s"}, 0, "[s]\nk=v\nj=w\n"},
        {"halvet FILE dialect", {"FILE", "dialect"}, 0, "generic\nno rule matched\n"},
        {"halvet FILE set SECTION KEY VALUE [KEY VALUE]...", {"FILE", "set", "s", "k", "1"}, 0, ""},
        {"halvet FILE set SECTION KEY VALUE [KEY VALUE]...",
         {"FILE", "set", "s", "k", "1", "j", "2"},
         0,
         ""},
        {"halvet FILE add SECTION KEY VALUE [KEY VALUE]...", {"FILE", "add", "s", "k", "1"}, 0, ""},
        {"halvet FILE add SECTION KEY VALUE [KEY VALUE]...",
         {"FILE", "add", "s", "k", "1", "k", "2"},
         0,
         ""},
        {"halvet FILE delete SECTION [KEY]...", {"FILE", "delete", "s"}, 0, ""},
        {"halvet FILE delete SECTION [KEY]...", {"FILE", "delete", "s", "k"}, 0, ""},
        {"halvet FILE delete SECTION [KEY]...", {"FILE", "delete", "s", "k", "j"}, 0, ""},
        {"halvet FILE merge [SECTION]", {"FILE", "merge"}, 0, ""},
        {"halvet FILE merge [SECTION]", {"FILE", "merge", "s"}, 0, ""},
        {"halvet FILE lock [--] COMMAND [ARG]...",
         {"FILE", "lock", "--", HALVET_TOOL, "--version"},
         0,
         std::string("halvet ") + HALVET_VERSION + "\n"},
        {"halvet FILE lock [--] COMMAND [ARG]...",
         {"FILE", "lock", HALVET_TOOL, "--version"},
         0,
         std::string("halvet ") + HALVET_VERSION + "\n"},
        // Options: each with a command it serves.
        {"-h, --help", {"-h"}, 0, help},
        {"--version",
         {"--version", "FILE", "get"},
         0,
         std::string("halvet ") + HALVET_VERSION + "\n"},
        {"--exact", {"--exact", "FILE", "get", "s", "k"}, 0, "v\n"},
        {"--dialect NAME", {"--dialect", "exact", "FILE", "get", "s", "k"}, 0, "v\n"},
        {"--ignore-case", {"--ignore-case", "FILE", "get", "S", "K"}, 0, "v\n"},
        {"--first", {"--first", "FILE", "get", "s", "k"}, 0, "v\n"},
        {"--wait SECONDS", {"--wait", "0.5", "FILE", "get", "s", "k"}, 0, "v\n"},
        {"--threads N", {"--threads", "1", "FILE", "set", "s", "k", "v"}, 0, ""},
        {"--check", {"--check", "FILE", "set", "s", "k", "v"}, 0, ""},
        {"--diff",
         {"--diff", "FILE", "delete", "s", "j"},
         0,
         "--- a/FILE\n+++ b/FILE\n@@ -1,4 +1,3 @@\n ; c\n [s]\n k=v\n-j=w\n"},
        {"--exit-code", {"--exit-code", "FILE", "set", "s", "k", "2"}, 4, ""},
        {"--backup[=SUFFIX]", {"--backup", "FILE", "set", "s", "k", "2"}, 0, ""},
        {"--uncomment", {"--uncomment", "FILE", "set", "s", "k", "v"}, 0, ""},
        {"--missing-ok", {"--missing-ok", "FILE", "delete", "s", "x"}, 0, ""},
        {"--existing", {"--existing", "FILE", "set", "s", "k", "1"}, 0, ""},
        {"--type=bool|int|float", {"--type=int", "FILE", "get", "s", "x", "2k"}, 0, "2048\n"},
        {"--format=ini|sh|json", {"--format=sh", "FILE", "list", "s"}, 0, "k='v'\nj='w'\n"},
        {"--prefix P",
         {"--format=sh", "--prefix", "P", "FILE", "list", "s"},
         0,
         "P_k='v'\nP_j='w'\n"},
        {"--skip-invalid", {"--format=sh", "--skip-invalid", "FILE", "list"}, 0, "k='v'\nj='w'\n"},
        {"--all", {"--all", "FILE", "set", "s", "k", "1"}, 0, ""},
        {"--value-pattern REGEX",
         {"--value-pattern", "^[vw]$", "FILE", "get-all", "s", "k"},
         0,
         "v\n"},
        {"--fixed-value",
         {"--value-pattern=v", "--fixed-value", "FILE", "delete", "s", "k"},
         0,
         ""},
        {"--shared", {"--shared", "FILE", "lock", HALVET_TOOL, "FILE", "get", "s", "k"}, 0, "v\n"},
        {"--", {"--", "FILE", "get", "s", "k"}, 0, "v\n"},
        // What the help says of "--" after the command.
        {"'get s -- k' reads the key '--' with the default 'k'",
         {"FILE", "get", "s", "--", "k"},
         0,
         "k\n"},
    };
    // Collects the forms that were run, for the comparison in the other direction below.
    std::set<std::string> tried;
    const InFolder here(dir_.Path());
    for (const Form& form : forms) {
        SCOPED_TRACE(form.shown);
        EXPECT_NE(help.find(form.shown), std::string::npos) << "the help no longer shows it";
        tried.insert(form.shown);
        // Several forms edit or delete, so each one starts from the same text.
        Write(kFile);
        std::string out = form.out;
        // The table writes FILE in the headers of a diff, but the tool prints the file's real
        // name. The replacement skips the two characters of "a/" or "b/" and swaps the four of
        // FILE, so "--- a/FILE" becomes "--- a/settings.ini". Outputs without such a header stay
        // as they are.
        for (const std::string side : {"a/", "b/"}) {
            if (const std::size_t at = out.find(side + "FILE\n"); at != std::string::npos) {
                out.replace(at + 2, 4, "settings.ini");
            }
        }
        // The input is there for the merge rows; the other forms get it too, so that the loop
        // needs no special case.
        const ToolRun run = RunWithInput(form.args, "[s]\nm=1\n");
        EXPECT_EQ(run.status, form.status) << ::testing::PrintToString(run);
        EXPECT_EQ(run.out, out);
        EXPECT_EQ(run.err, "");
    }
    // Every synopsis and option row of the help is among them.
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        // Takes the synopsis rows and the option rows by their first columns. Examples name
        // app.ini rather than FILE and are passed over, as are lines indented more deeply.
        if (line.starts_with("  halvet FILE ") || line.starts_with("  -")) {
            // The form runs from the third column to the next pair of blanks. In a row that begins
            // with "--exact" after two blanks, that pair is found at 9, and 9 - 2 = 7 characters
            // are taken. Without such a pair npos - 2 is still longer than any line, so the rest
            // of the row is taken.
            std::string shown = line.substr(2, line.find("  ", 2) - 2);
            EXPECT_EQ(tried.count(shown), 1U) << "no case for " << shown;
        }
    }
}

TEST_F(ToolTest, WaitTakesSecondsWithFractions) {
    Write("[s]\r\nk=v\r\n");
    // Fractions, both spellings of infinity and a number too large for a 64-bit integer are all
    // accepted. The test can only end because a get that nothing competes with does not sit out
    // its wait. The refused spellings, such as 1e3, nan and infinite, are among the bad command
    // lines below.
    for (const std::string seconds :
         {"0", "0.25", "10", "86400", "86401", "inf", "Infinity", "99999999999999999999999"}) {
        ExpectSuccess(Run({"--wait", seconds, "FILE", "get", "s", "k"}), "v\n");
        // The value may be joined to the option with "=" or follow as its own word, with the same
        // result.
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

// Shows the case's name in failure messages; GoogleTest would otherwise print the bytes of the
// struct.
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class BadUsage : public ToolTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(BadUsage, ExitsWithStatus2AndTouchesNoFile) {
    // A valid file that holds s and a, so a case that names them is refused for its command line
    // and not for a missing section or key.
    constexpr std::string_view kUnsaved = "; c\n[s]\na=1\n";
    Write(kUnsaved);
    ExpectFailure(Run(GetParam().args), 2);
    // Several cases hold a complete edit apart from one fault, such as SetWithAKeyWithoutValue
    // with two good pairs before the lone c. None of it may be saved, so the command line has to
    // be judged as a whole before the file is written.
    EXPECT_EQ(Saved(), kUnsaved);
}

// The cases run from missing or surplus operands, through options given to a command that does not
// take them, to malformed numbers. TypeOfADefaultNotOfIt relies on b being absent from the file,
// so that the default x is what fails as an int. A fraction is fine for --wait but not for
// --threads, and 9999999999 lies past the largest 32-bit int, 2147483647. A new case needs a
// unique name of letters and digits, since it becomes part of the test's name.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, BadUsage,
    ::testing::Values(
        UsageCase{"NoArguments", {}}, UsageCase{"NoCommand", {"FILE"}},
        UsageCase{"OnlyDashDash", {"--"}}, UsageCase{"EmptyFileName", {"", "sections"}},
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
        UsageCase{"SetWithAKeyWithoutValue", {"FILE", "set", "s", "a", "1", "b", "2", "c"}},
        UsageCase{"GetAllWithoutKey", {"FILE", "get-all", "s"}},
        UsageCase{"ListWithTwoSections", {"FILE", "list", "s", "t"}},
        UsageCase{"MergeWithTwoSections", {"FILE", "merge", "s", "t"}},
        UsageCase{"FormatOfNoKnownName", {"--format=xml", "FILE", "list"}},
        UsageCase{"FormatWithoutName", {"--format"}},
        UsageCase{"FormatForGet", {"--format=sh", "FILE", "get", "s", "a"}},
        UsageCase{"CheckForAQuery", {"--check", "FILE", "get", "s", "a"}},
        UsageCase{"DiffForList", {"--diff", "FILE", "list"}},
        UsageCase{"ExitCodeForSections", {"--exit-code", "FILE", "sections"}},
        UsageCase{"UncommentForDelete", {"--uncomment", "FILE", "delete", "s", "a"}},
        UsageCase{"MissingOkForSet", {"--missing-ok", "FILE", "set", "s", "a", "1"}},
        UsageCase{"MissingOkForMerge", {"--missing-ok", "FILE", "merge"}},
        UsageCase{"ExistingForDelete", {"--existing", "FILE", "delete", "s", "a"}},
        UsageCase{"ExistingForGet", {"--existing", "FILE", "get", "s", "a"}},
        UsageCase{"TypeForSet", {"--type=int", "FILE", "set", "s", "a", "1"}},
        UsageCase{"TypeForList", {"--type=bool", "FILE", "list"}},
        UsageCase{"TypeOfNoKnownName", {"--type=str", "FILE", "get", "s", "a"}},
        UsageCase{"TypeOfADefaultNotOfIt", {"--type=int", "FILE", "get", "s", "b", "x"}},
        UsageCase{"SwitchWithAValue", {"--check=yes", "FILE", "set", "s", "a", "1"}},
        UsageCase{"WaitWithoutSeconds", {"--wait"}},
        UsageCase{"WaitOfNoNumber", {"--wait", "soon", "FILE", "sections"}},
        UsageCase{"WaitOfANegativeNumber", {"--wait", "-1", "FILE", "sections"}},
        UsageCase{"WaitWithAUnit", {"--wait=5s", "FILE", "sections"}},
        UsageCase{"WaitOfAnEmptyNumber", {"--wait=", "FILE", "sections"}},
        UsageCase{"WaitOfNotANumber", {"--wait", "nan", "FILE", "sections"}},
        UsageCase{"WaitOfMinusInfinity", {"--wait", "-inf", "FILE", "sections"}},
        UsageCase{"WaitWithAnExponent", {"--wait", "1e3", "FILE", "sections"}},
        UsageCase{"WaitOfAWord", {"--wait", "infinite", "FILE", "sections"}},
        UsageCase{"ThreadsWithoutCount", {"--threads"}},
        UsageCase{"ThreadsOfAWord", {"--threads", "all", "FILE", "sections"}},
        UsageCase{"ThreadsBelowZero", {"--threads=-1", "FILE", "sections"}},
        UsageCase{"ThreadsOfAFraction", {"--threads", "1.5", "FILE", "sections"}},
        UsageCase{"ThreadsPastInt", {"--threads", "9999999999", "FILE", "sections"}}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return info.param.name; });

}  // namespace
}  // namespace halvet::test
