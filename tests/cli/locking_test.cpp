// Many tool processes on one file at once: every update kept, no reader ever sees a file half
// written, also for a file with a second hard link, which is written in place; and a lock that
// another process keeps makes the tool give up with a clear line once its wait runs out.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <halvet/halvet.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tool_runner.hpp"

namespace halvet::test {
namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Runs count processes at once, each setting its own key kN=vN in section s. Under Wine every
// start of a process and every lock goes through the one Wine server, and on a busy machine the
// last of a few hundred can wait longer than the default 10 s: there they wait as long as it takes,
// since what counts is that every update is kept.
std::vector<ToolRun> ConcurrentSets(const std::string& file, int count, const std::string& tag) {
#ifdef _WIN32
    const std::vector<std::string> wait{"--wait", "600"};
#else
    const std::vector<std::string> wait;
#endif
    std::vector<ToolRun> runs(static_cast<std::size_t>(count));
    std::vector<std::thread> threads;
    threads.reserve(runs.size());
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&runs, &file, &tag, &wait, i] {
            const std::string n = std::to_string(i);
            std::vector<std::string> args = wait;
            args.insert(args.end(), {file, "set", "s", tag + n, "v" + n});
            runs[static_cast<std::size_t>(i)] = RunTool(args);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return runs;
}

std::set<std::string> ExpectedKeys(const std::vector<std::string>& tags, int perTag) {
    std::set<std::string> keys;
    for (const std::string& tag : tags) {
        for (int i = 0; i < perTag; ++i) {
            keys.insert(tag + std::to_string(i));
        }
    }
    return keys;
}

void ExpectKeys(const std::string& file, const std::set<std::string>& expected) {
    const ToolRun keys = RunTool({file, "keys", "s"});
    ASSERT_EQ(keys.status, 0) << ::testing::PrintToString(keys);
    const std::vector<std::string> lines = Lines(keys.out);
    const std::set<std::string> found(lines.begin(), lines.end());
    EXPECT_EQ(lines.size(), found.size()) << "a key stands twice";
    EXPECT_EQ(found, expected);
    for (const std::string& key : expected) {
        const std::string value = "v" + key.substr(key.find_first_of("0123456789"));
        const ToolRun get = RunTool({file, "get", "s", key});
        ASSERT_EQ(get.out, value + "\n") << key;
    }
}

TEST_F(ToolTest, ConcurrentSetsOfDistinctKeysAreAllKept) {
    Write("; shared\r\n[s]\r\n");
    constexpr int kProcesses = 200;
    for (const ToolRun& run : ConcurrentSets(file_, kProcesses, "k")) {
        ExpectSuccess(run, "");
    }
    ExpectKeys(file_, ExpectedKeys({"k"}, kProcesses));
    EXPECT_TRUE(Saved().starts_with("; shared\r\n[s]\r\n"));
}

// --wait against a lock that this test's process holds: a wait that ends before the lock is let
// go gives up, after waiting as long as it said; one that outlasts the lock gets the file then.
TEST_F(ToolTest, WaitGivesUpOrGetsTheFileByItsLength) {
    using std::chrono::steady_clock;
    Write("[s]\r\nk=v\r\n");
    HalvetLock holder;
    ASSERT_EQ(holder.Lock(file_, HalvetLock::Kind::Exclusive, std::chrono::milliseconds{0}),
              HalvetLock::Status::Held);

    const steady_clock::time_point start = steady_clock::now();
    const ToolRun gaveUp = Run({"--wait", "0.25", "FILE", "set", "s", "k", "w"});
    const steady_clock::duration waited = steady_clock::now() - start;
    ExpectFailure(gaveUp, 3);
    EXPECT_EQ(gaveUp.err,
              "halvet: " + file_ + ": locked by another process; waited 0.25 s (see --wait)\n");
    EXPECT_GE(waited, std::chrono::milliseconds{250});

    // Held for a known time from here: the set can only succeed once it is let go.
    constexpr std::chrono::seconds kHeld{2};
    const steady_clock::time_point held = steady_clock::now();
    std::thread release([&holder, kHeld] {
        std::this_thread::sleep_for(kHeld);
        holder.Unlock();
    });
    const ToolRun got = Run({"--wait=86400", "FILE", "set", "s", "k", "w"});
    const steady_clock::duration took = steady_clock::now() - held;
    release.join();
    ExpectSuccess(got, "");
    EXPECT_GE(took, kHeld);
    EXPECT_EQ(Saved(), "[s]\r\nk=w\r\n");
}

TEST_F(ToolTest, ConcurrentSetsCreateTheMissingFileOnce) {
    constexpr int kProcesses = 50;
    for (const ToolRun& run : ConcurrentSets(file_, kProcesses, "k")) {
        ExpectSuccess(run, "");
    }
    ExpectKeys(file_, ExpectedKeys({"k"}, kProcesses));
}

// Counts the keys of the file over and over while writers only add keys: every count must
// succeed, never go down and never exceed the final number.
class Counter {
public:
    explicit Counter(std::string file, std::string section = "")
        : file_(std::move(file)), section_(std::move(section)) {
        thread_ = std::thread([this] {
            int last = 0;
            // The last count starts after Stop, so that it sees every write that came before.
            for (bool stopping = false; !stopping;) {
                stopping = stop_;
                std::vector<std::string> args{file_, "count"};
                if (!section_.empty()) {
                    args.push_back(section_);
                }
                const ToolRun run = RunTool(args);
                ++reads_;
                const int now = run.status == 0
                                    ? static_cast<int>(std::strtol(run.out.c_str(), nullptr, 10))
                                    : -1;
                if (run.status != 0 || now < last) {
                    failures_.push_back(::testing::PrintToString(run) + " after a count of " +
                                        std::to_string(last));
                }
                last = std::max(last, now);
            }
            last_ = last;
        });
    }
    Counter(const Counter&) = delete;
    Counter& operator=(const Counter&) = delete;
    ~Counter() { Stop(); }

