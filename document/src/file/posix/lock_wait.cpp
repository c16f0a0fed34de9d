// How a lock is waited for on POSIX: a blocking flock(2) in a helper thread, which the kernel
// wakes the moment the lock is free. When the time runs out the helper is interrupted by a signal
// of the library's own, a real-time one that nobody else handles, installed without SA_RESTART so
// that its arrival makes flock fail with EINTR. Where no such signal, thread or memory is to be
// had, a poll.

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <ctime>
#include <mutex>
#include <new>

#include "file/posix/platform.hpp"

namespace halvet::detail {

TryLock TryLockFile(NativeFile file, LockKind kind) {
    const int operation = (kind == LockKind::kShared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    for (;;) {
        if (::flock(file, operation) == 0) {
            return TryLock::kGranted;
        }
        if (errno != EINTR) {
            return errno == EWOULDBLOCK ? TryLock::kBusy : TryLock::kFailed;
        }
    }
}

namespace {

// Its only work is to be a handler: flock, interrupted by it, fails with EINTR.
void Interrupt(int /*signal*/) {}

bool IsOurs(const struct sigaction& action) {
    return (action.sa_flags & (SA_SIGINFO | SA_RESTART)) == 0 && action.sa_handler == Interrupt;
}

// The signal that interrupts a helper's flock, chosen once: the highest real-time signal whose
// action is still the default, which no part of the program has taken. 0 when there is none.
int InterruptSignal() {
#ifdef SIGRTMIN
    static const int chosen = [] {
        for (int signal = SIGRTMAX; signal >= SIGRTMIN; --signal) {
            struct sigaction now {};
            if (::sigaction(signal, nullptr, &now) != 0 || (now.sa_flags & SA_SIGINFO) != 0 ||
                now.sa_handler != SIG_DFL) {
                continue;
            }
            struct sigaction ours {};
            ours.sa_handler = Interrupt;
            ::sigemptyset(&ours.sa_mask);
            if (::sigaction(signal, &ours, nullptr) == 0) {
                return signal;
            }
        }
        return 0;
    }();
    return chosen;
#else
    return 0;
#endif
}

// Whether the signal still runs our handler: a program that has put its own in its place since
// must never see it, and the default action would end the process.
bool StillOurs(int signal) {
    struct sigaction now {};
    return ::sigaction(signal, nullptr, &now) == 0 && IsOurs(now);
}

// What a helper and the thread that waits for it share. Each of them lets go of it once; the
// last frees it, so that a helper left waiting (see WaitToLockFile) keeps what it uses.
struct BlockingLock {
    int fd = -1;  // the helper's own descriptor of the open file: the caller may close its own
    int operation = 0;
    int signal = 0;
    std::atomic<bool> stop{false};
    std::atomic<int> users{2};
    std::mutex mutex;
    std::condition_variable ended;
    bool finished = false;  // under mutex, and so is error
    int error = 0;          // 0 when granted, ECANCELED when stopped
};

void LetGo(BlockingLock* lock) {
    if (lock->users.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        if (lock->fd >= 0) {
            ::close(lock->fd);
        }
        delete lock;  // NOLINT(cppcoreguidelines-owning-memory)
    }
}

void* WaitInFlock(void* argument) {
    auto* lock = static_cast<BlockingLock*>(argument);
    sigset_t interrupt;
    ::sigemptyset(&interrupt);
    ::sigaddset(&interrupt, lock->signal);
    (void)::pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
    // A signal that comes between the look at stop and the call is lost on the way in; the waiter
    // sends it again until this thread has finished.
    int error = 0;
    for (;;) {
        if (lock->stop.load(std::memory_order_acquire)) {
            error = ECANCELED;
            break;
        }
        if (::flock(lock->fd, lock->operation) == 0) {
            break;
        }
        if (errno != EINTR) {
            error = errno;
            break;
        }
    }
    {
        const std::lock_guard guard(lock->mutex);
        lock->error = error;
        lock->finished = true;
    }
    lock->ended.notify_one();
    LetGo(lock);
    return nullptr;
}

// Starts the helper with every signal blocked, so that it takes none meant for the process, and
// on a small stack, which is all it needs.
bool StartHelper(BlockingLock& lock, pthread_t& helper) {
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0) {
        return false;
    }
    constexpr std::size_t kStack = std::size_t{256} << 10U;
    (void)::pthread_attr_setstacksize(&attributes, kStack);
    sigset_t all;
    sigset_t previous;
    ::sigfillset(&all);
    bool started = false;
    if (::pthread_sigmask(SIG_SETMASK, &all, &previous) == 0) {
        started = ::pthread_create(&helper, &attributes, WaitInFlock, &lock) == 0;
        (void)::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    (void)::pthread_attr_destroy(&attributes);
    return started;
}

// Whether the helper finished by the deadline; a deadline of the clock's last moment has no end.
bool FinishedBy(BlockingLock& lock, LockClock::time_point deadline) {
    std::unique_lock guard(lock.mutex);
    const auto finished = [&] { return lock.finished; };
    if (deadline == LockClock::time_point::max()) {
        lock.ended.wait(guard, finished);
        return true;
    }
    return lock.ended.wait_until(guard, deadline, finished);
}

// Interrupts the helper until it has finished; false when the signal stopped being ours first.
bool Stopped(BlockingLock& lock, pthread_t helper) {
    lock.stop.store(true, std::memory_order_release);
    constexpr std::chrono::microseconds kLongestNap{10000};
    std::chrono::microseconds nap{50};
    std::unique_lock guard(lock.mutex);
    while (!lock.finished) {
        if (!StillOurs(lock.signal)) {
            return false;
        }
        (void)::pthread_kill(helper, lock.signal);
        lock.ended.wait_for(guard, nap, [&] { return lock.finished; });
        nap = std::min(nap * 2, kLongestNap);
    }
    return true;
}

// After a wait that ran out: the lock may have come in that very moment.
TryLock LastTry(NativeFile file, LockKind kind) {
    const TryLock last = TryLockFile(file, kind);
    if (last == TryLock::kBusy) {
        errno = EWOULDBLOCK;
    }
    return last;
}

// One try: true with its outcome unless the lock is busy and the deadline leaves time to wait.
bool SettledByOneTry(NativeFile file, LockKind kind, LockClock::time_point deadline,
                     TryLock& outcome) {
    outcome = TryLockFile(file, kind);
    if (outcome != TryLock::kBusy) {
        return true;
    }
    if (LockClock::now() >= deadline) {
        errno = EWOULDBLOCK;
        return true;
    }
    return false;
}

// A poll, with naps that grow to a few milliseconds.
TryLock PollForLock(NativeFile file, LockKind kind, LockClock::time_point deadline) {
    struct timespec nap {
        0, 100000
    };
    for (;;) {
        TryLock outcome = TryLock::kBusy;
        if (SettledByOneTry(file, kind, deadline, outcome)) {
            return outcome;
        }
        ::nanosleep(&nap, nullptr);
        nap.tv_nsec = std::min(nap.tv_nsec * 2, 8000000L);
    }
}

}  // namespace

TryLock WaitToLockFile(NativeFile file, LockKind kind, LockClock::time_point deadline) {
    TryLock outcome = TryLock::kBusy;
    if (SettledByOneTry(file, kind, deadline, outcome)) {
        return outcome;
    }
    const int signal = InterruptSignal();
    if (signal == 0 || !StillOurs(signal)) {
        return PollForLock(file, kind, deadline);
    }
    auto* lock = new (std::nothrow) BlockingLock;  // NOLINT(cppcoreguidelines-owning-memory)
    if (lock == nullptr) {
        return PollForLock(file, kind, deadline);
    }
    lock->fd = ::fcntl(file, F_DUPFD_CLOEXEC, 0);
    lock->operation = kind == LockKind::kShared ? LOCK_SH : LOCK_EX;
    lock->signal = signal;
    pthread_t helper{};
    if (lock->fd < 0 || !StartHelper(*lock, helper)) {
        lock->users.store(1);
        LetGo(lock);
        return PollForLock(file, kind, deadline);
    }
    if (!FinishedBy(*lock, deadline) && !Stopped(*lock, helper)) {
        // Another handler took the signal meanwhile: the helper is left to end when its flock
        // does, on a descriptor of its own; a lock it gets then goes when it closes that.
        (void)::pthread_detach(helper);
        LetGo(lock);
        return LastTry(file, kind);
    }
    (void)::pthread_join(helper, nullptr);
    const int error = lock->error;
    LetGo(lock);
    if (error == ECANCELED) {
        return LastTry(file, kind);
    }
    if (error != 0) {
        errno = error;
        return TryLock::kFailed;
    }
    return TryLock::kGranted;
}

}  // namespace halvet::detail
