// FILE that cannot be read or written: exit status 3, one line naming the file and the reason in
// the system's words, and the file (or folder) as it was.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tool_runner.hpp"

namespace halvet::test {
namespace {

constexpr std::string_view kSettings = "; c\r\n[s]\r\nk=v\r\n";

const SystemTexts kSystem = TextsOfThisSystem();

void ExpectFileError(const ToolRun& run, const std::string& file, const std::string& reason) {
    ExpectFailure(run, 3);
    EXPECT_EQ(run.err, "halvet: " + file + ": " + reason + "\n");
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
    ExpectFileError(run, file_, "cannot read: " + kSystem.noSuchFile);
    EXPECT_FALSE(std::filesystem::exists(FsPath(file_)));
}

// A folder cannot be read by root either, so this holds on every machine.
TEST_P(EveryCommand, FailsOnAFolderAndLeavesItAlone) {
    const std::string folder = dir_.File("folder.ini");
    std::filesystem::create_directory(FsPath(folder));
    ExpectFileError(RunTool(On(folder, GetParam())), folder, "cannot read: Is a directory");
    EXPECT_TRUE(std::filesystem::is_directory(FsPath(folder)));
    EXPECT_TRUE(std::filesystem::is_empty(FsPath(folder)));
}

TEST_P(EveryCommand, FailsWhenAPartOfThePathIsAFile) {
    Write(kSettings);
    const std::string inside = file_ + kSystem.separator + "inner.ini";
    const bool set = GetParam()[0] == "set";
    // set would make the file, and cannot.
    ExpectFileError(RunTool(On(inside, GetParam())), inside,
                    (set ? "cannot write: " : "cannot read: ") + kSystem.throughAFile);
    EXPECT_EQ(Saved(), kSettings);
}

TEST_P(EveryCommand, RefusesADevice) {
    ExpectFileError(RunTool(On(kSystem.device, GetParam())), kSystem.device,
                    "cannot read: not a regular file");
}

// A file that begins with a UTF-16 mark but does not decode (an odd length here) is never written.
TEST_P(EveryCommand, RefusesBadUtf16AndLeavesItAlone) {
    const std::string bad("\xFF\xFE[\0s\0]\0\r", 9);
    Write(bad);
    ExpectFileError(RunTool(On(file_, GetParam())), file_,
                    "cannot read: not valid UTF-16 (an odd length or an unpaired surrogate)");
    EXPECT_EQ(Saved(), bad);
}

INSTANTIATE_TEST_SUITE_P(Commands, EveryCommand, ::testing::ValuesIn(kEveryCommand));

TEST_F(ToolTest, SetInAFolderThatDoesNotExistFailsToWrite) {
    const std::string file = dir_.File("missing") + kSystem.separator + "settings.ini";
    ExpectFileError(RunTool({file, "set", "s", "k", "v"}), file,
                    "cannot write: " + kSystem.noSuchFolder);
    EXPECT_FALSE(std::filesystem::exists(FsPath(dir_.File("missing"))));
}

}  // namespace
}  // namespace halvet::test
