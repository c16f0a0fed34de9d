// A lock that another process holds, taken with HalvetLock (LockFileEx on Windows): the tool gives
// up with a clear line once its wait runs out, queries share a shared lock, and a holder that saves
// twice keeps the lock between the saves.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <halvet/halvet.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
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

// ReplaceFileW takes no open replacement, so the holder's lock moves to the new file only once it
// stands. Tools that arrive meanwhile must not slip in between two saves of the holder: the
// second save would write the holder's model over their update.
TEST_F(LockedByAnother, HolderThatSavesTwiceKeepsTheLockBetween) {
    Write("[s]\r\n");
    constexpr int kWriters = 3;
    std::vector<std::string> expected;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (int round = 0; round < 6 || std::chrono::steady_clock::now() < end; ++round) {
        const std::string r = std::to_string(round);
        Hold(HalvetLock::Kind::Exclusive);
        Halvet doc;
        doc.Path(file_);
        ASSERT_TRUE(doc.Read());
        std::vector<ToolRun> runs(kWriters);
        std::vector<std::thread> writers;
        writers.reserve(kWriters);
        for (int i = 0; i < kWriters; ++i) {
            writers.emplace_back([&, i] {
                runs[static_cast<std::size_t>(i)] =
                    Run({"FILE", "set", "s", "w" + r + "-" + std::to_string(i), "v"});
            });
        }
        for (const std::string& key : {"a" + r, "b" + r, "c" + r}) {
            ASSERT_TRUE(doc.SetValue("s", key, "v"));
            ASSERT_TRUE(doc.Save()) << key;
            expected.push_back(key);
        }
        holder_.Unlock();
        for (std::thread& writer : writers) {
            writer.join();
        }
        for (int i = 0; i < kWriters; ++i) {
            ExpectSuccess(runs[static_cast<std::size_t>(i)], "");
            expected.push_back("w" + r + "-" + std::to_string(i));
        }
    }
    const ToolRun keys = Run({"FILE", "keys", "s"});
    ASSERT_EQ(keys.status, 0);
    std::set<std::string> found;
    std::istringstream lines(keys.out);
    for (std::string line; std::getline(lines, line);) {
        found.insert(line);
    }
    EXPECT_EQ(found, std::set<std::string>(expected.begin(), expected.end()));
}

// A wait without end, or longer than the clock counts, neither gives up at once nor overflows: the
// tool is still waiting a while later, when the holder lets go, and then edits. Windows shows no
// waiter, so the while is a fixed look, which a slow start can only make pass, never fail.
TEST_F(LockedByAnother, AWaitWithoutEndLastsUntilTheLockIsFree) {
    for (const std::string seconds : {"inf", "9223372036854775.807", "99999999999999999999999"}) {
        Write(kSettings);
        Hold(HalvetLock::Kind::Exclusive);
        std::future<ToolRun> run = std::async(std::launch::async, [&] {
            return Run({"--wait", seconds, "FILE", "set", "s", "k", "w"});
        });
        const bool gaveUp = run.wait_for(std::chrono::seconds{2}) == std::future_status::ready;
        holder_.Unlock();
        EXPECT_FALSE(gaveUp) << "--wait " << seconds << " gave up at once";
        ASSERT_EQ(run.wait_for(std::chrono::seconds{60}), std::future_status::ready) << seconds;
        ExpectSuccess(run.get(), "");
        EXPECT_EQ(Saved(), "[s]\nk=w\n") << seconds;
    }
}

}  // namespace
}  // namespace halvet::test
