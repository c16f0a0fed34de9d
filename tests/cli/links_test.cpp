// root runs the tool on a file in a shared sticky folder where another user planted a symbolic
// link to root's own file, before the run or swapped in while the tool reads the file: the tool
// never writes through it and says why it stopped.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "save_support.hpp"
#include "tool_runner.hpp"

namespace halvet::test {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSecret = "; root's own\r\n[secret]\r\nk=1\r\n";
constexpr std::string_view kNotFollowed = "not followed: a symbolic link";

class SharedFolder : public ToolTest {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root, whose files a planted link would reach";
        }
        if (const std::string barred = OtherUsersBarredHere(); !barred.empty()) {
            GTEST_SKIP() << barred;
        }
        other_ = UnusedUid();
        ASSERT_EQ(::chmod(shared_.c_str(), 01777), 0);
    }

    // Runs work as the other user.
    void AsTheOther(const std::function<bool()>& work) const {
        EXPECT_EQ(RunAs(other_, [&] { return work() ? "" : "the other user's work failed"; }), "");
    }

    void ExpectSecretUntouched() const {
        EXPECT_EQ(ReadBytes(secret_), kSecret);
        EXPECT_EQ(EntriesOf(private_), std::vector<std::string>{"settings.ini"});
    }

    uid_t other_ = 0;
    PlantingGround ground_{dir_.Path(), kSecret};
    const std::string& private_ = ground_.privateFolder;
    const std::string& secret_ = ground_.secret;
    const std::string& shared_ = ground_.shared;
};

TEST_F(SharedFolder, LinkPlantedBeforeTheRunIsNotFollowed) {
    const std::string planted = shared_ + "/settings.ini";
    AsTheOther([&] { return ::symlink(secret_.c_str(), planted.c_str()) == 0; });
    for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
             {"set", "s", "k", "v"}, {"delete", "secret"}, {"get", "secret", "k"}}) {
        std::vector<std::string> args{planted};
        args.insert(args.end(), command.begin(), command.end());
        const ToolRun run = RunTool(args);
        ExpectFailure(run, 3);
        EXPECT_NE(run.err.find(kNotFollowed), std::string::npos) << run.err;
    }
    EXPECT_TRUE(fs::is_symlink(planted));
    ExpectSecretUntouched();
}

// Holds the first read of a file's bytes, by any process, until the test has done what must land
// during that read: the kernel asks this process first (a permission event of fanotify). Every
// later read goes through.
class FirstReadHold {
public:
    explicit FirstReadHold(const std::string& path) {
        group_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE);
        if (group_ < 0 ||
            ::fanotify_mark(group_, FAN_MARK_ADD, FAN_ACCESS_PERM, AT_FDCWD, path.c_str()) != 0) {
            unusable_ = std::string("no fanotify permission events here: ") + std::strerror(errno);
        }
    }
    FirstReadHold(const FirstReadHold&) = delete;
    FirstReadHold& operator=(const FirstReadHold&) = delete;
    ~FirstReadHold() { Release(); }

    // Why reads cannot be held here, or "".
    const std::string& Unusable() const { return unusable_; }

    // Waits for the first read, or for done to become readable (the reader ended without
    // reading), runs during while that read waits, and lets it and every later read go. Returns
    // whether a read came.
    bool AtFirstRead(int done, const std::function<void()>& during) {
        std::array<pollfd, 2> fds{pollfd{group_, POLLIN, 0}, pollfd{done, POLLIN, 0}};
        while (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno != EINTR) {
                return false;
            }
        }
        if ((fds[0].revents & POLLIN) == 0) {
            return false;
        }
        alignas(fanotify_event_metadata) std::array<char, 4096> buffer{};
        ssize_t got = ::read(group_, buffer.data(), buffer.size());
        std::vector<int> asked;
        for (auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer.data());
             FAN_EVENT_OK(event, got); event = FAN_EVENT_NEXT(event, got)) {
            if (event->fd >= 0) {
                asked.push_back(event->fd);
            }
        }
        if (asked.empty()) {
            return false;
        }
        during();
        for (const int fd : asked) {
            const fanotify_response allow{fd, FAN_ALLOW};
            EXPECT_EQ(::write(group_, &allow, sizeof(allow)), static_cast<ssize_t>(sizeof(allow)));
            ::close(fd);
        }
        Release();
        return true;
    }

private:
    // The group's end lets every read that waits, and all later ones, through.
    void Release() {
        if (group_ >= 0) {
            ::close(group_);
            group_ = -1;
        }
    }

    int group_ = -1;
    std::string unusable_;
};

// The other user's file, and a link beside it to root's file (or folder), which is exchanged for
// it while the tool, which has locked the file, reads it. The exchange is made here, while that
// read is held; the link and the file are the other user's.
class SwappedLink : public SharedFolder, public ::testing::WithParamInterface<bool> {};

TEST_P(SwappedLink, InDuringASlowReadIsNotFollowed) {
    const bool folder = GetParam();
    const std::string swapped = shared_ + (folder ? "/sub" : "/settings.ini");
    const std::string file = shared_ + (folder ? "/sub/settings.ini" : "/settings.ini");
    const std::string link = shared_ + "/.link";
    const std::string settings = LargeSettings(200, 10, "other");
    AsTheOther([&] {
        if (folder && ::mkdir(swapped.c_str(), 0755) != 0) {
            return false;
        }
        WriteBytes(file, settings);
        return ::symlink((folder ? private_ : secret_).c_str(), link.c_str()) == 0;
    });

    constexpr int kTries = 2;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        FirstReadHold hold(file);
        if (!hold.Unusable().empty()) {
            GTEST_SKIP() << hold.Unusable();
        }
        const int done = ::eventfd(0, EFD_CLOEXEC);
        ASSERT_GE(done, 0);
        ToolRun run;
        std::thread tool([&] {
            run = RunTool({file, "set", "s", "k", "v"});
            const std::uint64_t one = 1;
            EXPECT_EQ(::write(done, &one, sizeof(one)), static_cast<ssize_t>(sizeof(one)));
        });
        const bool held = hold.AtFirstRead(done, [&] {
            EXPECT_EQ(
                ::renameat2(AT_FDCWD, link.c_str(), AT_FDCWD, swapped.c_str(), RENAME_EXCHANGE), 0);
        });
        tool.join();
        ::close(done);
        ASSERT_TRUE(held) << "the tool never read the file: " << run.err;
        ExpectFailure(run, 3);
        EXPECT_NE(run.err.find(kNotFollowed), std::string::npos) << run.err;
        ExpectSecretUntouched();
        EXPECT_TRUE(fs::is_symlink(swapped));
        ASSERT_EQ(::renameat2(AT_FDCWD, link.c_str(), AT_FDCWD, swapped.c_str(), RENAME_EXCHANGE),
                  0);
    }
    EXPECT_EQ(ReadBytes(file), settings);
}

INSTANTIATE_TEST_SUITE_P(Links, SwappedLink, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ToAFolder" : "ToTheFile"; });

}  // namespace
}  // namespace halvet::test
