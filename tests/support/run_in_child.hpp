#pragma once

// Work done in a forked child, such as checks made as another user, whose verdict comes back
// through a pipe.

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <string>

namespace halvet::test {

// What a child reports: empty when every check held, "skip: reason" when the environment cannot
// run it, otherwise what went wrong.
inline std::string RunInChild(const std::function<std::string()>& work) {
    std::array<int, 2> pipeEnds{};
    // Closed on exec, so that a program the child starts and that hangs keeps no end open.
    if (::pipe2(pipeEnds.data(), O_CLOEXEC) != 0) {
        return "cannot make a pipe";
    }
    const pid_t child = ::fork();
    if (child < 0) {
        return "cannot fork";
    }
    if (child == 0) {
        ::close(pipeEnds[0]);
        const std::string verdict = work();
        std::size_t done = 0;
        while (done < verdict.size()) {
            const ssize_t put = ::write(pipeEnds[1], verdict.data() + done, verdict.size() - done);
            if (put <= 0) {
                break;
            }
            done += static_cast<std::size_t>(put);
        }
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::string verdict;
    std::array<char, 256> chunk{};
    ssize_t got = 0;
    while ((got = ::read(pipeEnds[0], chunk.data(), chunk.size())) > 0) {
        verdict.append(chunk.data(), static_cast<std::size_t>(got));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        verdict += " (the child did not end normally, status " + std::to_string(status) + ")";
    }
    return verdict;
}

// Why root cannot try anything as another user here, or empty. Such a user must search every
// folder from the root down, and the root of a system unpacked into a private folder (a chroot
// made from an archive of a mktemp folder is mode 0700) lets no one but root in; the tests that
// switch users then skip, saying so, rather than fail at their first path.
inline std::string OtherUsersBarredHere() {
    struct stat root {};
    if (::geteuid() == 0 && ::stat("/", &root) == 0 && (root.st_mode & S_IXOTH) == 0) {
        return "other users may not search the root folder here (its mode lacks o+x), so nothing "
               "can be tried as one";
    }
    return {};
}

// The uid and gid of "nobody", which no test file belongs to.
inline constexpr uid_t kNobody = 65534;

// Runs work in a child as another user: as nobody when this process is root (and so may switch),
// otherwise as this same unprivileged user. work learns which uid it runs as.
inline std::string RunAsAnotherUser(const std::function<std::string(uid_t)>& work) {
    return RunInChild([&]() -> std::string {
        if (::geteuid() == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
                return "cannot become nobody";
            }
        }
        return work(::geteuid());
    });
}

// A user id that no account has, for a child that must be a user of no standing here.
inline uid_t UnusedUid() {
    uid_t uid = 23456;
    while (::getpwuid(uid) != nullptr) {
        ++uid;
    }
    return uid;
}

// Runs work in a child as the user uid, with the group of that number and no others; this process
// must be root.
inline std::string RunAs(uid_t uid, const std::function<std::string()>& work) {
    return RunInChild([&]() -> std::string {
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) {
            return "cannot become user " + std::to_string(uid);
        }
        return work();
    });
}

}  // namespace halvet::test
