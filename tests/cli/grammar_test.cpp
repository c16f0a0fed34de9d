// The tool reads files in the common grammar unless --exact asks for the designed one: the same
// files and edits as a user of php.ini, MariaDB's and systemd's files meets them, with the saved
// bytes, and the switches --ignore-case and --first.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool_runner.hpp"

namespace halvet::test {
namespace {

// A php.ini in small, with what the rows of the Php suite depend on: a key above the first header,
// blanks around the equals sign, a tab before one of them, and defaults commented out with both ;
// and #. [Date] holds nothing but a comment, so it lists no keys. The rows that edit spell out the
// whole file afterwards, so a change here must be repeated in their expected bytes.
constexpr std::string_view kPhpIni =
    "; PHP's initialization file\n"
    "extension = opcache.so\n"
    "\n"
    "[PHP]\n"
    "; Maximum amount of memory a script may consume\n"
    "memory_limit = 128M\n"
    "display_errors\t= Off\n"
    ";error_log = php_errors.log\n"
    "\n"
    "[Date]\n"
    "#date.timezone = UTC\n";

// One run of the tool on one file. Rows fill the fields by position, so a new field belongs at the
// end with a default, as status has, or every row must change.
struct ToolCase {
    std::string name;
    std::string before;
    std::vector<std::string> args;
    // Compared just when status is 0; a row that expects a failure leaves it empty.
    std::string out;    // stdout on success
    std::string after;  // the file afterwards
    // In the rows below, 1 means the key was not found and 2 that the value was refused.
    int status = 0;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ToolCase. A failing row then shows its name instead of a dump of its fields.
void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.name; }

class Grammar : public ToolTest, public ::testing::WithParamInterface<ToolCase> {};

TEST_P(Grammar, ReadsAndEditsAsTheUserMeansTheFile) {
    const ToolCase& c = GetParam();
    Write(c.before);
    const ToolRun run = Run(c.args);
    if (c.status == 0) {
        ExpectSuccess(run, c.out);
    } else {
        ExpectFailure(run, c.status);
    }
    // Checked for every row, so a query or a refused edit must leave the file byte for byte as it
    // was.
    EXPECT_EQ(Saved(), c.after);
}

// No name generator is passed, so the tests are numbered by position and a row put in the middle
// renumbers those after it. For a new key, the line copied is the last key line of the section:
// after "display_errors\t= Off" comes "log_errors\t= On", tab included, ahead of the commented
// error_log. With --exact the blank before the equals sign counts, so memory_limit is not found:
// get exits with 1 and set appends "memory_limit=256M" without blanks.
INSTANTIATE_TEST_SUITE_P(
    Php, Grammar,
    ::testing::Values(
        ToolCase{"GetOfABlankedKey",
                 std::string(kPhpIni),
                 {"FILE", "get", "PHP", "memory_limit"},
                 "128M\n",
                 std::string(kPhpIni)},
        ToolCase{"GetOfAKeyWithATabBeforeTheEqualsSign",
                 std::string(kPhpIni),
                 {"FILE", "get", "PHP", "display_errors"},
                 "Off\n",
                 std::string(kPhpIni)},
        ToolCase{"GetAboveTheFirstHeader",
                 std::string(kPhpIni),
                 {"FILE", "get", "", "extension"},
                 "opcache.so\n",
                 std::string(kPhpIni)},
        ToolCase{"ExactGetMissesTheBlankedKey",
                 std::string(kPhpIni),
                 {"--exact", "FILE", "get", "PHP", "memory_limit"},
                 "",
                 std::string(kPhpIni),
                 1},
        ToolCase{"KeysWithoutComments",
                 std::string(kPhpIni),
                 {"FILE", "keys", "PHP"},
                 "memory_limit\ndisplay_errors\n",
                 std::string(kPhpIni)},
        ToolCase{"CommentedDefaultsAreNoKeys",
                 std::string(kPhpIni),
                 {"FILE", "keys", "Date"},
                 "",
                 std::string(kPhpIni)},
        ToolCase{"SectionsWithTheOneAboveTheFirstHeader",
                 std::string(kPhpIni),
                 {"FILE", "sections"},
                 "\nPHP\nDate\n",
                 std::string(kPhpIni)},
        ToolCase{"SetChangesOnlyTheValuesBytes",
                 std::string(kPhpIni),
                 {"FILE", "set", "PHP", "memory_limit", "256M"},
                 "",
                 "; PHP's initialization file\nextension = opcache.so\n\n[PHP]\n"
                 "; Maximum amount of memory a script may consume\nmemory_limit = 256M\n"
                 "display_errors\t= Off\n;error_log = php_errors.log\n\n[Date]\n"
                 "#date.timezone = UTC\n"},
        ToolCase{"SetOfANewKeyCopiesTheLastKeyLine",
                 std::string(kPhpIni),
                 {"FILE", "set", "PHP", "log_errors", "On"},
                 "",
                 "; PHP's initialization file\nextension = opcache.so\n\n[PHP]\n"
                 "; Maximum amount of memory a script may consume\nmemory_limit = 128M\n"
                 "display_errors\t= Off\nlog_errors\t= On\n;error_log = php_errors.log\n\n"
                 "[Date]\n#date.timezone = UTC\n"},
        ToolCase{"SetAboveTheFirstHeader",
                 std::string(kPhpIni),
                 {"FILE", "set", "", "zend_extension", "xdebug.so"},
                 "",
                 "; PHP's initialization file\nextension = opcache.so\nzend_extension = xdebug.so\n"
                 "\n[PHP]\n; Maximum amount of memory a script may consume\nmemory_limit = 128M\n"
                 "display_errors\t= Off\n;error_log = php_errors.log\n\n[Date]\n"
                 "#date.timezone = UTC\n"},
        ToolCase{"ExactSetAddsASecondLine",
                 "[PHP]\nmemory_limit = 128M\n",
                 {"--exact", "FILE", "set", "PHP", "memory_limit", "256M"},
                 "",
                 "[PHP]\nmemory_limit = 128M\nmemory_limit=256M\n"}));

INSTANTIATE_TEST_SUITE_P(
    Others, Grammar,
    ::testing::Values(
        ToolCase{"DeleteOfASectionKeepsItsComments",
                 "[client]\nport = 3306\n[mysqld]\n#bind-address = 127.0.0.1\nuser = mysql\n",
                 {"FILE", "delete", "mysqld"},
                 "",
                 "[client]\nport = 3306\n#bind-address = 127.0.0.1\n"},
        ToolCase{"GetOfTheNamesakeInEffect",
                 "[mysqld]\nmax_connections = 100\n[client]\n[mysqld]\nmax_connections = 200\n",
                 {"FILE", "get", "mysqld", "max_connections"},
                 "200\n",
                 "[mysqld]\nmax_connections = 100\n[client]\n[mysqld]\nmax_connections = 200\n"},
        ToolCase{"FirstAsksForTheFirstNamesake",
                 "[Service]\nExecStart=/bin/a\nExecStart=/bin/b\n",
                 {"--first", "FILE", "set", "Service", "ExecStart", "/bin/c"},
                 "",
                 "[Service]\nExecStart=/bin/c\nExecStart=/bin/b\n"},
        ToolCase{"IgnoreCaseKeepsTheFilesSpelling",
                 "[Server]\r\nPort = 80\r\n",
                 {"--ignore-case", "FILE", "set", "server", "PORT", "81"},
                 "",
                 "[Server]\r\nPort = 81\r\n"},
        ToolCase{"WithoutIgnoreCaseOtherCaseIsAnotherName",
                 "[Server]\r\nPort = 80\r\n",
                 {"FILE", "set", "Server", "port", "81"},
                 "",
                 "[Server]\r\nPort = 80\r\nport = 81\r\n"},
        ToolCase{"GetOfAContinuedValue",
                 "[metadata]\nclassifiers =\n    A :: 1\n    B :: 2\nname = x\n",
                 {"FILE", "get", "metadata", "classifiers"},
                 "\nA :: 1\nB :: 2\n",
                 "[metadata]\nclassifiers =\n    A :: 1\n    B :: 2\nname = x\n"},
        ToolCase{"DeleteOfAContinuedValue",
                 "[metadata]\nclassifiers =\n    A :: 1\n    B :: 2\nname = x\n",
                 {"--dialect", "python", "FILE", "delete", "metadata", "classifiers"},
                 "",
                 "[metadata]\nname = x\n"},
        ToolCase{"IndentedSkinKeys",
                 "[core]\n    marked = color228;;bold\n    input = gray;;\n",
                 {"--dialect", "common", "FILE", "set", "core", "marked", "red;;"},
                 "",
                 "[core]\n    marked = red;;\n    input = gray;;\n"},
        ToolCase{"RefusedValueSaysWhy",
                 "[s]\nk = v\n",
                 {"FILE", "set", "s", "k", "v "},
                 "",
                 "[s]\nk = v\n",
                 2}));

// The common grammar drops blanks around a value, so " v" would be read back as "v"; set refuses
// it rather than store something else.
TEST_F(ToolTest, RefusalNamesTheReasonAndTheWayOut) {
    Write("[s]\n");
    const ToolRun run = Run({"FILE", "set", "s", "k", " v"});
    ExpectFailure(run, 2);
    // Single words are looked for, so the message can be reworded as long as it names the blank
    // and the option.
    EXPECT_NE(run.err.find("blank"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("--exact"), std::string::npos) << run.err;
    ExpectSuccess(Run({"--exact", "FILE", "set", "s", "k", " v"}), "");
    // With --exact the blank after the equals sign belongs to the value. The single key line also
    // shows that the refused run added nothing.
    EXPECT_EQ(Saved(), "[s]\nk= v\n");
}

TEST_F(ToolTest, HelpSaysWhichGrammarEachCommandUses) {
    const ToolRun run = Run({"--help"});
    // The loop variable is a std::string made from each literal, which lets it be both searched
    // for and printed.
    for (const std::string option : {"--exact", "--ignore-case", "--first"}) {
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
    }
    // The help's example keeps the blanks around the equals sign, the same line that
    // SetChangesOnlyTheValuesBytes expects in the file.
    EXPECT_NE(run.out.find("memory_limit = 256M"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace halvet::test
