// list --format=sh names: --prefix makes P_KEY of every key, its '.', '-' and blanks made '_';
// without it a key that names one of the shell's own variables is refused; --skip-invalid leaves
// out what cannot be named and says so on stderr.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool_runner.hpp"

namespace halvet::test {
namespace {

// These tests list settings files as shell assignments and compare stdout, stderr and the exit
// status in full. ShellNames runs rows of files and options, rebuilds the complete stderr text
// from the short form kept in the row, and checks that listing left the file alone.
// ShellNameMisuse runs command lines whose options are wrong in themselves and wants the same
// usage failure from each. Both write the settings file before the run, in the fixture's own
// temporary folder.
constexpr std::string_view kPhpIni =
    "[PHP]\n"
    "engine = On\n"
    "; Maximum amount of memory a script may consume\n"
    "memory_limit = 128M\n"
    "\n"
    "[Date]\n"
    "date.timezone = Europe/Berlin\n"
    "\n"
    "[Session]\n"
    "session.save_path = \"/var/lib/php/sessions\"\n";

// "pid-file", "bind-address" and "log error" can be mapped to names with '_'; the slash in
// "ssl/ca" is not mapped, so that key makes no name even with a prefix.
constexpr std::string_view kMariadbCnf =
    "[mysqld]\n"
    "user                    = mysql\n"
    "pid-file                = /run/mysqld/mysqld.pid\n"
    "bind-address            = 127.0.0.1\n"
    "log error               = /var/log/mysql/error.log\n"
    "ssl/ca                  = /etc/mysql/cacert.pem\n";

// PATH, IFS, LC_ALL and BASH_ENV are refused as they stand, while the lowercase path is accepted,
// so the comparison must heed case. The apostrophe in its value tests the quoting, and my-key
// fails for its dash, not for being the shell's own.
constexpr std::string_view kDeploy =
    "[env]\n"
    "PATH=/opt/app/bin\n"
    "app_home=/srv/app\n"
    "IFS=,\n"
    "LC_ALL=C\n"
    "BASH_ENV=/tmp/x\n"
    "path=lowercase is no shell's own\n"
    "my-key=1\n";

// One run and all that it prints. When status is 2, out is empty: a single bad key stops the whole
// listing, even if good keys come before it.
struct ShellCase {
    // Used as the test's name, so it must be unique in the suite and hold only what GoogleTest
    // allows there, such as letters and digits.
    std::string name;
    std::string file;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;  // each line after "halvet: FILE: "
};

// GoogleTest calls this to show the parameter; the row's name is easier to read than its bytes.
void PrintTo(const ShellCase& c, std::ostream* os) { *os << c.name; }

class ShellNames : public ToolTest, public ::testing::WithParamInterface<ShellCase> {};

TEST_P(ShellNames, NameEachVariableOrSayWhyNot) {
    const ShellCase& c = GetParam();
    Write(c.file);
    const ToolRun run = Run(c.args);
    EXPECT_EQ(run.status, c.status) << ::testing::PrintToString(run);
    EXPECT_EQ(run.out, c.out);
    std::string err;
    // Puts the program's and the file's name before each line of c.err: for "a\nb\n" the first
    // pass takes 2 characters from 0, the second 2 from 2, and at reaches 4, the size. Each line
    // in a row must end in '\n', because the step to the next line relies on finding it. An empty
    // err skips the loop, so stderr must be empty too.
    for (std::size_t at = 0; at < c.err.size();) {
        const std::size_t end = c.err.find('\n', at);
        err += "halvet: " + file_ + ": " + c.err.substr(at, end + 1 - at);
        at = end + 1;
    }
    EXPECT_EQ(run.err, err);
    EXPECT_EQ(Saved(), c.file);
}

// The section is no part of the name: date.timezone in [Date] becomes php_date_timezone. Without a
// prefix the first bad key ends the run, so session.save_path is not reported after date.timezone.
// With --skip-invalid the status is 0 and each key left out gets its own line, in file order.
// Double quotes in the file are kept as part of the value, and an apostrophe is written as '\'',
// which closes the quoted text, adds the apostrophe and opens it again.
INSTANTIATE_TEST_SUITE_P(
    Files, ShellNames,
    ::testing::Values(
        ShellCase{"PhpIniWithAPrefix",
                  std::string(kPhpIni),
                  {"--format=sh", "--prefix=php", "FILE", "list"},
                  0,
                  "php_engine='On'\nphp_memory_limit='128M'\nphp_date_timezone='Europe/Berlin'\n"
                  "php_session_save_path='\"/var/lib/php/sessions\"'\n",
                  ""},
        ShellCase{"PhpIniWithoutAPrefix",
                  std::string(kPhpIni),
                  {"--format=sh", "FILE", "list"},
                  2,
                  "",
                  "key \"date.timezone\" in section \"Date\" is no shell variable name (letters, "
                  "digits, '_')\n"},
        ShellCase{"MariadbDashesAndBlanksMapped",
                  std::string(kMariadbCnf),
                  {"--format=sh", "--prefix", "DB", "--skip-invalid", "FILE", "list", "mysqld"},
                  0,
                  "DB_user='mysql'\nDB_pid_file='/run/mysqld/mysqld.pid'\n"
                  "DB_bind_address='127.0.0.1'\nDB_log_error='/var/log/mysql/error.log'\n",
                  "key \"ssl/ca\" in section \"mysqld\" makes no shell variable name (DB_ssl/ca): "
                  "left out\n"},
        ShellCase{"MariadbAKeyThatMakesNoNameRefused",
                  std::string(kMariadbCnf),
                  {"--format=sh", "--prefix=DB", "FILE", "list"},
                  2,
                  "",
                  "key \"ssl/ca\" in section \"mysqld\" makes no shell variable name "
                  "(DB_ssl/ca)\n"},
        ShellCase{"TheShellsOwnVariableRefused",
                  std::string(kDeploy),
                  {"--format=sh", "FILE", "list", "env"},
                  2,
                  "",
                  "key \"PATH\" in section \"env\" would set the shell's own variable PATH (see "
                  "--prefix)\n"},
        ShellCase{"TheShellsOwnLeftOut",
                  std::string(kDeploy),
                  {"--format=sh", "--skip-invalid", "FILE", "list"},
                  0,
                  "app_home='/srv/app'\npath='lowercase is no shell'\\''s own'\n",
                  "key \"PATH\" in section \"env\" would set the shell's own variable PATH (see "
                  "--prefix): left out\n"
                  "key \"IFS\" in section \"env\" would set the shell's own variable IFS (see "
                  "--prefix): left out\n"
                  "key \"LC_ALL\" in section \"env\" would set the shell's own variable LC_ALL "
                  "(see --prefix): left out\n"
                  "key \"BASH_ENV\" in section \"env\" would set the shell's own variable "
                  "BASH_ENV (see --prefix): left out\n"
                  "key \"my-key\" in section \"env\" is no shell variable name (letters, digits, "
                  "'_'): left out\n"},
        ShellCase{"APrefixMakesThemSafe",
                  std::string(kDeploy),
                  {"--format=sh", "--prefix=APP", "FILE", "list"},
                  0,
                  "APP_PATH='/opt/app/bin'\nAPP_app_home='/srv/app'\nAPP_IFS=','\nAPP_LC_ALL='C'\n"
                  "APP_BASH_ENV='/tmp/x'\nAPP_path='lowercase is no shell'\\''s own'\n"
                  "APP_my_key='1'\n",
                  ""}),
    [](const ::testing::TestParamInfo<ShellCase>& info) { return info.param.name; });

// No expected output is kept here, since each row must end with status 2, nothing on stdout and
// one line on stderr.
struct Misuse {
    std::string name;
    std::vector<std::string> args;
};

void PrintTo(const Misuse& c, std::ostream* os) { *os << c.name; }

class ShellNameMisuse : public ToolTest, public ::testing::WithParamInterface<Misuse> {};

// kDeploy holds the section env and its key PATH, so the row that gets them cannot fail for a
// missing key, which would be status 1.
TEST_P(ShellNameMisuse, IsAUsageError) {
    Write(kDeploy);
    ExpectFailure(Run(GetParam().args), 2);
}

// The first three prefixes could not start a variable name; a dash is refused in a prefix although
// it is mapped in a key. The other rows give --prefix or --skip-invalid to a format or a command
// that makes no shell names.
INSTANTIATE_TEST_SUITE_P(
    Options, ShellNameMisuse,
    ::testing::Values(Misuse{"PrefixOfADigit", {"--format=sh", "--prefix=1x", "FILE", "list"}},
                      Misuse{"PrefixWithADash", {"--format=sh", "--prefix=a-b", "FILE", "list"}},
                      Misuse{"EmptyPrefix", {"--format=sh", "--prefix=", "FILE", "list"}},
                      Misuse{"PrefixForJson", {"--format=json", "--prefix=A", "FILE", "list"}},
                      Misuse{"PrefixForIni", {"--prefix=A", "FILE", "list"}},
                      Misuse{"SkipInvalidForIni", {"--skip-invalid", "FILE", "list"}},
                      Misuse{"PrefixForGet", {"--prefix=A", "FILE", "get", "env", "PATH"}},
                      Misuse{"SkipInvalidForSet",
                             {"--skip-invalid", "FILE", "set", "env", "a", "1"}}),
    [](const ::testing::TestParamInfo<Misuse>& info) { return info.param.name; });

}  // namespace
}  // namespace halvet::test
