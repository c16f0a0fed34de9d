#pragma once

// Another user who exchanges a settings file and a pipe in a shared sticky folder, over and over,
// while the test reads and saves the file: what no read or save may ever wait on.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "run_in_child.hpp"
#include "temp_dir.hpp"

namespace halvet::test {

// A child that exchanges two names (renameat2 with RENAME_EXCHANGE) over and over, as the user uid
// when this process is root, until it is stopped; it ends by itself after a minute at the latest.
class NameSwapper {
public:
    NameSwapper(const std::string& a, const std::string& b, uid_t uid) {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::alarm(60);
            if (::geteuid() == 0 && uid != 0 &&
                (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)) {
                ::_exit(2);
            }
            for (;;) {
                if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) {
                    ::_exit(3);
                }
            }
        }
    }
    NameSwapper(const NameSwapper&) = delete;
    NameSwapper& operator=(const NameSwapper&) = delete;
    ~NameSwapper() { Stop(); }

    // Returns whether the child was still swapping when it was stopped.
    bool Stop() {
        if (pid_ <= 0) {
            return stopped_;
        }
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        stopped_ = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        return stopped_;
    }

private:
    pid_t pid_ = -1;
    bool stopped_ = false;
};

// A settings file holding text and a pipe beside it, in a folder "shared" of dir that anyone may
// write and that is sticky. When this process is root, both belong to nobody, the file may be
// written by anyone, and swapper is nobody; otherwise they are this user's, and swapper 0.
struct PipeBesideFile {
    void Make(const TempDir& dir, std::string_view text) {
        const std::string folder = dir.File("shared");
        std::filesystem::create_directories(folder);
        ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
        ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
        file = folder + "/settings.ini";
        pipe = folder + "/pipe";
        WriteBytes(file, text);
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
        swapper = ::geteuid() == 0 ? kNobody : 0;
        if (swapper != 0) {
            ASSERT_EQ(::chown(file.c_str(), swapper, swapper), 0);
            ASSERT_EQ(::chown(pipe.c_str(), swapper, swapper), 0);
            ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
        }
    }

    std::string file;
    std::string pipe;
    uid_t swapper = 0;
};

}  // namespace halvet::test
