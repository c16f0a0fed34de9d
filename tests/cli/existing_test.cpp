// --existing: set and merge change only keys that are there; a missing FILE, section or key
// refuses the whole call and nothing is written, as crudini --existing and Ansible's create: no.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tool_cases.hpp"

namespace halvet::test {
namespace {

constexpr std::string_view kGitConfig =
    "[core]\n"
    "\trepositoryformatversion = 0\n"
    "\tfilemode = true\n"
    "\tbare = false\n"
    "[remote \"origin\"]\n"
    "\turl = https://example.org/repo.git\n"
    "\tfetch = +refs/heads/*:refs/remotes/origin/*\n"
    "[branch \"main\"]\n"
    "\tremote = origin\n"
    "\tmerge = refs/heads/main\n";

constexpr std::string_view kPhpIni =
    "[PHP]\n"
    "; Maximum amount of memory a script may consume\n"
    "memory_limit = 128M\n"
    ";max_execution_time = 30\n"
    "\n"
    "[Date]\n"
    ";date.timezone =\n";

using Existing = ToolCases;

TEST_P(Existing, ChangesOnlyWhatIsThere) {
    const ToolCase& c = GetParam();
    const ToolRun run = RunCase();
    if (c.status == 0) {
        ExpectSuccess(run, "");
        EXPECT_EQ(Saved(), c.after);
    } else {
        ExpectFailure(run, c.status);
        EXPECT_NE(run.err.find("nothing was written"), std::string::npos) << run.err;
        EXPECT_EQ(Saved(), c.before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    GitConfig, Existing,
    ::testing::Values(
        ToolCase{.name = "SetOfAKeyThatIsThere",
                 .before = std::string(kGitConfig),
                 .args = {"--existing", "FILE", "set", "core", "bare", "true"},
                 .after = "[core]\n\trepositoryformatversion = 0\n\tfilemode = true\n"
                          "\tbare = true\n[remote \"origin\"]\n"
                          "\turl = https://example.org/repo.git\n"
                          "\tfetch = +refs/heads/*:refs/remotes/origin/*\n[branch \"main\"]\n"
                          "\tremote = origin\n\tmerge = refs/heads/main\n"},
        ToolCase{.name = "SetOfAMissingKey",
                 .before = std::string(kGitConfig),
                 .args = {"--existing", "FILE", "set", "core", "editor", "vi"},
                 .status = 1},
        ToolCase{.name = "SetOfAKeyOfAMissingSection",
                 .before = std::string(kGitConfig),
                 .args = {"--existing", "FILE", "set", "remote \"upstream\"", "url", "x"},
                 .status = 1},
        ToolCase{.name = "SetWhoseSecondKeyIsMissing",
                 .before = std::string(kGitConfig),
                 .args = {"--existing", "FILE", "set", "branch \"main\"", "remote", "upstream",
                          "rebase", "true"},
                 .status = 1},
        ToolCase{.name = "MergeOfKeysThatAreThere",
                 .before = std::string(kGitConfig),
                 .args = {"--existing", "FILE", "merge"},
                 .input = "[core]\nfilemode=false\n[branch \"main\"]\nremote=upstream\n",
                 .after = "[core]\n\trepositoryformatversion = 0\n\tfilemode = false\n"
                          "\tbare = false\n[remote \"origin\"]\n"
                          "\turl = https://example.org/repo.git\n"
                          "\tfetch = +refs/heads/*:refs/remotes/origin/*\n[branch \"main\"]\n"
                          "\tremote = upstream\n\tmerge = refs/heads/main\n"},
        ToolCase{.name = "MergeWithAMissingSection",
                 .before = std::string(kGitConfig),
                 .args = {"--existing", "FILE", "merge"},
                 .input = "[core]\nfilemode=false\n[user]\nname=A. U. Thor\n",
                 .status = 1}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    PhpIni, Existing,
    ::testing::Values(
        // A commented-out hint is no key: uncommenting it would add one.
        ToolCase{
            .name = "UncommentOfAHintIsRefused",
            .before = std::string(kPhpIni),
            .args = {"--existing", "--uncomment", "FILE", "set", "PHP", "max_execution_time", "60"},
            .status = 1},
        ToolCase{.name = "SectionWithoutKeys",
                 .before = std::string(kPhpIni),
                 .args = {"--existing", "FILE", "set", "Date", "date.timezone", "UTC"},
                 .status = 1},
        ToolCase{.name = "CheckOfAKeyThatIsThere",
                 .before = std::string(kPhpIni),
                 .args = {"--existing", "--check", "FILE", "set", "PHP", "memory_limit", "128M"},
                 .after = std::string(kPhpIni)},
        // In the common grammar the key of the last section that holds it is in effect; the
        // exact grammar sets the first section of the name.
        ToolCase{.name = "NamesakeSectionsCommonGrammar",
                 .before = "[s]\na=1\n[s]\nb=2\n",
                 .args = {"--existing", "FILE", "set", "s", "a", "9"},
                 .after = "[s]\na=9\n[s]\nb=2\n"},
        ToolCase{.name = "NamesakeSectionsExactGrammar",
                 .before = "[s]\na=1\n[s]\nb=2\n",
                 .args = {"--exact", "--existing", "FILE", "set", "s", "b", "9"},
                 .status = 1}),
    CaseName);

TEST_F(ToolTest, ExistingMakesNoFile) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--existing", "FILE", "set", "s", "k", "v"},
          std::vector<std::string>{"--existing", "--check", "FILE", "set", "s", "k", "v"},
          std::vector<std::string>{"--existing", "FILE", "merge"}}) {
        const ToolRun run = RunWithInput(args, "[s]\nk=v\n");
        ExpectFailure(run, 3);
        EXPECT_FALSE(std::filesystem::exists(file_)) << ::testing::PrintToString(args);
    }
}

TEST_F(ToolTest, ExistingNamesWhatIsMissing) {
    Write(kGitConfig);
    const ToolRun section = Run({"--existing", "FILE", "set", "user", "name", "x"});
    EXPECT_EQ(section.err,
              "halvet: " + file_ + ": no section \"user\" (--existing); nothing was written\n");
    const ToolRun key = Run({"--existing", "FILE", "set", "core", "editor", "vi"});
    EXPECT_EQ(key.err, "halvet: " + file_ +
                           ": no key \"editor\" in section \"core\" (--existing); nothing was "
                           "written\n");
}

}  // namespace
}  // namespace halvet::test
