#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "child_process.hpp"

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX declares it nowhere

namespace halvet::cli {

namespace {

// The signals that ask a program to end, or that scripts send to tell it something.
constexpr std::array kPassedOn{SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2};

std::atomic<pid_t> runningChild{0};
static_assert(std::atomic<pid_t>::is_always_lock_free, "read in a signal handler");

// A signal that a process sent to the tool goes on to the command. One that the kernel sent (the
// terminal's Ctrl+C, Ctrl+\ or hang-up) went to the whole foreground process group, the command
// included, and is not sent twice.
void PassOn(int signal, siginfo_t* info, void* /*context*/) {
    const pid_t child = runningChild.load();
    if (child > 0 && info != nullptr && info->si_code <= 0) {
        const int saved = errno;
        ::kill(child, signal);
        errno = saved;
    }
}

// Installs PassOn for each signal of kPassedOn that is not ignored (a command started with one
// ignored, as by nohup, inherits that), and blocks them until the child's number is known.
void CatchSignals(sigset_t& before) {
    // Children that nobody waits for are not reaped by themselves: the command's status is read.
    static_cast<void>(::signal(SIGCHLD, SIG_DFL));
    sigset_t caught;
    ::sigemptyset(&caught);
    for (const int signal : kPassedOn) {
        struct sigaction now {};
        if (::sigaction(signal, nullptr, &now) != 0 ||
            ((now.sa_flags & SA_SIGINFO) == 0 && now.sa_handler == SIG_IGN)) {
            continue;
        }
        struct sigaction passOn {};
        passOn.sa_sigaction = PassOn;
        passOn.sa_flags = SA_SIGINFO | SA_RESTART;
        ::sigemptyset(&passOn.sa_mask);
        if (::sigaction(signal, &passOn, nullptr) == 0) {
            ::sigaddset(&caught, signal);
        }
    }
    ::pthread_sigmask(SIG_BLOCK, &caught, &before);
}

}  // namespace

ChildOutcome RunChild(std::span<const std::string> command) {
    std::vector<std::string> texts(command.begin(), command.end());
    std::vector<char*> argv;
    argv.reserve(texts.size() + 1);
    for (std::string& text : texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    // What the tool buffered must come out before what the command writes.
    static_cast<void>(std::fflush(nullptr));

    sigset_t before;
    CatchSignals(before);
    // The command starts with the tool's mask as it was, and with the default action for the
    // signals caught here, as exec gives it.
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    ::posix_spawnattr_setsigmask(&attributes, &before);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t child = 0;
    const int spawned = ::posix_spawnp(&child, argv[0], nullptr, &attributes, argv.data(), environ);
    ::posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        return {spawned == ENOENT ? 127 : 126, std::strerror(spawned)};
    }
    runningChild.store(child);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);  // what came meanwhile is passed on now

    int waitStatus = 0;
    while (::waitpid(child, &waitStatus, 0) < 0) {
        if (errno != EINTR) {
            return {126, std::strerror(errno)};
        }
    }
    runningChild.store(0);
    if (WIFSIGNALED(waitStatus)) {
        return {128 + WTERMSIG(waitStatus), {}};
    }
    return {WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 126, {}};
}

}  // namespace halvet::cli
