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

// Lines of the diff that remove or add one, headers left out.
std::size_t ChangedLines(const std::string& diff) {
    std::size_t count = 0;
    std::size_t at = 0;
    for (std::size_t end = diff.find('\n'); end != std::string::npos;
         at = end + 1, end = diff.find('\n', at)) {
        const std::string_view line(diff.data() + at, end - at);
        if ((line.starts_with('-') && !line.starts_with("--- ")) ||
            (line.starts_with('+') && !line.starts_with("+++ "))) {
            ++count;
        }
    }
    return count;
}

// However many lines change, far apart, the diff shows those lines and their context: each
// changed value one line removed and one added.
TEST_F(DiffApplied, ScatteredChangesAreHunksOfTheChangedLinesOnly) {
    constexpr int kKeys = 20000;
    constexpr int kStep = 10;  // 9 lines between two changes: more than two contexts, two hunks
    WriteBytes("settings.ini", ManyKeys(kKeys));
    const ToolRun run = RunTool([] {
        std::vector<std::string> args{"--diff", "settings.ini", "set", "big"};
        for (int i = 0; i < kKeys; i += kStep) {
            args.push_back("k" + std::to_string(i));
            args.emplace_back("changed");
        }
        return args;
    }());
    ASSERT_EQ(run.status, 0) << run.err;
    const std::size_t changed = kKeys / kStep;
    EXPECT_EQ(ChangedLines(run.out), 2 * changed);
    std::size_t hunks = 0;
    for (std::size_t at = run.out.find("\n@@ -"); at != std::string::npos;
         at = run.out.find("\n@@ -", at + 1)) {
        ++hunks;
    }
    EXPECT_EQ(hunks, changed);
}

struct NamedFile {
    std::string label;
    std::string name;
    std::string before;
};

void PrintTo(const NamedFile& c, std::ostream* os) { *os << c.label; }

class DiffOfNamed : public DiffApplied, public ::testing::WithParamInterface<NamedFile> {};

// Names with blanks, tabs, quotes and bytes beyond UTF-8, in LF and CR LF files: GNU patch and git
// apply both take the diff, in the folder the tool ran in, and make the edited file byte for byte.
TEST_P(DiffOfNamed, PatchAndGitApplyTakeIt) {
    const NamedFile& c = GetParam();
    const bool haveGit = Shell("git --version >/dev/null 2>&1") == 0;
    const std::filesystem::path path(c.name);
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path());
    }
    WriteBytes(c.name, c.before);
    const ToolRun run = RunTool({"--diff", c.name, "set", "s", "b", "20", "new", "1"});
    ASSERT_EQ(run.status, 0) << ::testing::PrintToString(run);
    const std::string edited = ReadBytes(c.name);
    WriteBytes("change.diff", run.out);
    for (const std::string tool : {"patch -p1 --quiet --batch", "git apply"}) {
        if (tool == "git apply" && !haveGit) {
            continue;
        }
        std::filesystem::remove_all("copy");
        std::filesystem::create_directories(std::filesystem::path("copy") / path.parent_path());
        WriteBytes("copy/" + c.name, c.before);
        EXPECT_EQ(Shell("cd copy && " + tool + " < ../change.diff"), 0) << tool << ":\n" << run.out;
        EXPECT_EQ(ReadBytes("copy/" + c.name), edited) << tool;
    }
}

const std::string kSettingsLf = "; c\n[s]\na=1\nb=2\nc=3\n";
const std::string kSettingsCrLf = "; c\r\n[s]\r\na=1\r\nb=2\r\nc=3\r\n";

INSTANTIATE_TEST_SUITE_P(
    Names, DiffOfNamed,
    ::testing::Values(NamedFile{"Plain", "settings.ini", kSettingsLf},
                      NamedFile{"Blank", "my settings.ini", kSettingsLf},
                      NamedFile{"BlankCrLf", "my settings.ini", kSettingsCrLf},
                      NamedFile{"BlankInTheFolder", "my folder/app.ini", kSettingsCrLf},
                      NamedFile{"Tab", "tab\there.ini", kSettingsLf},
                      NamedFile{"Quote", "say \"hi\".ini", kSettingsCrLf},
                      NamedFile{"Apostrophe", "it's.ini", kSettingsLf},
                      NamedFile{"Latin1Byte", "caf\xe9.ini", kSettingsCrLf},
                      NamedFile{"Utf8", "caf\xc3\xa9 au lait.ini", kSettingsLf}),
    [](const ::testing::TestParamInfo<NamedFile>& info) { return info.param.label; });

// The header names FILE from the folder the tool runs in, whichever way FILE is written; a FILE
// outside that folder, which patch -p1 and git apply there would not reach, is refused, and the
// edit writes nothing.
TEST_F(DiffApplied, TheNameIsFromTheCurrentFolderOrRefused) {
    std::filesystem::create_directories("sub");
    const std::string here = std::filesystem::current_path().string();
    const std::string folder = std::filesystem::current_path().filename().string();
    for (const std::string& name : {here + "/sub/app.ini", std::string("./sub/../sub/app.ini"),
                                    "../" + folder + "/sub/app.ini"}) {
        WriteBytes("sub/app.ini", "[s]\na=1\n");
        const ToolRun run = RunTool({"--diff", name, "set", "s", "a", "2"});
        EXPECT_EQ(run.status, 0) << name << ": " << run.err;
        EXPECT_TRUE(run.out.starts_with("--- a/sub/app.ini\n+++ b/sub/app.ini\n@@ ")) << run.out;
    }
    const std::string outside = dir_.File("outside.ini");
    std::filesystem::current_path("sub");
    for (const std::string& name : {outside, std::string("../outside.ini")}) {
        WriteBytes(outside, "[s]\na=1\n");
        const ToolRun run = RunTool({"--diff", name, "set", "s", "a", "2"});
        ExpectFailure(run, 2);
        EXPECT_EQ(run.err, "halvet: " + name +
                               ": --diff names FILE from the current folder, where patch -p1 and "
                               "git apply run, and FILE lies outside it (cd to a folder above "
                               "it); nothing was written\n");
        EXPECT_EQ(ReadBytes(outside), "[s]\na=1\n");
    }
}

}  // namespace
}  // namespace halvet::test
