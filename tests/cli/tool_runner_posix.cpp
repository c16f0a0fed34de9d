// Runs the tool through posix_spawn, its output through pipes.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "tool_runner.hpp"

// Starts the tool as a child process, collects what it writes and turns its end into one status
// number. RunTool sets up the child's descriptors and argument list, spawns it, reads both pipes
// until each reports end of file, and only then waits for the child. A run that could not start is
// recorded as a test failure and comes back with status -1.
extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX declares it nowhere

namespace halvet::test {

ToolRun RunTool(const std::vector<std::string>& args, const char* stdoutPath,
                const char* stdinPath) {
    ToolRun run;
    std::array<int, 2> outPipe{-1, -1};
    std::array<int, 2> errPipe{-1, -1};
    // Close-on-exec keeps the pipe ends themselves out of the child; the copies that dup2 makes on
    // stdout and stderr lose the flag and survive.
    if (::pipe2(outPipe.data(), O_CLOEXEC) != 0 || ::pipe2(errPipe.data(), O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2 failed";
        return run;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutPath != nullptr) {
        // Without O_CREAT the path must already exist. The stdout pipe then has no writer in the
        // child, so it ends at once and run.out stays empty.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutPath, O_WRONLY, 0);
    } else {
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    }
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    if (stdinPath != nullptr) {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, stdinPath, O_RDONLY, 0);
    }

    std::vector<std::string> argvText{HALVET_TOOL};
    argvText.insert(argvText.end(), args.begin(), args.end());
    // These pointers lead into argvText's strings, so argvText must not change until the spawn is
    // done.
    std::vector<char*> argv;
    argv.reserve(argvText.size() + 1);
    for (std::string& arg : argvText) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, HALVET_TOOL, &actions, nullptr, argv.data(), environ);
    // The parent must give up its write ends next: while it held one, read would never return 0
    // and the loop below would not finish.
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (spawned != 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        ADD_FAILURE() << "cannot start " << HALVET_TOOL;
        return run;
    }

    // Both pipes are drained together, so a child that fills one cannot block on it.
    std::array<pollfd, 2> fds{pollfd{outPipe[0], POLLIN, 0}, pollfd{errPipe[0], POLLIN, 0}};
    std::array<std::string*, 2> sinks{&run.out, &run.err};
    while (std::any_of(fds.begin(), fds.end(), [](const pollfd& p) { return p.fd >= 0; })) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // A hang-up sets revents without POLLIN, and the read then returns 0. poll skips
            // entries whose fd is -1.
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            std::array<char, 4096> chunk{};
            const ssize_t got = ::read(fds[i].fd, chunk.data(), chunk.size());
            if (got > 0) {
                sinks[i]->append(chunk.data(), static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
            }
        }
    }

    int waitStatus = 0;
    while (::waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(waitStatus)) {
        run.status = WEXITSTATUS(waitStatus);
    } else if (WIFSIGNALED(waitStatus)) {
        // A child ended by signal 9 gives 137.
        run.status = 128 + WTERMSIG(waitStatus);
    }
    return run;
}

SystemTexts TextsOfThisSystem() {
    return {"No such file or directory", "No such file or directory", "Not a directory",
            "/dev/null", "/"};
}

}  // namespace halvet::test
