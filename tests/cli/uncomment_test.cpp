// --uncomment on files as distributions ship them: a default the file holds commented out becomes
// the setting in its place; without the option a new key goes after the section's last key line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool_runner.hpp"

namespace halvet::test {
namespace {

// Runs the tool twice on the same starting text, once with --uncomment and once without, and
// compares the whole saved file each time. The configuration texts below are starting files that
// several cases share, and each UncommentCase pairs such a text with a command line and the two
// results expected of it. The test body puts --uncomment in front of the arguments, since options
// count only before FILE, and writes the starting text again between its two calls. A separate
// test at the end runs one set twice and tells from the exit status whether the file changed.
struct UncommentCase {
    std::string name;
    std::string before;
    std::vector<std::string> args;  // after --uncomment
    std::string after;
    std::string withoutOption;  // the same call without --uncomment
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// UncommentCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const UncommentCase& c, std::ostream* os) { *os << c.name; }

// TEST_P needs both bases: ToolTest supplies the file and the runners, WithParamInterface supplies
// GetParam.
class Uncomment : public ToolTest, public ::testing::WithParamInterface<UncommentCase> {};

TEST_P(Uncomment, TurnsTheCommentedOutLineIntoTheSetting) {
    const UncommentCase& c = GetParam();
    Write(c.before);
    std::vector<std::string> args{"--uncomment"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Every case gets this input, though only the merge case takes its settings from it. The set
    // cases show by their expected texts that nothing of it leaks into the file.
    ExpectSuccess(RunWithInput(args, "[PHP]\nmemory_limit=256M\n"), "");
    EXPECT_EQ(Saved(), c.after);

    // The first call has already changed the file, so the second needs the starting text afresh.
    Write(c.before);
    ExpectSuccess(RunWithInput(c.args, "[PHP]\nmemory_limit=256M\n"), "");
    EXPECT_EQ(Saved(), c.withoutOption);
}

// Prose and commented-out settings share the "#" marker here, and [Journal] has no active key at
// all. Without the option new keys therefore land right under the section's header.
constexpr std::string_view kJournaldConf =
    "#  This file is part of systemd.\n"
    "#\n"
    "# Entries in this file show the compile time defaults.\n"
    "\n"
    "[Journal]\n"
    "#Storage=auto\n"
    "#Compress=yes\n"
    "#SystemMaxUse=\n"
    "#MaxRetentionSec=\n";

// Blanks pad each name before the equals sign, and prose stands between the two commented-out
// settings. The uncommented lines keep their own padding, while newly added ones take over the run
// of blanks of the pid-file line, the last active key.
constexpr std::string_view kMariadbCnf =
    "[server]\n"
    "\n"
    "[mysqld]\n"
    "#\n"
    "# * Basic Settings\n"
    "#\n"
    "user                    = mysql\n"
    "pid-file                = /run/mysqld/mysqld.pid\n"
    "#port                   = 3306\n"
    "# Instead of skip-networking the default is now to listen only on\n"
    "# localhost which is more compatible and is not less secure.\n"
    "#bind-address            = 127.0.0.1\n"
    "\n"
    "[embedded]\n";

// The key extension is commented out twice, so a set of it has to choose between two lines. [Date]
// holds nothing but a commented-out key with an empty value.
constexpr std::string_view kPhpIni =
    "[PHP]\n"
    "; Maximum amount of memory a script may consume\n"
    ";memory_limit=128M\n"
    "engine=On\n"
    ";extension=curl\n"
    ";extension=gd\n"
    "\n"
    "[Date]\n"
    ";date.timezone=\n";

// Each case names its expected texts in the order after, withoutOption. In PhpLikeTwoKeysInOneCall
// no hint holds zip, so the last one, gd, gives way to extension=zip and curl stays; without the
// option both keys follow engine=On in the order of the call. Case names become part of the test
// names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Files, Uncomment,
    ::testing::Values(
        UncommentCase{
            "SystemdJournaldConf",
            std::string(kJournaldConf),
            {"FILE", "set", "Journal", "Storage", "persistent", "SystemMaxUse", "1G"},
            "#  This file is part of systemd.\n#\n# Entries in this file show the compile "
            "time defaults.\n\n[Journal]\nStorage=persistent\n#Compress=yes\n"
            "SystemMaxUse=1G\n#MaxRetentionSec=\n",
            "#  This file is part of systemd.\n#\n# Entries in this file show the compile "
            "time defaults.\n\n[Journal]\nStorage=persistent\nSystemMaxUse=1G\n"
            "#Storage=auto\n#Compress=yes\n#SystemMaxUse=\n#MaxRetentionSec=\n"},
        UncommentCase{"MariadbCnfKeepsTheSpacing",
                      std::string(kMariadbCnf),
                      {"FILE", "set", "mysqld", "bind-address", "0.0.0.0", "port", "3307"},
                      "[server]\n\n[mysqld]\n#\n# * Basic Settings\n#\n"
                      "user                    = mysql\n"
                      "pid-file                = /run/mysqld/mysqld.pid\n"
                      "port                   = 3307\n"
                      "# Instead of skip-networking the default is now to listen only on\n"
                      "# localhost which is more compatible and is not less secure.\n"
                      "bind-address            = 0.0.0.0\n\n[embedded]\n",
                      "[server]\n\n[mysqld]\n#\n# * Basic Settings\n#\n"
                      "user                    = mysql\n"
                      "pid-file                = /run/mysqld/mysqld.pid\n"
                      "bind-address                = 0.0.0.0\n"
                      "port                = 3307\n"
                      "#port                   = 3306\n"
                      "# Instead of skip-networking the default is now to listen only on\n"
                      "# localhost which is more compatible and is not less secure.\n"
                      "#bind-address            = 127.0.0.1\n\n[embedded]\n"},
        UncommentCase{"PhpLikeWithBlanksAroundTheEqualsSign",
                      "[PHP]\n; max_input_time = 60\nengine = On\n",
                      {"FILE", "set", "PHP", "max_input_time", "90"},
                      "[PHP]\nmax_input_time = 90\nengine = On\n",
                      "[PHP]\n; max_input_time = 60\nengine = On\nmax_input_time = 90\n"},
        UncommentCase{
            "PhpLikeTwoKeysInOneCall",
            std::string(kPhpIni),
            {"FILE", "set", "PHP", "memory_limit", "256M", "extension", "zip"},
            "[PHP]\n; Maximum amount of memory a script may consume\nmemory_limit=256M\n"
            "engine=On\n;extension=curl\nextension=zip\n\n[Date]\n;date.timezone=\n",
            "[PHP]\n; Maximum amount of memory a script may consume\n;memory_limit=128M\n"
            "engine=On\nmemory_limit=256M\nextension=zip\n;extension=curl\n;extension=gd\n"
            "\n[Date]\n;date.timezone=\n"},
        // Of php.ini's hints, the one of the extension asked for; another goes after the last.
        UncommentCase{"PhpIniTakesTheHintOfTheValue",
                      "[PHP]\nengine=On\n;extension=curl\n;extension=mysqli\n;extension=zip\n",
                      {"FILE", "set", "PHP", "extension", "mysqli"},
                      "[PHP]\nengine=On\n;extension=curl\nextension=mysqli\n;extension=zip\n",
                      "[PHP]\nengine=On\nextension=mysqli\n;extension=curl\n;extension=mysqli\n"
                      ";extension=zip\n"},
        UncommentCase{"PhpIniTakesTheLastHintForAnotherValue",
                      "[PHP]\nengine=On\n;extension=curl\n;extension=mysqli\n;extension=zip\n",
                      {"FILE", "set", "PHP", "extension", "intl"},
                      "[PHP]\nengine=On\n;extension=curl\n;extension=mysqli\nextension=intl\n",
                      "[PHP]\nengine=On\nextension=intl\n;extension=curl\n;extension=mysqli\n"
                      ";extension=zip\n"},
        UncommentCase{"PhpLikeASectionWithoutKeys",
                      std::string(kPhpIni),
                      {"FILE", "set", "Date", "date.timezone", "Europe/Berlin"},
                      "[PHP]\n; Maximum amount of memory a script may consume\n;memory_limit=128M\n"
                      "engine=On\n;extension=curl\n;extension=gd\n\n[Date]\n"
                      "date.timezone=Europe/Berlin\n",
                      "[PHP]\n; Maximum amount of memory a script may consume\n;memory_limit=128M\n"
                      "engine=On\n;extension=curl\n;extension=gd\n\n[Date]\n"
                      "date.timezone=Europe/Berlin\n;date.timezone=\n"},
        UncommentCase{"PhpLikeByMerge",
                      std::string(kPhpIni),
                      {"FILE", "merge"},
                      "[PHP]\n; Maximum amount of memory a script may consume\nmemory_limit=256M\n"
                      "engine=On\n;extension=curl\n;extension=gd\n\n[Date]\n;date.timezone=\n",
                      "[PHP]\n; Maximum amount of memory a script may consume\n;memory_limit=128M\n"
                      "engine=On\nmemory_limit=256M\n;extension=curl\n;extension=gd\n\n[Date]\n"
                      ";date.timezone=\n"}),
    [](const ::testing::TestParamInfo<UncommentCase>& info) { return info.param.name; });

// A set that uncomments changes the file; the same set again changes nothing.
TEST_F(ToolTest, UncommentThenTheSameSetAgainIsNoChange) {
    Write("[s]\n;k=1\n");
    // Status 4 reports a change under --exit-code: the line ;k=1 has become k=2.
    EXPECT_EQ(Run({"--uncomment", "--exit-code", "FILE", "set", "s", "k", "2"}).status, 4);
    EXPECT_EQ(Saved(), "[s]\nk=2\n");
    // Now an active k already holds 2, so status 0 is due. Comparing the text as well would catch
    // a second k line added beside the first.
    EXPECT_EQ(Run({"--uncomment", "--exit-code", "FILE", "set", "s", "k", "2"}).status, 0);
    EXPECT_EQ(Saved(), "[s]\nk=2\n");
}

}  // namespace
}  // namespace halvet::test
