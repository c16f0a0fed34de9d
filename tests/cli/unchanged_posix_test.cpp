// An edit that changes no byte does not touch the file at all: no event of the kernel's on it or
// its folder, the same inode.

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "tool_runner.hpp"

namespace halvet::test {
namespace {

ino_t InodeOf(const std::string& file) {
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0);
    return info.st_ino;
}

// Every change the kernel reports in a folder: a file made, written, renamed in, its times or
// rights changed, removed. Opening, locking and reading are none of them.
class FolderWatch {
public:
    explicit FolderWatch(const std::string& folder)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(fd_, 0);
        EXPECT_GE(::inotify_add_watch(
                      fd_, folder.c_str(),
                      IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE),
                  0);
    }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;
    ~FolderWatch() { ::close(fd_); }

    [[nodiscard]] std::vector<std::string> Events() const {
        std::vector<std::string> events;
        alignas(inotify_event) std::array<char, 4096> buffer{};
        for (ssize_t got = ::read(fd_, buffer.data(), buffer.size()); got > 0;
             got = ::read(fd_, buffer.data(), buffer.size())) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
                events.push_back(std::to_string(event->mask) + " " +
                                 (event->len > 0 ? event->name : ""));
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return events;
    }

private:
    int fd_;
};

TEST_F(ToolTest, ANoOpEditLeavesTheFileAndItsFolderUntouched) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"FILE", "set", "s", "a", "1", "b", "2"},
          std::vector<std::string>{"--diff", "FILE", "set", "s", "b", "2"},
          std::vector<std::string>{"--check", "FILE", "set", "s", "b", "3"},
          std::vector<std::string>{"FILE", "merge", "s"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        constexpr std::string_view kFile = "[s]\na=1\nb=2";
        Write(kFile);
        const std::string input = dir_.File("input.ini");
        WriteBytes(input, "a=1\n");
        const ino_t before = InodeOf(file_);
        const FolderWatch watch(dir_.File(""));
        std::vector<std::string> command = args;
        std::replace(command.begin(), command.end(), std::string("FILE"), file_);
        const ToolRun run = RunTool(command, nullptr, input.c_str());
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(watch.Events(), std::vector<std::string>{});
        EXPECT_EQ(InodeOf(file_), before);
        EXPECT_EQ(Saved(), kFile);
    }
}

// The watch sees a real save, so its silence above means something.
TEST_F(ToolTest, AnEditThatChangesAByteIsSeenByTheWatch) {
    Write("[s]\na=1\n");
    const FolderWatch watch(dir_.File(""));
    ExpectSuccess(Run({"FILE", "set", "s", "a", "2"}), "");
    EXPECT_FALSE(watch.Events().empty());
}

}  // namespace
}  // namespace halvet::test
