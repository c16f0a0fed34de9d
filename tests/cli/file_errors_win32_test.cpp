// FILE that cannot be written on Windows, and names and values in Japanese through the command
// line, which arrives in UTF-8 by the tool's manifest.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "tool_runner.hpp"

namespace halvet::test {
namespace {

TEST_F(ToolTest, SetOnAReadOnlyFileChangesNothing) {
    const std::string_view settings = "; c\r\n[s]\r\nk=v\r\n";
    Write(settings);
    const std::wstring wide = FsPath(file_).wstring();
    ASSERT_NE(::SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_READONLY), 0);
    const ToolRun run = Run({"FILE", "set", "s", "k", "w"});
    ::SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
    ExpectFailure(run, 3);
    EXPECT_TRUE(run.err.starts_with("halvet: " + file_ + ": cannot write: ")) << run.err;
    EXPECT_EQ(Saved(), settings);
}

TEST_F(ToolTest, NamesAndValuesInJapanesePassThrough) {
    const std::string file = dir_.File("日本語.ini");
    // The common grammar, which keeps a tab in a value as it stands (git would read a blank).
    ExpectSuccess(RunTool({"--dialect", "common", file, "set", "セクション", "キー", "値\tです"}),
                  "");
    ExpectSuccess(RunTool({file, "get", "セクション", "キー"}), "値\tです\n");
    ExpectSuccess(RunTool({file, "sections"}), "セクション\n");
    EXPECT_EQ(ReadBytes(file), "[セクション]\r\nキー=値\tです\r\n");
}

}  // namespace
}  // namespace halvet::test
