// The tool and other programs that lock with flock, as it does, and another user who swaps a pipe
// in for the file while the tool runs.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "lock_waiters.hpp"
#include "pipe_swap.hpp"
#include "run_in_child.hpp"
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
    EXPECT_EQ(Saved(), "[s]\nk=v\n");
}

// A wait without end, or longer than the clock counts, still waits when the holder lets go, and
// then edits; it neither gives up at once nor overflows.
TEST_F(LockedByAnother, AWaitWithoutEndLastsUntilTheLockIsFree) {
    for (const std::string seconds : {"inf", "9223372036854775.807", "99999999999999999999999"}) {
        Write(kSettings);
        Hold(LOCK_EX);
        std::future<ToolRun> run = std::async(std::launch::async, [&] {
            return Run({"--wait", seconds, "FILE", "set", "s", "k", "w"});
        });
        const auto over = [&] {
            return run.wait_for(std::chrono::milliseconds{0}) == std::future_status::ready;
        };
        const bool seen = SeenWaitingFor(file_, over);
        const bool gaveUp = over();
        ::close(holder_);
        holder_ = -1;
        EXPECT_TRUE(seen && !gaveUp) << "--wait " << seconds << " gave up at once";
        ASSERT_EQ(run.wait_for(std::chrono::seconds{20}), std::future_status::ready) << seconds;
        ExpectSuccess(run.get(), "");
        EXPECT_EQ(Saved(), "[s]\nk=w\n") << seconds;
    }
}

// Another user exchanges its settings file and a pipe in a shared sticky folder, over and over,
// while root's tool edits and queries the file: no run hangs (holding the lock and stopping every
// other editor), each either works or says why it cannot, and the file is never half written.
TEST_F(ToolTest, PipeSwappedWithTheFileNeverHangsTheTool) {
    if (const std::string barred = OtherUsersBarredHere(); !barred.empty()) {
        GTEST_SKIP() << barred;
    }
    PipeBesideFile shared;
    ASSERT_NO_FATAL_FAILURE(shared.Make(dir_, kSettings));
    const std::string& file = shared.file;
    const std::string& pipe = shared.pipe;
    NameSwapper swapper(file, pipe, shared.swapper);
    const std::string verdict = RunInChild([&]() -> std::string {
        ::alarm(20);  // a tool that hangs ends the test instead of holding it for ever
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        for (int n = 0; std::chrono::steady_clock::now() < end || n < 20; ++n) {
            for (const std::vector<std::string>& args :
                 {std::vector<std::string>{"--wait", "1", file, "set", "s", "k", std::to_string(n)},
                  std::vector<std::string>{"--wait", "1", file, "get", "s", "k"}}) {
                const ToolRun run = RunTool(args);
                if (run.status != 0 &&
                    (run.status != 3 || !run.err.starts_with("halvet: " + file + ": "))) {
                    return ::testing::PrintToString(run);
                }
            }
        }
        return "";
    });
    EXPECT_TRUE(swapper.Stop()) << "the swapper stopped early";
    // A tool that hangs in opening the pipe goes on once the pipe has both ends.
    for (const std::string& name : {file, pipe}) {
        ::close(::open(name.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    }
    EXPECT_EQ(verdict, "");
    for (const std::string& name : {file, pipe}) {
        struct stat info {};
        ASSERT_EQ(::lstat(name.c_str(), &info), 0);
        if (S_ISREG(info.st_mode)) {
            const std::string text = ReadBytes(name);
            EXPECT_TRUE(text.starts_with("[s]\nk=") && text.ends_with("\n"))
                << name << ": " << text;
        }
    }
}

}  // namespace
}  // namespace halvet::test