    void Stop() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    [[nodiscard]] const std::vector<std::string>& Failures() const { return failures_; }
    [[nodiscard]] int Reads() const { return reads_; }
    [[nodiscard]] int Last() const { return last_; }

private:
    std::string file_;
    std::string section_;
    std::atomic<bool> stop_{false};
    std::vector<std::string> failures_;
    int reads_ = 0;
    int last_ = 0;
    std::thread thread_;
};

void RunScripts(const std::vector<std::string>& files, const std::vector<std::string>& tags,
                int setsEach) {
    std::vector<std::thread> scripts;
    for (std::size_t t = 0; t < tags.size(); ++t) {
        scripts.emplace_back([&, t] {
            for (int i = 0; i < setsEach; ++i) {
                const std::string n = std::to_string(i);
                const ToolRun run =
                    RunTool({files[t % files.size()], "set", "s", tags[t] + n, "v" + n});
                EXPECT_EQ(run.status, 0) << ::testing::PrintToString(run);
            }
        });
    }
    for (std::thread& script : scripts) {
        script.join();
    }
}

TEST_F(ToolTest, InterleavedScriptsKeepEverySetAndReadersNeverSeeAHalfFile) {
    Write("[s]\r\n");
    constexpr int kSetsEach = 100;
    Counter counter(file_, "s");
    RunScripts({file_}, {"a", "b"}, kSetsEach);
    counter.Stop();
    EXPECT_EQ(counter.Failures(), std::vector<std::string>{});
    EXPECT_GT(counter.Reads(), 0);
    ExpectKeys(file_, ExpectedKeys({"a", "b"}, kSetsEach));
}

// A second hard link makes every save write in place, which is not atomic: only the lock keeps
// readers and other writers out while it runs. A large section makes each write take a while.
TEST_F(ToolTest, HardLinkedFileUnderWritersAndAReaderStaysWhole) {
    std::string text = "; filler\r\n[filler]\r\n";
    constexpr int kFiller = 20000;
    for (int i = 0; i < kFiller; ++i) {
        text += "f" + std::to_string(i) + "=" + std::string(20, 'x') + "\r\n";
    }
    text += "\r\n[s]\r\n";
    Write(text);
    const std::string twin = dir_.File("twin.ini");
    std::filesystem::create_hard_link(FsPath(file_), FsPath(twin));

    constexpr int kSetsEach = 15;
    Counter throughTwin(twin);
    Counter throughFile(file_, "s");
    RunScripts({file_, twin}, {"a", "b", "c", "d"}, kSetsEach);
    throughTwin.Stop();
    throughFile.Stop();
    EXPECT_EQ(throughTwin.Failures(), std::vector<std::string>{});
    EXPECT_EQ(throughFile.Failures(), std::vector<std::string>{});
    EXPECT_EQ(throughTwin.Last(), kFiller + 4 * kSetsEach);

    ExpectKeys(twin, ExpectedKeys({"a", "b", "c", "d"}, kSetsEach));
    const std::string saved = Saved();
    EXPECT_EQ(saved.find('\0'), std::string::npos);
    EXPECT_TRUE(saved.starts_with(text.substr(0, text.size() - 2)));
    EXPECT_EQ(ReadBytes(twin), saved);
    // Still one file under both names, written in place (MinGW's hard_link_count says 1 always).
    EXPECT_TRUE(std::filesystem::equivalent(FsPath(file_), FsPath(twin)));
}

// One call sets or deletes ten keys: a reader meanwhile sees all ten with one value, or none, never
// some of them.
TEST_F(ToolTest, ReadersNeverSeePartOfOneCallsKeys) {
    Write("; ten keys\n[s]\n");
    constexpr int kKeys = 10;
    constexpr int kRounds = 30;
    std::atomic<bool> done{false};
    std::vector<std::string> seen;  // what the reader found wrong
    int reads = 0;
    std::thread reader([&] {
        for (bool last = false; !last;) {
            last = done;
            const ToolRun run = RunTool({file_, "list", "s"});
            ++reads;
            const std::vector<std::string> lines = Lines(run.out);
            const std::set<std::string> values = [&] {
                std::set<std::string> found;
                for (std::size_t i = 1; i < lines.size(); ++i) {
                    found.insert(lines[i].substr(lines[i].find('=') + 1));
                }
                return found;
            }();
            const std::size_t keys = lines.empty() ? 0 : lines.size() - 1;
            if (run.status != 0 || (keys != 0 && keys != kKeys) || values.size() > 1) {
                seen.push_back(::testing::PrintToString(run));
            }
        }
    });
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::string> set{file_, "set", "s"};
        std::vector<std::string> del{file_, "delete", "s"};
        for (int k = 0; k < kKeys; ++k) {
            set.push_back("k" + std::to_string(k));
            set.push_back(std::to_string(round));
            del.push_back("k" + std::to_string(k));
        }
        EXPECT_EQ(RunTool(set).status, 0);
        if (round % 2 == 1) {
            EXPECT_EQ(RunTool(del).status, 0);
        }
    }
    done = true;
    reader.join();
    EXPECT_EQ(seen, std::vector<std::string>{});
    EXPECT_GT(reads, 1);
}

}  // namespace
}  // namespace halvet::test
