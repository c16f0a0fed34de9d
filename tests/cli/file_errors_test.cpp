// FILE that cannot be read or written: exit status 3, one line naming the file and the reason, and
// the file (or folder) as it was.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tool_runner.hpp"

namespace halvet::test {
namespace {

constexpr std::string_view kSettings = "; c\r\n[s]\r\nk=v\r\n";

// Every command once, set included.
const std::vector<std::vector<std::string>> kEveryCommand{
    {"sections"},           {"keys", "s"},     {"count"},
    {"count", "s"},         {"get", "s", "k"}, {"get", "s", "k", "d"},
    {"set", "s", "k", "w"}, {"delete", "s"},   {"delete", "s", "k"}};

std::vector<std::string> On(const std::string& file, std::vector<std::string> command) {
    command.insert(command.begin(), file);
    return command;
}

void ExpectFileError(const ToolRun& run, const std::string& file, std::string_view reason) {
    ExpectFailure(run, 3);
    EXPECT_TRUE(run.err.starts_with("halvet: " + file + ": ")) << run.err;
    EXPECT_NE(run.err.find(reason), std::string::npos) << run.err;
}

class EveryCommand : public ToolTest,
                     public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(EveryCommand, FailsOnAMissingFile) {
    const std::vector<std::string>& command = GetParam();
    const ToolRun run = RunTool(On(file_, command));
    if (command[0] == "set") {
        ExpectSuccess(run, "");  // set is the one command that makes the file
        return;
    }
    ExpectFileError(run, file_, "No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(file_));
}

// A folder cannot be read by root either, so this holds on every machine.
TEST_P(EveryCommand, FailsOnAFolderAndLeavesItAlone) {
    const std::string folder = dir_.File("folder.ini");
    std::filesystem::create_directory(folder);
    ExpectFileError(RunTool(On(folder, GetParam())), folder, "cannot read: Is a directory");
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_P(EveryCommand, FailsWhenAPartOfThePathIsAFile) {
    Write(kSettings);
    const std::string inside = file_ + "/inner.ini";
    ExpectFileError(RunTool(On(inside, GetParam())), inside, "Not a directory");
    EXPECT_EQ(Saved(), kSettings);
}

TEST_P(EveryCommand, RefusesADevice) {
    ExpectFileError(RunTool(On("/dev/null", GetParam())), "/dev/null", "not a regular file");
}

INSTANTIATE_TEST_SUITE_P(Commands, EveryCommand, ::testing::ValuesIn(kEveryCommand));

bool RunningAsRoot() { return ::geteuid() == 0; }

TEST_F(ToolTest, SetOnAFileWithoutTheRightToReadItWritesNothing) {
    if (RunningAsRoot()) {
        GTEST_SKIP() << "root reads a file of mode 000; the folder test covers a FILE that "
                        "cannot be read";
    }
    Write(kSettings);
    std::filesystem::permissions(file_, std::filesystem::perms::none);
    ExpectFileError(Run({"FILE", "set", "s", "k", "w"}), file_, "cannot read: Permission denied");
    ExpectFileError(Run({"FILE", "get", "s", "k"}), file_, "Permission denied");
    std::filesystem::permissions(file_, std::filesystem::perms::owner_read);
    EXPECT_EQ(Saved(), kSettings);
}

TEST_F(ToolTest, SetOnAFileWithoutTheRightToWriteItChangesNothing) {
    if (RunningAsRoot()) {
        GTEST_SKIP()
            << "root writes a read-only file; the missing-folder test covers a failed save";
    }
    Write(kSettings);
    std::filesystem::permissions(file_, std::filesystem::perms::owner_read);
    const ToolRun run = Run({"FILE", "set", "s", "k", "w"});
    ExpectFileError(run, file_, "cannot write: Permission denied");
    EXPECT_EQ(Saved(), kSettings);
}

TEST_F(ToolTest, SetInAFolderThatDoesNotExistFailsToWrite) {
    const std::string file = dir_.File("missing") + "/settings.ini";
    ExpectFileError(RunTool({file, "set", "s", "k", "v"}), file,
                    "cannot write: No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(dir_.File("missing")));
}

// A script must see that $(halvet ...) lost its answer.
TEST_F(ToolTest, FailsWhenTheOutputCannotBeWritten) {
    Write(kSettings);
    const ToolRun run = RunTool({file_, "sections"}, "/dev/full");
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.err, "halvet: standard output: No space left on device\n");
}

}  // namespace
}  // namespace halvet::test
