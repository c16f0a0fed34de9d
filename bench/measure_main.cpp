// halvet-bench-measure STDOUT_FILE PROGRAM [ARGS...]: runs PROGRAM with its standard output in
// STDOUT_FILE and prints "<wall seconds> <peak resident KiB> <exit status> <CPU seconds>", the CPU
// time being the child's user and system time, its threads' included.
//
// A launcher of its own because a child's peak memory counts what its parent held when it forked:
// launched from Python, every program would start at the interpreter's size.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 3) {
        (void)std::fputs("usage: halvet-bench-measure STDOUT_FILE PROGRAM [ARGS...]\n", stderr);
        return 2;
    }
    const int out = ::open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) {
        std::perror(argv[1]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        return 2;
    }
    if (child == 0) {
        ::dup2(out, STDOUT_FILENO);
        ::execvp(argv[2], argv + 2);
        std::perror(argv[2]);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) != child) {
        std::perror("wait4");
        return 2;
    }
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
    };
    std::printf("%.6f %ld %d %.6f\n", wall.count(), usage.ru_maxrss, code,
                seconds(usage.ru_utime) + seconds(usage.ru_stime));
    return 0;
}
