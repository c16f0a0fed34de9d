// A lock that another process holds, taken with HalvetLock (LockFileEx on Windows): the tool gives
// up with a clear line once its wait runs out, and queries share a shared lock.

#include <gtest/gtest.h>

#include <chrono>
#include <halvet/halvet.hpp>
#include <string>
#include <vector>

#include "tool_runner.hpp"

namespace halvet::test {
namespace {

constexpr std::string_view kSettings = "[s]\nk=v\n";  // a save would end its lines with CR LF

class LockedByAnother : public ToolTest {
protected:
    void Hold(HalvetLock::Kind kind) {
        ASSERT_EQ(holder_.Lock(file_, kind, std::chrono::milliseconds{0}),
                  HalvetLock::Status::Held);
    }

    HalvetLock holder_;
};

TEST_F(LockedByAnother, ExclusivelyEveryCommandGivesUpWhenTheWaitRunsOut) {
    Write(kSettings);
    Hold(HalvetLock::Kind::Exclusive);
    for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
             {"get", "s", "k"}, {"sections"}, {"set", "s", "k", "w"}, {"delete", "s", "k"}}) {
        std::vector<std::string> args{"--wait", "0", "FILE"};
        args.insert(args.end(), command.begin(), command.end());
        const ToolRun run = Run(args);
        ExpectFailure(run, 3);
        EXPECT_EQ(run.err, "halvet: " + file_ + ": locked by another process\n");
    }
    EXPECT_EQ(Saved(), kSettings);
    holder_.Unlock();
    ExpectSuccess(Run({"--wait", "0", "FILE", "set", "s", "k", "w"}), "");
    EXPECT_EQ(Saved(), "[s]\nk=w\n");
}

TEST_F(LockedByAnother, SharedReadersMayQueryButNotEdit) {
    Write(kSettings);
    Hold(HalvetLock::Kind::Shared);
    ExpectSuccess(Run({"--wait", "0", "FILE", "get", "s", "k"}), "v\n");
    ExpectFailure(Run({"--wait", "0", "FILE", "set", "s", "k", "w"}), 3);
    EXPECT_EQ(Saved(), kSettings);
}

// The holder's lock lies beyond the file's end: programs that do not lock still read the file.
TEST_F(LockedByAnother, ProgramsThatDoNotLockStillReadTheFile) {
    Write(kSettings);
    Hold(HalvetLock::Kind::Exclusive);
    EXPECT_EQ(Saved(), kSettings);
}

}  // namespace
}  // namespace halvet::test
