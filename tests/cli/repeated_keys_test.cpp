// Repeated keys: add writes one more line of a key, set --all replaces every line of it (or those
// whose value matches) by one, delete and get-all take the lines whose value matches, as git
// config's --add, --replace-all, --unset-all and value-pattern do; on the files that hold such
// keys: systemd's ExecStart= pairs, php.ini's extension= lines, git's fetch lines.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool_cases.hpp"

namespace halvet::test {
namespace {

// Table tests that run the tool on a settings file and compare the file's bytes afterwards. Each
// ToolCase row goes through RunCase, which writes the row's starting bytes and runs its command
// line, and WritesTheBytes then reads the file back. The three suites share that one test body and
// differ in the style of file they start from, because where a new line goes and how it is spaced
// depend on the lines around it. Reading values prints to stdout, which the table wants empty, so
// get-all has a test of its own at the end.
constexpr std::string_view kUnit =
    "[Unit]\n"
    "Description=Web server\n"
    "\n"
    "[Service]\n"
    "Type=notify\n"
    "ExecStart=/usr/sbin/httpd -k start\n"
    "Restart=on-failure\n"
    "\n"
    "[Install]\n"
    "WantedBy=multi-user.target\n";

// The spacing differs on purpose: the extension lines have no blanks around "=", while
// memory_limit, the last key line of [PHP], has them. A line added to the section therefore comes
// out as "extension = intl", and a line replaced in its place stays "extension=sodium". The
// commented zip line is no value, so a pattern of ^zip$ finds nothing here.
constexpr std::string_view kPhpIni =
    "[PHP]\n"
    "engine = On\n"
    ";extension=zip\n"
    "extension=curl\n"
    "extension=mysqli\n"
    "extension=gd\n"
    "memory_limit = 128M\n"
    "\n"
    "[Date]\n"
    "date.timezone = UTC\n";

// The pushurl line stands between the second and third fetch lines, so the expected bytes show
// which fetch line was replaced: a result after pushurl took the third one's place. The remote
// section ends the file, so a line added to it is simply appended to these bytes.
constexpr std::string_view kGitConfig =
    "[core]\n"
    "\tbare = false\n"
    "[remote \"origin\"]\n"
    "\turl = https://example.org/repo.git\n"
    "\tfetch = +refs/heads/*:refs/remotes/origin/*\n"
    "\tfetch = +refs/tags/*:refs/tags/*\n"
    "\tpushurl = ssh://example.org/repo.git\n"
    "\tfetch = +refs/notes/*:refs/notes/*\n";

using RepeatedKeys = ToolCases;

// The file is read back only after RunCase has written it and the tool has ended. A failing row is
// checked for its status, its single line on stderr and an untouched file.
TEST_P(RepeatedKeys, WritesTheBytes) {
    const ToolCase& c = GetParam();
    const ToolRun run = RunCase();
    // 4: --check's "would change", which writes nothing either.
    const bool done = c.status == 0 || c.status == 4;
    if (done) {
        EXPECT_EQ(run.status, c.status) << ::testing::PrintToString(run);
        // Joining the two streams lets one check prove both empty: a command that writes says
        // nothing, and neither does --check.
        EXPECT_EQ(run.out + run.err, "");
    } else {
        ExpectFailure(run, c.status);
    }
    // A failed run must leave the file byte for byte as it was, so rows with status 1 or 2 give no
    // after. A row with status 4 counts as done and has to repeat its starting bytes in after.
    EXPECT_EQ(Saved(), done ? c.after : c.before);
}

// One add can take several key and value pairs: "ExecStart", "" and then "ExecStart" with the
// command write two lines in that order, after Restart=, the section's last key line, and before
// the blank line. For a missing section, a blank line and a new header come first. The pattern
// /bin/b finds neither "" nor "/bin/a", so delete ends with 1, or with 0 and the same bytes under
// --missing-ok.
INSTANTIATE_TEST_SUITE_P(
    SystemdUnit, RepeatedKeys,
    ::testing::Values(
        // The empty ExecStart= of a drop-in clears the list; the line after it is the new one.
        ToolCase{.name = "AddOfAnEmptyLineThenAValue",
                 .before = std::string(kUnit),
                 .args = {"FILE", "add", "Service", "ExecStart", "", "ExecStart",
                          "/usr/sbin/httpd -DFOREGROUND"},
                 .after = "[Unit]\nDescription=Web server\n\n[Service]\nType=notify\n"
                          "ExecStart=/usr/sbin/httpd -k start\nRestart=on-failure\n"
                          "ExecStart=\nExecStart=/usr/sbin/httpd -DFOREGROUND\n\n"
                          "[Install]\nWantedBy=multi-user.target\n"},
        ToolCase{.name = "AddToAMissingSection",
                 .before = std::string(kUnit),
                 .args = {"FILE", "add", "Socket", "ListenStream", "80"},
                 .after = std::string(kUnit) + "\n[Socket]\nListenStream=80\n"},
        ToolCase{.name = "SetAllOfAPairLeavesOneLine",
                 .before = "[Service]\nExecStart=\nExecStart=/bin/a\nUser=www\n",
                 .args = {"--all", "FILE", "set", "Service", "ExecStart", "/bin/b"},
                 .after = "[Service]\nExecStart=/bin/b\nUser=www\n"},
        ToolCase{.name = "DeleteAllOfAPair",
                 .before = "[Service]\nExecStart=\nExecStart=/bin/a\nUser=www\n",
                 .args = {"--all", "FILE", "delete", "Service", "ExecStart"},
                 .after = "[Service]\nUser=www\n"},
        // A pattern that finds only the empty value: "^$".
        ToolCase{.name = "DeleteOfTheEmptyLineOnly",
                 .before = "[Service]\nExecStart=\nExecStart=/bin/a\nUser=www\n",
                 .args = {"--value-pattern=^$", "FILE", "delete", "Service", "ExecStart"},
                 .after = "[Service]\nExecStart=/bin/a\nUser=www\n"},
        ToolCase{.name = "DeleteWithAPatternThatFindsNothing",
                 .before = "[Service]\nExecStart=\nExecStart=/bin/a\n",
                 .args = {"--value-pattern=/bin/b", "FILE", "delete", "Service", "ExecStart"},
                 .status = 1},
        ToolCase{.name = "DeleteWithAPatternThatFindsNothingMissingOk",
                 .before = "[Service]\nExecStart=\nExecStart=/bin/a\n",
                 .args = {"--missing-ok", "--value-pattern=/bin/b", "FILE", "delete", "Service",
                          "ExecStart"},
                 .after = "[Service]\nExecStart=\nExecStart=/bin/a\n"}),
    CaseName);

// In SetAllWithAPattern the values are curl, mysqli and gd; curl and gd match, so curl's line
// goes, gd's becomes sodium and mysqli stays. When no value matches, set --all adds a line as add
// would, unless --existing forbids it, which gives status 1. The rows with status 2 are command
// lines refused as such: a pattern that does not parse, options that do not go together, or a
// value with a leading blank.
INSTANTIATE_TEST_SUITE_P(
    PhpIni, RepeatedKeys,
    ::testing::Values(
        // The new line is written like the section's last key line, after it.
        ToolCase{.name = "AddAfterTheSectionsLastKeyLine",
                 .before = std::string(kPhpIni),
                 .args = {"FILE", "add", "PHP", "extension", "intl"},
                 .after = "[PHP]\nengine = On\n;extension=zip\nextension=curl\n"
                          "extension=mysqli\nextension=gd\nmemory_limit = 128M\n"
                          "extension = intl\n\n[Date]\ndate.timezone = UTC\n"},
        // The last matching line is replaced in its place, the others go; the hint stays.
        ToolCase{.name = "SetAllWithAPattern",
                 .before = std::string(kPhpIni),
                 .args = {"--all", "--value-pattern=^(curl|gd)$", "FILE", "set", "PHP", "extension",
                          "sodium"},
                 .after = "[PHP]\nengine = On\n;extension=zip\nextension=mysqli\n"
                          "extension=sodium\nmemory_limit = 128M\n\n[Date]\n"
                          "date.timezone = UTC\n"},
        ToolCase{
            .name = "SetAllWithAPatternThatFindsNothingAdds",
            .before = std::string(kPhpIni),
            .args = {"--all", "--value-pattern=^zip$", "FILE", "set", "PHP", "extension", "zip"},
            .after = "[PHP]\nengine = On\n;extension=zip\nextension=curl\n"
                     "extension=mysqli\nextension=gd\nmemory_limit = 128M\n"
                     "extension = zip\n\n[Date]\ndate.timezone = UTC\n"},
        ToolCase{.name = "SetAllWithAPatternThatFindsNothingExisting",
                 .before = std::string(kPhpIni),
                 .args = {"--existing", "--all", "--value-pattern=^zip$", "FILE", "set", "PHP",
                          "extension", "zip"},
                 .status = 1},
        // "!" takes the values the pattern does not find.
        ToolCase{.name = "DeleteOfAllButOne",
                 .before = std::string(kPhpIni),
                 .args = {"--value-pattern=!^mysqli$", "FILE", "delete", "PHP", "extension"},
                 .after = "[PHP]\nengine = On\n;extension=zip\nextension=mysqli\n"
                          "memory_limit = 128M\n\n[Date]\ndate.timezone = UTC\n"},
        // A fixed value is no pattern: "." finds only ".".
        ToolCase{
            .name = "DeleteOfAFixedValue",
            .before = "[PHP]\nextension=.\nextension=gd\n",
            .args = {"--value-pattern=.", "--fixed-value", "FILE", "delete", "PHP", "extension"},
            .after = "[PHP]\nextension=gd\n"},
        ToolCase{.name = "CheckWritesNothing",
                 .before = std::string(kPhpIni),
                 .args = {"--check", "FILE", "add", "PHP", "extension", "intl"},
                 .after = std::string(kPhpIni),
                 .status = 4},
        ToolCase{.name = "BadPattern",
                 .before = std::string(kPhpIni),
                 .args = {"--all", "--value-pattern=(", "FILE", "set", "PHP", "extension", "x"},
                 .status = 2},
        ToolCase{.name = "PatternWithoutAll",
                 .before = std::string(kPhpIni),
                 .args = {"--value-pattern=gd", "FILE", "set", "PHP", "extension", "x"},
                 .status = 2},
        ToolCase{.name = "FixedValueWithoutPattern",
                 .before = std::string(kPhpIni),
                 .args = {"--fixed-value", "FILE", "delete", "PHP", "extension"},
                 .status = 2},
        ToolCase{.name = "AllDoesNotServeAdd",
                 .before = std::string(kPhpIni),
                 .args = {"--all", "FILE", "add", "PHP", "extension", "x"},
                 .status = 2},
        ToolCase{.name = "AddRefusesWhatSetRefuses",
                 .before = std::string(kPhpIni),
                 .args = {"FILE", "add", "PHP", "extension", " x"},
                 .status = 2}),
    CaseName);

// The section is named by the whole text between the brackets, quotes included. Both set rows
// write where the notes line was, the last of the three fetch lines; with --all the heads and tags
// lines go too, without it they stay. The lines written keep the tab and the blanks around "=" of
// their neighbours.
INSTANTIATE_TEST_SUITE_P(
    GitConfig, RepeatedKeys,
    ::testing::Values(ToolCase{.name = "AddOfAFetchLine",
                               .before = std::string(kGitConfig),
                               .args = {"FILE", "add", "remote \"origin\"", "fetch",
                                        "+refs/pull/*:refs/remotes/origin/pr/*"},
                               .after = std::string(kGitConfig) +
                                        "\tfetch = +refs/pull/*:refs/remotes/origin/pr/*\n"},
                      ToolCase{.name = "SetAllLeavesTheLastLine",
                               .before = std::string(kGitConfig),
                               .args = {"--all", "FILE", "set", "remote \"origin\"", "fetch",
                                        "+refs/heads/main:refs/remotes/origin/main"},
                               .after = "[core]\n\tbare = false\n[remote \"origin\"]\n"
                                        "\turl = https://example.org/repo.git\n"
                                        "\tpushurl = ssh://example.org/repo.git\n"
                                        "\tfetch = +refs/heads/main:refs/remotes/origin/main\n"},
                      ToolCase{.name = "SetWithoutAllReplacesTheLineInEffect",
                               .before = std::string(kGitConfig),
                               .args = {"FILE", "set", "remote \"origin\"", "fetch", "x"},
                               .after = "[core]\n\tbare = false\n[remote \"origin\"]\n"
                                        "\turl = https://example.org/repo.git\n"
                                        "\tfetch = +refs/heads/*:refs/remotes/origin/*\n"
                                        "\tfetch = +refs/tags/*:refs/tags/*\n"
                                        "\tpushurl = ssh://example.org/repo.git\n\tfetch = x\n"}),
    CaseName);

// This runs on the plain ToolTest fixture because it compares stdout, which the table's test wants
// empty.
TEST_F(ToolTest, GetAllTakesTheValuesThatMatch) {
    Write(kGitConfig);
    // The plus is escaped since the pattern is a regular expression, and the backslash is doubled
    // for C++, so the tool gets ^\+refs/(heads|notes)/. The tags value is left out and the other
    // two come in file order, one a line.
    ExpectSuccess(Run({"--value-pattern=^\\+refs/(heads|notes)/", "FILE", "get-all",
                       "remote \"origin\"", "fetch"}),
                  "+refs/heads/*:refs/remotes/origin/*\n+refs/notes/*:refs/notes/*\n");
    // The key exists, but "pull" occurs in none of its three values; that gives status 1, as a key
    // that is not there does.
    const ToolRun none =
        Run({"--value-pattern=pull", "FILE", "get-all", "remote \"origin\"", "fetch"});
    ExpectFailure(none, 1);
    // Only part of the message is compared, since the line starts with the program's name.
    EXPECT_NE(none.err.find("no value of key \"fetch\""), std::string::npos) << none.err;
}

}  // namespace
}  // namespace halvet::test
