// What --diff prints, patch -p1 and git apply take: applied to a copy of the file, it gives the
// edited file byte for byte.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tool_runner.hpp"

namespace halvet::test {
namespace {

// Runs the tool in the test's folder, on FILE named relatively as scripts name it.
class DiffApplied : public ToolTest {
protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(FsPath(dir_.File("")));
    }
    void TearDown() override { std::filesystem::current_path(previous_); }

    static int Shell(const std::string& command) {
        const int status = std::system(command.c_str());  // NOLINT(cert-env33-c): a test's tool
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::filesystem::path previous_;
};

struct Edit {
    std::string before;
    bool missing;
    std::vector<std::string> args;  // on settings.ini
};

// Beyond some thousand differing lines the diff is no longer the shortest, but still right.
std::string ManyKeys(int count) {
    std::string text = "[big]\n";
    for (int i = 0; i < count; ++i) {
        text += "k" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    }
    return text + "[end]\nx=1\n";
}

std::vector<std::string> EveryOtherKeySet(int count) {
    std::vector<std::string> args{"set", "big"};
    for (int i = 0; i < count; i += 2) {
        args.push_back("k" + std::to_string(i));
        args.emplace_back("changed");
    }
    return args;
}

TEST_F(DiffApplied, PatchAndGitApplyMakeTheEditedFile) {
    const bool haveGit = Shell("git --version >/dev/null 2>&1") == 0;
    constexpr int kMany = 5000;
    for (const Edit& edit :
         {Edit{ManyKeys(kMany), false, {"delete", "big"}},
          Edit{ManyKeys(kMany), false, EveryOtherKeySet(kMany)},
          Edit{ManyKeys(kMany), false, EveryOtherKeySet(200)},
          Edit{"; c\n[s]\na=1\nb=2\n", false, {"set", "s", "a", "9", "z", "26"}},
          Edit{"[s]\r\na=1\r\n;x\r\n\r\n[t]\r\nb=2\r\n", false, {"delete", "s", "a"}},
          Edit{"[s]\na=1", false, {"set", "s", "b", "2"}},
          Edit{"[s]\na=1", false, {"set", "s", "a", "2"}},
          Edit{"[a]\nx=1\n[b]\ny=2\n[c]\nz=3\n", false, {"delete", "b"}},
          Edit{"", true, {"set", "new", "k", "v", "j", "w"}}}) {
        SCOPED_TRACE(edit.args.size() > 6 ? "many keys" : ::testing::PrintToString(edit.args));
        std::filesystem::remove_all("copy");
        std::filesystem::create_directory("copy");
        std::filesystem::remove("settings.ini");
        if (!edit.missing) {
            WriteBytes("settings.ini", edit.before);
            WriteBytes("copy/settings.ini", edit.before);
        }
        std::vector<std::string> args{"--diff", "settings.ini"};
        args.insert(args.end(), edit.args.begin(), edit.args.end());
        const ToolRun run = RunTool(args);
        ASSERT_EQ(run.status, 0) << ::testing::PrintToString(run);
        WriteBytes("change.diff", run.out);
        const std::string edited = ReadBytes("settings.ini");

        EXPECT_EQ(Shell("cd copy && patch -p1 --quiet < ../change.diff"), 0);
        EXPECT_EQ(ReadBytes("copy/settings.ini"), edited) << "patch";
        if (haveGit) {
            std::filesystem::remove("copy/settings.ini");
            if (!edit.missing) {
                WriteBytes("copy/settings.ini", edit.before);
            }
            EXPECT_EQ(Shell("cd copy && git apply ../change.diff"), 0);
            EXPECT_EQ(ReadBytes("copy/settings.ini"), edited) << "git apply";
        }
    }
}

// A name with a tab or a line end would end the header's name or line: it is quoted as git quotes
// it, and git apply takes it.
TEST_F(DiffApplied, ANameThatWouldBreakTheHeaderIsQuoted) {
    const std::string name = "odd\tna\"me\n.ini";
    WriteBytes(name, "[s]\na=1\n");
    const ToolRun run = RunTool({"--diff", name, "set", "s", "a", "2"});
    ASSERT_EQ(run.status, 0) << ::testing::PrintToString(run);
    EXPECT_TRUE(
        run.out.starts_with("--- \"a/odd\\tna\\\"me\\n.ini\"\n"
                            "+++ \"b/odd\\tna\\\"me\\n.ini\"\n"))
        << run.out;
    if (Shell("git --version >/dev/null 2>&1") == 0) {
        std::filesystem::create_directory("copy");
        WriteBytes("copy/" + name, "[s]\na=1\n");
        WriteBytes("change.diff", run.out);
        EXPECT_EQ(Shell("cd copy && git apply ../change.diff"), 0);
        EXPECT_EQ(ReadBytes("copy/" + name), "[s]\na=2\n");
    }
}

}  // namespace
}  // namespace halvet::test
