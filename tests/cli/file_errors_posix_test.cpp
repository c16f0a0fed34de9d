// FILE that cannot be read or written, in ways only POSIX systems have: files another user may not
// read or write, sparse files too large for the model and for memory, and a standard output that
// fails.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "address_space.hpp"
#include "run_in_child.hpp"
#include "tool_runner.hpp"

namespace halvet::test {
namespace {

constexpr std::string_view kSettings = "; c\r\n[s]\r\nk=v\r\n";

void ExpectFileError(const ToolRun& run, const std::string& file, std::string_view reason) {
    ExpectFailure(run, 3);
    EXPECT_TRUE(run.err.starts_with("halvet: " + file + ": ")) << run.err;
    EXPECT_NE(run.err.find(reason), std::string::npos) << run.err;
}

// What is wrong with a run that should fail with status 3 and that reason; empty when nothing.
std::string FileErrorProblem(const ToolRun& run, const std::string& file, std::string_view reason) {
    if (run.status != 3 || !run.out.empty() || !run.err.starts_with("halvet: " + file + ": ") ||
        run.err.find(reason) == std::string::npos ||
        std::count(run.err.begin(), run.err.end(), '\n') != 1) {
        return "expected status 3 and \"" + std::string(reason) + "\", got " +
               ::testing::PrintToString(run) + "; ";
    }
    return {};
}

// The user's own file in a folder open to everyone, so that the folder never stops the tool: only
// what the mode of the file allows, as the tool runs as that other user (root's own rights would
// override the mode).
class AnotherUsersFile : public ToolTest {
protected:
    void Give(std::string_view bytes, std::filesystem::perms mode) const {
        Write(bytes);
        ASSERT_EQ(::chmod(dir_.Path().c_str(), 0777), 0);
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(file_.c_str(), kNobody, kNobody), 0);
        }
        std::filesystem::permissions(file_, mode);
    }

    [[nodiscard]] std::vector<std::string> FolderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }
};

TEST_F(AnotherUsersFile, SetOnAFileWithoutTheRightToReadItWritesNothing) {
    if (const std::string barred = OtherUsersBarredHere(); !barred.empty()) {
        GTEST_SKIP() << barred;
    }
    using std::filesystem::perms;
    for (const std::string_view bytes : {kSettings, std::string_view()}) {
        Give(bytes, perms::owner_write);
        const std::string verdict = RunAsAnotherUser([&](uid_t /*uid*/) {
            return FileErrorProblem(RunTool(On(file_, {"set", "s", "k", "w"})), file_,
                                    "cannot read: Permission denied") +
                   FileErrorProblem(RunTool(On(file_, {"get", "s", "k"})), file_,
                                    "Permission denied");
        });
        EXPECT_EQ(verdict, "") << "a file of " << bytes.size() << " bytes";
        std::filesystem::permissions(file_, perms::owner_read);
        EXPECT_EQ(Saved(), bytes);
        EXPECT_EQ(FolderEntries(), std::vector<std::string>{"settings.ini"});
    }
}

TEST_F(AnotherUsersFile, SetOnAFileWithoutTheRightToWriteItChangesNothing) {
    if (const std::string barred = OtherUsersBarredHere(); !barred.empty()) {
        GTEST_SKIP() << barred;
    }
    using std::filesystem::perms;
    Give(kSettings, perms::owner_read | perms::group_read | perms::others_read);
    const std::string verdict = RunAsAnotherUser([&](uid_t /*uid*/) {
        return FileErrorProblem(RunTool(On(file_, {"set", "s", "k", "w"})), file_,
                                "cannot write: Permission denied");
    });
    EXPECT_EQ(verdict, "");
    EXPECT_EQ(Saved(), kSettings);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"settings.ini"});
}

// A 2 TiB file of zeros without a block on disk: more than the model holds, which its size tells
// before any memory is sized for it.
TEST_F(ToolTest, AFileTooLargeForTheModelIsAFileError) {
    Write("[s]\r\nk=v\r\n");
    std::filesystem::resize_file(file_, std::uintmax_t{2} << 40U);
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"FILE", "get", "s", "k"}, {"FILE", "set", "s", "k", "w"}}) {
        ExpectFileError(Run(command), file_, "cannot read: too large for the model");
    }
    EXPECT_EQ(std::filesystem::file_size(file_), std::uintmax_t{2} << 40U);
}

// A UTF-16 file of 17 GiB, which the model might hold (its ASCII halves in UTF-8), read by a tool
// that may map only 1 GiB more than this test: memory runs out, and the tool says so.
TEST_F(ToolTest, AFileTooLargeForMemoryIsAFileError) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's operator new ends the program instead of throwing; the "
                    "class's own tests replace operator new to check this";
#endif
    Write(std::string("\xFF\xFE[\0s\0]\0\r\0\n\0", 12));
    std::filesystem::resize_file(file_, std::uintmax_t{17} << 30U);
    const std::string verdict = RunInChild([&]() -> std::string {
        if (!LimitAddressSpace(std::uint64_t{1} << 30U)) {
            return "skip: the address space cannot be limited";
        }
        return FileErrorProblem(RunTool(On(file_, {"get", "s", "k"})), file_,
                                "cannot read: Cannot allocate memory") +
               FileErrorProblem(RunTool(On(file_, {"set", "s", "k", "w"})), file_,
                                "cannot read: Cannot allocate memory");
    });
    if (verdict.starts_with("skip: ")) {
        GTEST_SKIP() << verdict;
    }
    EXPECT_EQ(verdict, "");
    EXPECT_EQ(std::filesystem::file_size(file_), std::uintmax_t{17} << 30U);
}

// A file-size limit below the new file's size: a write past it would kill the tool with SIGXFSZ,
// with no word said; the tool says so instead, and the file stays as it was.
TEST_F(ToolTest, AFileSizeLimitIsAFileError) {
    std::string text = "[s]\r\n";
    while (text.size() < 10000) {
        text += "key" + std::to_string(text.size()) + "=value\r\n";
    }
    Write(text);
    const std::string verdict = RunInChild([&]() -> std::string {
        constexpr rlim_t kLimit = 8 << 10;  // ulimit -f 8
        const struct rlimit limit { kLimit, kLimit };
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            return "cannot set a file size limit";
        }
        return FileErrorProblem(Run({"FILE", "set", "s", "new", "value"}), file_,
                                "cannot write: File too large");
    });
    EXPECT_EQ(verdict, "");
    EXPECT_EQ(Saved(), text);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()),
                            std::filesystem::directory_iterator()),
              1);
}

class EveryCommandOnAKernelFile : public ToolTest,
                                  public ::testing::WithParamInterface<std::vector<std::string>> {};

// Files of the kernel's report no size and act on every write: neither an empty document nor a
// file to save (writing /proc/self/comm would rename the tool).
TEST_P(EveryCommandOnAKernelFile, IsRefused) {
    for (const std::string file : {"/proc/self/status", "/proc/self/comm"}) {
        ExpectFileError(RunTool(On(file, GetParam())), file,
                        "not a settings file: a file of the kernel's");
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, EveryCommandOnAKernelFile, ::testing::ValuesIn(kEveryCommand));

// A script must see that $(halvet ...) lost its answer.
TEST_F(ToolTest, FailsWhenTheOutputCannotBeWritten) {
    Write(kSettings);
    const ToolRun run = RunTool({file_, "sections"}, "/dev/full");
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.err, "halvet: standard output: No space left on device\n");
}

}  // namespace
}  // namespace halvet::test
