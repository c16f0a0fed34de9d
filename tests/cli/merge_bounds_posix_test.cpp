// merge reads standard input up to its limit (1 GiB; 64 KiB in the test build of the tool) and
// refuses more, exit 2 and nothing written, without reading on: "yes | halvet FILE merge" ends at
// once. A file on standard input is refused by its size, unread. Memory that runs out while the
// input is read is a failure that names FILE.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "address_space.hpp"
#include "run_in_child.hpp"
#include "tool_runner.hpp"

namespace halvet::test {
namespace {

constexpr std::string_view kSettings = "[s]\nk=v\n";
constexpr std::size_t kTestLimit = 64 << 10;  // the test build's HALVET_TEST_MERGE_LIMIT

class MergeBounds : public ToolTest {
protected:
    // The test build of the tool, fed by a shell pipeline; its exit status and stderr.
    [[nodiscard]] std::pair<int, std::string> Piped(const std::string& producer) const {
        const std::string err = dir_.File("err");
        const int status = std::system(  // NOLINT(cert-env33-c): a test's pipeline
            (producer + " | '" + HALVET_STEPPED_TOOL + "' '" + file_ + "' merge 2>'" + err + "'")
                .c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadBytes(err)};
    }
    // Input of exactly size bytes: a header and a key, then comment lines.
    [[nodiscard]] std::string InputOf(std::size_t size) const {
        std::string text = "[s]\nadded=1\n";
        while (text.size() < size) {
            text += std::string(std::min<std::size_t>(size - text.size(), 80) - 1, ';') + "\n";
        }
        std::string input = dir_.File("input");
        WriteBytes(input, text);
        return input;
    }
};

TEST_F(MergeBounds, EndlessInputIsRefusedAtTheLimit) {
    Write(kSettings);
    const auto [status, err] = Piped("yes");
    EXPECT_EQ(status, 2) << err;
    EXPECT_EQ(err,
              "halvet: " + file_ +
                  ": standard input is larger than merge takes (64 KiB); nothing was written\n");
    EXPECT_EQ(Saved(), kSettings);
}

TEST_F(MergeBounds, TakesInputUpToTheLimit) {
    Write(kSettings);
    const auto [over, overErr] = Piped("cat '" + InputOf(kTestLimit + 1) + "'");
    EXPECT_EQ(over, 2) << overErr;
    EXPECT_EQ(Saved(), kSettings);
    const auto [whole, wholeErr] = Piped("cat '" + InputOf(kTestLimit) + "'");
    EXPECT_EQ(whole, 0) << wholeErr;
    EXPECT_EQ(Saved(), "[s]\nk=v\nadded=1\n");
}

// A sparse file of 2 GiB on standard input: the real tool refuses it by its size, reading none.
TEST_F(MergeBounds, AFileLargerThanTheLimitIsRefusedUnread) {
    Write(kSettings);
    const std::string input = dir_.File("sparse");
    WriteBytes(input, "[s]\nk=1\n");
    std::filesystem::resize_file(input, std::uintmax_t{2} << 30U);
    const ToolRun run = RunTool({file_, "merge"}, nullptr, input.c_str());
    ExpectFailure(run, 2);
    EXPECT_NE(run.err.find("larger than merge takes (1 GiB)"), std::string::npos) << run.err;
    EXPECT_EQ(Saved(), kSettings);
}

// 900 MiB of input, within the limit, for a tool that may map 256 MiB more than this test.
TEST_F(MergeBounds, InputBeyondMemoryIsAFileErrorNamingFile) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's operator new ends the program instead of throwing";
#endif
    Write(kSettings);
    const std::string input = dir_.File("sparse");
    WriteBytes(input, "[s]\nk=1\n");
    std::filesystem::resize_file(input, std::uintmax_t{900} << 20U);
    const std::string verdict = RunInChild([&]() -> std::string {
        if (!LimitAddressSpace(std::uint64_t{256} << 20U)) {
            return "skip: the address space cannot be limited";
        }
        const ToolRun run = RunTool({file_, "merge"}, nullptr, input.c_str());
        const std::string expected =
            "halvet: " + file_ + ": cannot read standard input: Cannot allocate memory\n";
        return run.status == 3 && run.err == expected ? "" : "got " + ::testing::PrintToString(run);
    });
    if (verdict.starts_with("skip: ")) {
        GTEST_SKIP() << verdict;
    }
    EXPECT_EQ(verdict, "");
    EXPECT_EQ(Saved(), kSettings);
}

}  // namespace
}  // namespace halvet::test
