// The grammar a FILE is read by: --dialect, --exact and the default, as the command dialect tells
// them and as the other commands read by them.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tool_runner.hpp"

namespace halvet::test {
namespace {

class Dialect : public ToolTest {};

// The names --dialect takes, each as the command dialect prints it back.
TEST_F(Dialect, TakesEveryNameAndTellsIt) {
    for (const std::string name : {"exact", "common", "python", "git", "systemd", "desktop", "php",
                                   "mysql", "samba", "windows", "generic"}) {
        SCOPED_TRACE(name);
        ExpectSuccess(Run({"--dialect", name, "FILE", "dialect"}), name + "\noption --dialect\n");
        ExpectSuccess(Run({"--dialect=" + name, "FILE", "dialect"}), name + "\noption --dialect\n");
    }
    // ASCII case is ignored, as in the names of the docs' table.
    ExpectSuccess(Run({"--dialect", "PHP", "FILE", "dialect"}), "php\noption --dialect\n");
    ExpectSuccess(Run({"--exact", "FILE", "dialect"}), "exact\noption --exact\n");
    ExpectSuccess(Run({"--exact", "--dialect", "exact", "FILE", "dialect"}),
                  "exact\noption --dialect\n");
    // No FILE is read, made or needed, nor its folder.
    EXPECT_FALSE(std::filesystem::exists(file_));
    ExpectSuccess(Run({"--dialect", "git", dir_.File("none/config"), "dialect"}),
                  "git\noption --dialect\n");
    EXPECT_FALSE(std::filesystem::exists(dir_.File("none")));
}

TEST_F(Dialect, RefusesWhatNamesNoGrammar) {
    ToolRun run = Run({"--dialect", "ini", "FILE", "dialect"});
    ExpectFailure(run, 2);
    EXPECT_EQ(run.err,
              "halvet: --dialect takes exact, common, python, git, systemd, desktop, php, mysql, "
              "samba, windows or generic, not 'ini' (try 'halvet --help')\n");
    ExpectFailure(Run({"--dialect=", "FILE", "dialect"}), 2);
    ExpectFailure(Run({"--dialect"}), 2);
    // --exact is --dialect=exact: given with another, one of them is a mistake.
    run = Run({"--exact", "--dialect", "git", "FILE", "get", "s", "k"});
    ExpectFailure(run, 2);
    EXPECT_NE(run.err.find("--exact means --dialect=exact, and --dialect names git"),
              std::string::npos)
        << run.err;
    run = Run({"--format=sh", "FILE", "dialect"});
    ExpectFailure(run, 2);
    EXPECT_NE(run.err.find("dialect prints --format=ini or json"), std::string::npos) << run.err;
    ExpectFailure(Run({"--format=sh", "--prefix", "P", "FILE", "dialect"}), 2);
    ExpectFailure(Run({"FILE", "dialect", "extra"}), 2);
}

TEST_F(Dialect, PrintsJsonOnRequest) {
    ExpectSuccess(Run({"--format=json", "--dialect", "samba", "FILE", "dialect"}),
                  "{\"dialect\": \"samba\", \"rule\": \"option --dialect\"}\n");
}

// The default: the dialect of FILE's name, asked of the path made absolute, so that a relative
// path counts the folders it stands in.
TEST_F(Dialect, DefaultsToTheDialectOfTheName) {
    ExpectSuccess(Run({"/etc/php/8.2/cli/php.ini", "dialect"}), "php\nname \"php.ini\"\n");
    ExpectSuccess(Run({"FILE", "dialect"}), "generic\nno rule matched\n");
    ExpectSuccess(Run({"--format=json", "/etc/systemd/system/x.service", "dialect"}),
                  "{\"dialect\": \"systemd\", \"rule\": \"suffix \\\".service\\\"\"}\n");
    const std::filesystem::path systemd = dir_.Path() / "systemd" / "x.service.d";
    std::filesystem::create_directories(systemd);
    const InFolder here(systemd);
    ExpectSuccess(Run({"override.conf", "dialect"}),
                  "systemd\nfolder \"*.UNIT.d/\" and suffix \".conf\"\n");
    ExpectSuccess(Run({"../journald.conf", "dialect"}),
                  "systemd\nfolder \"systemd/\" and suffix \".conf\"\n");
    ExpectSuccess(Run({"../../samba/x.conf", "dialect"}),
                  "samba\nfolder \"samba/\" and suffix \".conf\"\n");
}

// The grammar chosen is the one every command reads and edits by.
TEST_F(Dialect, EveryCommandReadsByIt) {
    constexpr std::string_view kFile = "[PHP]\nmemory_limit = 128M\n";
    Write(kFile);
    ExpectSuccess(Run({"--dialect", "common", "FILE", "get", "PHP", "memory_limit"}), "128M\n");
    ExpectSuccess(Run({"--dialect", "exact", "FILE", "get", "PHP", "memory_limit "}), " 128M\n");
    ExpectFailure(Run({"--dialect", "exact", "FILE", "get", "PHP", "memory_limit"}), 1);
    ExpectSuccess(Run({"--dialect", "exact", "FILE", "set", "PHP", "memory_limit", "256M"}), "");
    EXPECT_EQ(Saved(), std::string(kFile) + "memory_limit=256M\n");
    // merge reads its input in FILE's grammar too: "memory_limit " is the exact key of both.
    Write(kFile);
    EXPECT_EQ(
        RunWithInput({"--dialect", "exact", "FILE", "merge"}, "[PHP]\nmemory_limit = 1G\n").status,
        0);
    EXPECT_EQ(Saved(), "[PHP]\nmemory_limit = 1G\n");
}

}  // namespace
}  // namespace halvet::test
