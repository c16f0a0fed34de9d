// The tool and other programs that lock with flock, as it does.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tool_runner.hpp"

namespace halvet::test {
namespace {

// Another program holds the file locked with flock, as the tool does.
class LockedByAnother : public ToolTest {
protected:
    void Hold(int operation) {
        holder_ = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(holder_, 0);
        ASSERT_EQ(::flock(holder_, operation | LOCK_NB), 0);
    }
    void TearDown() override {
        if (holder_ >= 0) {
            ::close(holder_);
        }
    }

    int holder_ = -1;
};

constexpr std::string_view kSettings = "[s]\nk=v\n";

TEST_F(LockedByAnother, ExclusivelyEveryCommandGivesUpWhenTheWaitRunsOut) {
    Write(kSettings);
    Hold(LOCK_EX);
    for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
             {"get", "s", "k"}, {"sections"}, {"set", "s", "k", "w"}, {"delete", "s", "k"}}) {
        std::vector<std::string> args{"--wait", "0", "FILE"};
        args.insert(args.end(), command.begin(), command.end());
        const ToolRun run = Run(args);
        ExpectFailure(run, 3);
        EXPECT_EQ(run.err, "halvet: " + file_ + ": locked by another process\n");
    }
    const ToolRun waited = Run({"--wait=0.2", "FILE", "set", "s", "k", "w"});
    ExpectFailure(waited, 3);
    EXPECT_EQ(waited.err,
              "halvet: " + file_ + ": locked by another process; waited 0.2 s (see --wait)\n");
    EXPECT_EQ(Saved(), kSettings);

    ::close(holder_);
    holder_ = -1;
    ExpectSuccess(Run({"--wait", "0", "FILE", "set", "s", "k", "w"}), "");
    EXPECT_EQ(Saved(), "[s]\nk=w\n");
}

TEST_F(LockedByAnother, SharedReadersMayQueryButNotEdit) {
    Write(kSettings);
    Hold(LOCK_SH);
    ExpectSuccess(Run({"--wait", "0", "FILE", "get", "s", "k"}), "v\n");
    ExpectFailure(Run({"--wait", "0", "FILE", "set", "s", "k", "w"}), 3);
    EXPECT_EQ(Saved(), kSettings);
}

// The path names a new file now: the lock on the old one is no lock on it.
TEST_F(LockedByAnother, HolderOfAFileNoLongerAtThePathDoesNotStopASet) {
    Write("");
    Hold(LOCK_EX);
    ASSERT_EQ(::unlink(file_.c_str()), 0);  // the holder keeps a file that no name leads to
    ExpectSuccess(Run({"--wait", "0", "FILE", "set", "s", "k", "v"}), "");
    EXPECT_EQ(Saved(), "[s]\r\nk=v\r\n");
}

}  // namespace
}  // namespace halvet::test
