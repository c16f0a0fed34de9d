// halvet FILE lock -- COMMAND: the command runs under the lock the tool's edits take, beside the
// tool's own edits and queries, and its exit status and the signals sent to the tool pass through.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tool_runner.hpp"

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX declares it nowhere

namespace halvet::test {
namespace {

std::set<std::string> KeysOf(const std::string& file) {
    const ToolRun keys = RunTool({file, "keys", "s"});
    EXPECT_EQ(keys.status, 0) << ::testing::PrintToString(keys);
    std::set<std::string> found;
    std::istringstream in(keys.out);
    for (std::string line; std::getline(in, line);) {
        EXPECT_TRUE(found.insert(line).second) << line << " stands twice";
    }
    return found;
}

// Fifty sets by the tool and fifty appends by a shell under lock, all at once: each save replaces
// FILE, and an append under a lock on the file it replaced would be lost.
TEST_F(ToolTest, LockedAppendsBesideSetsAreAllKept) {
    Write("[s]\n");
    constexpr std::size_t kEach = 50;
    std::vector<ToolRun> runs(2 * kEach);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < kEach; ++i) {
        const std::string n = std::to_string(i);
        threads.emplace_back([&, i, n] {
            runs[2 * i] = Run({"FILE", "set", "s", "k" + n, "v" + n});
        });
        std::string append = "echo x" + n;
        append.append("=").append(n).append(" >> \"$0\"");
        threads.emplace_back([&, i, append] {
            runs[2 * i + 1] = Run({"FILE", "lock", "--", "sh", "-c", append, "FILE"});
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const ToolRun& run : runs) {
        ExpectSuccess(run, "");
    }
    std::set<std::string> expected;
    for (std::size_t i = 0; i < kEach; ++i) {
        expected.insert("k" + std::to_string(i));
        expected.insert("x" + std::to_string(i));
    }
    EXPECT_EQ(KeysOf(file_), expected);
}

struct StatusCase {
    std::vector<std::string> command;
    int status;
    std::string message;  // after "halvet: FILE: "; "" for none
};

class LockStatus : public ToolTest, public ::testing::WithParamInterface<StatusCase> {};

// The status of the command, as a shell gives it: 128 + N for signal N, 127 and 126 when it
// cannot be run, with one line saying why.
TEST_P(LockStatus, IsTheCommandsAsAShellGivesIt) {
    Write("[s]\nk=v\n");
    const std::string script = dir_.File("script");
    WriteBytes(script, "#!/bin/sh\nexit 9\n");
    ASSERT_EQ(::chmod(script.c_str(), 0644), 0);
    std::vector<std::string> args{"FILE", "lock", "--"};
    for (const std::string& part : GetParam().command) {
        args.push_back(part == "SCRIPT" ? script : part == "FOLDER" ? dir_.File("") : part);
    }
    const ToolRun run = Run(args);
    if (GetParam().message.empty()) {
        EXPECT_EQ(run.status, GetParam().status) << ::testing::PrintToString(run);
        EXPECT_EQ(run.err, "");
    } else {
        ExpectFailure(run, GetParam().status);
        std::string message = GetParam().message;
        for (const auto& [standIn, path] : {std::pair{std::string("SCRIPT"), script},
                                            std::pair{std::string("FOLDER"), dir_.File("")}}) {
            if (const std::size_t at = message.find(standIn); at != std::string::npos) {
                message.replace(at, standIn.size(), path);
            }
        }
        EXPECT_EQ(run.err, "halvet: " + file_ + ": " + message + "\n");
    }
    EXPECT_EQ(Saved(), "[s]\nk=v\n");
}

INSTANTIATE_TEST_SUITE_P(
    Commands, LockStatus,
    ::testing::Values(
        StatusCase{{"true"}, 0, ""}, StatusCase{{"sh", "-c", "exit 1"}, 1, ""},
        StatusCase{{"sh", "-c", "exit 2"}, 2, ""}, StatusCase{{"sh", "-c", "exit 3"}, 3, ""},
        StatusCase{{"sh", "-c", "exit 4"}, 4, ""}, StatusCase{{"sh", "-c", "exit 255"}, 255, ""},
        StatusCase{{"sh", "-c", "kill -TERM $$"}, 128 + SIGTERM, ""},
        StatusCase{{"sh", "-c", "kill -KILL $$"}, 128 + SIGKILL, ""},
        StatusCase{{"sh", "-c", "kill -INT $$"}, 128 + SIGINT, ""},
        StatusCase{{"halvet-no-such-command"},
                   127,
                   "cannot run \"halvet-no-such-command\": No such file or directory"},
        StatusCase{{"./no/such/command"},
                   127,
                   "cannot run \"./no/such/command\": No such file or directory"},
        StatusCase{{"SCRIPT"}, 126, "cannot run \"SCRIPT\": Permission denied"},
        StatusCase{{"FOLDER"}, 126, "cannot run \"FOLDER\": Permission denied"}));

struct InnerCase {
    bool shared;                    // the lock command's --shared
    std::vector<std::string> call;  // the tool's call inside it, "FILE" for the file
    int status;
    std::string out;
};

class UnderLock : public ToolTest, public ::testing::WithParamInterface<InnerCase> {};

// The tool's own calls from inside the command, waiting for nothing: a shared lock lets queries
// in and keeps edits out; an exclusive lock keeps both out.
TEST_P(UnderLock, LetsInWhatTheLockKindAllows) {
    Write("[s]\nk=v\n");
    std::string inner = std::string("'") + HALVET_TOOL + "' --wait 0";
    for (const std::string& part : GetParam().call) {
        inner += " '" + (part == "FILE" ? file_ : part) + "'";
    }
    std::vector<std::string> args;
    if (GetParam().shared) {
        args.emplace_back("--shared");
    }
    args.insert(args.end(), {"FILE", "lock", "--", "sh", "-c", inner + " 2>/dev/null"});
    const ToolRun run = Run(args);
    EXPECT_EQ(run.status, GetParam().status) << ::testing::PrintToString(run);
    EXPECT_EQ(run.out, GetParam().out);
    EXPECT_EQ(Saved(), "[s]\nk=v\n");
    // Once the command is over, nothing is held.
    ExpectSuccess(Run({"--wait", "0", "FILE", "set", "s", "k", "w"}), "");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, UnderLock,
    ::testing::Values(InnerCase{true, {"FILE", "get", "s", "k"}, 0, "v\n"},
                      InnerCase{true, {"FILE", "sections"}, 0, "s\n"},
                      InnerCase{true, {"FILE", "set", "s", "k", "w"}, 3, ""},
                      InnerCase{true, {"FILE", "lock", "true"}, 3, ""},
                      InnerCase{true, {"--shared", "FILE", "lock", "true"}, 0, ""},
                      InnerCase{false, {"FILE", "get", "s", "k"}, 3, ""},
                      InnerCase{false, {"FILE", "set", "s", "k", "w"}, 3, ""},
                      InnerCase{false, {"--shared", "FILE", "lock", "true"}, 3, ""}));

// A reader that holds FILE shared lets a --shared lock in at once, and keeps an exclusive one
// out until its wait runs out.
TEST_F(ToolTest, SharedLockBesideAReaderThatHoldsTheFile) {
    Write("[s]\nk=v\n");
    const int reader = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(::flock(reader, LOCK_SH | LOCK_NB), 0);
    ExpectSuccess(Run({"--shared", "--wait", "0", "FILE", "lock", "--", "cat", "FILE"}),
                  "[s]\nk=v\n");
    const ToolRun kept = Run({"--wait", "0", "FILE", "lock", "--", "true"});
    ExpectFailure(kept, 3);
    EXPECT_EQ(kept.err, "halvet: " + file_ + ": locked by another process\n");
    ::close(reader);
}

// The command inherits no descriptor of FILE: one that it kept after the tool died would hold the
// lock for a command that no longer runs under it, or none at all.
TEST_F(ToolTest, CommandHoldsNoDescriptorOfTheFile) {
    if (!std::filesystem::exists("/proc/self/fd")) {
        GTEST_SKIP() << "no /proc/self/fd to look at";
    }
    Write("[s]\nk=v\n");
    for (const bool shared : {true, false}) {
        std::vector<std::string> args{
            "FILE", "lock", "--",
            "sh",   "-c",   "for fd in /proc/$$/fd/*; do readlink \"$fd\" || :; done"};
        if (shared) {
            args.insert(args.begin(), "--shared");
        }
        const ToolRun run = Run(args);
        EXPECT_EQ(run.status, 0) << ::testing::PrintToString(run);
        EXPECT_EQ(run.out.find(file_), std::string::npos) << "shared " << shared << ":\n"
                                                          << run.out;
        EXPECT_NE(run.out.find('/'), std::string::npos) << "listed nothing";
    }
}

// A tool started apart, with its standard output on a pipe that the test reads.
struct Started {
    pid_t pid = -1;
    int out = -1;
};

Started StartTool(const std::vector<std::string>& args) {
    Started started;
    std::array<int, 2> pipe{-1, -1};
    if (::pipe2(pipe.data(), O_CLOEXEC) != 0) {
        return started;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    std::vector<std::string> texts{HALVET_TOOL};
    texts.insert(texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(texts.size() + 1);
    for (std::string& text : texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    if (::posix_spawn(&started.pid, HALVET_TOOL, &actions, nullptr, argv.data(), environ) != 0) {
        started.pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    started.out = pipe[0];
    return started;
}

// The first line that comes from fd, without its end; "" when the pipe ends before.
std::string ReadLine(int fd) {
    std::string got;
    while (got.find('\n') == std::string::npos) {
        std::array<char, 256> chunk{};
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n <= 0) {
            return {};
        }
        got.append(chunk.data(), static_cast<std::size_t>(n));
    }
    return got.substr(0, got.find('\n'));
}

// Waits up to limit for the process to end: false, having killed it and the command, when it
// does not.
bool EndsWithin(pid_t pid, pid_t command, std::chrono::seconds limit, int& status) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            return true;
        }
        std::this_thread::yield();
    }
    ::kill(command, SIGKILL);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return false;
}

// A signal sent to the tool goes on to the command, and the tool holds FILE until the command has
// ended of it; then it exits with the command's status.
TEST_F(ToolTest, SignalsToTheToolGoToTheCommand) {
    Write("[s]\nk=v\n");
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        const Started tool =
            StartTool({file_, "lock", "--", "sh", "-c",
                       "trap 'exit 7' HUP INT TERM; echo $$; while :; do :; done"});
        ASSERT_GE(tool.pid, 0);
        const std::string command = ReadLine(tool.out);
        ::close(tool.out);
        ASSERT_FALSE(command.empty());
        const ToolRun held = Run({"--wait", "0", "FILE", "get", "s", "k"});
        EXPECT_EQ(held.status, 3) << ::testing::PrintToString(held);
        ASSERT_EQ(::kill(tool.pid, signal), 0);
        int status = 0;
        ASSERT_TRUE(EndsWithin(tool.pid, std::stoi(command), std::chrono::seconds{20}, status))
            << "the tool did not end of signal " << signal;
        EXPECT_TRUE(WIFEXITED(status)) << "signal " << signal << " ended the tool: " << status;
        EXPECT_EQ(WEXITSTATUS(status), 7) << "signal " << signal;
        ExpectSuccess(Run({"--wait", "0", "FILE", "get", "s", "k"}), "v\n");
    }
}

}  // namespace
}  // namespace halvet::test
