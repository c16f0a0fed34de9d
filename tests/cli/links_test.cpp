// root runs the tool on a file in a shared sticky folder where another user planted a symbolic
// link to root's own file, before the run or swapped in while the tool reads a large file: the
// tool never writes through it and says why it stopped.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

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

// Whether some process holds a flock on the file with that inode.
bool Locked(ino_t inode) {
    std::ifstream locks("/proc/locks");
    const std::string mark = ":" + std::to_string(inode) + " ";
    for (std::string line; std::getline(locks, line);) {
        if (line.find("FLOCK") != std::string::npos && line.find(mark) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The other user's large file, and a link beside it to root's file (or folder), which is
// exchanged for it the moment the tool has locked the file and is reading it. The exchange is
// made here, since it must be quick; the link and the file are the other user's.
class SwappedLink : public SharedFolder, public ::testing::WithParamInterface<bool> {};

TEST_P(SwappedLink, InDuringASlowReadIsNotFollowed) {
    const bool folder = GetParam();
    const std::string swapped = shared_ + (folder ? "/sub" : "/settings.ini");
    const std::string file = shared_ + (folder ? "/sub/settings.ini" : "/settings.ini");
    const std::string link = shared_ + "/.link";
    const std::string large = LargeSettings(15000, 40, "other");  // about 10 MB
    AsTheOther([&] {
        if (folder && ::mkdir(swapped.c_str(), 0755) != 0) {
            return false;
        }
        WriteBytes(file, large);
        return ::symlink((folder ? private_ : secret_).c_str(), link.c_str()) == 0;
    });
    const ino_t inode = StatOf(file).st_ino;

    constexpr int kTries = 2;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        ToolRun run;
        std::thread tool([&] { run = RunTool({file, "set", "s", "k", "v"}); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!Locked(inode) && std::chrono::steady_clock::now() < deadline) {
        }
        EXPECT_EQ(::renameat2(AT_FDCWD, link.c_str(), AT_FDCWD, swapped.c_str(), RENAME_EXCHANGE),
                  0);
        tool.join();
        ExpectFailure(run, 3);
        EXPECT_NE(run.err.find(kNotFollowed), std::string::npos) << run.err;
        ExpectSecretUntouched();
        EXPECT_TRUE(fs::is_symlink(swapped));
        ASSERT_EQ(::renameat2(AT_FDCWD, link.c_str(), AT_FDCWD, swapped.c_str(), RENAME_EXCHANGE),
                  0);
    }
    EXPECT_EQ(ReadBytes(file), large);
}

INSTANTIATE_TEST_SUITE_P(Links, SwappedLink, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ToAFolder" : "ToTheFile"; });

}  // namespace
}  // namespace halvet::test
