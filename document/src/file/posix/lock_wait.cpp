// How a lock is waited for on POSIX: a blocking flock(2) in a helper thread, which the kernel
// wakes the moment the lock is free and which is cancelled when the time runs out; where no
// thread can be made, a poll.

#include <pthread.h>
#include <semaphore.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>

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

// A blocking flock that a helper thread waits in, so that the lock is taken the moment it is
// free: the kernel wakes a waiter when the lock goes, where a poll would sleep on while the lock
// stood free and let later arrivals overtake it.
struct BlockingLock {
    int fd = -1;
    int operation = 0;
    int error = 0;  // 0 when granted
    sem_t done{};
};

void* WaitInFlock(void* argument) {
    auto& lock = *static_cast<BlockingLock*>(argument);
    // flock is no cancellation point; cancelled while it waits, the thread ends at once. No lock,
    // no memory and no object is held here that an end in the middle would leave behind.
    int previous = 0;
    (void)::pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, &previous);  // NOLINT(cert-pos47-c)
    long result = 0;
    do {
        result = ::syscall(SYS_flock, lock.fd, lock.operation);
    } while (result != 0 && errno == EINTR);
    (void)::pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &previous);
    lock.error = result == 0 ? 0 : errno;
    ::sem_post(&lock.done);
    return nullptr;
}

struct timespec AsTimespec(LockClock::time_point when) {
    const auto since = when.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    struct timespec at {};
    at.tv_sec = static_cast<time_t>(seconds.count());
    at.tv_nsec = static_cast<long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
    return at;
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

// Where no thread can be made: a poll, with naps that grow to a few milliseconds.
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
    BlockingLock lock;
    lock.fd = file;
    lock.operation = kind == LockKind::kShared ? LOCK_SH : LOCK_EX;
    if (::sem_init(&lock.done, 0, 0) != 0) {
        return PollForLock(file, kind, deadline);
    }
    // The helper takes no signal meant for the process; a small stack is all it needs.
    sigset_t all;
    sigset_t previous;
    ::sigfillset(&all);
    pthread_attr_t attributes;
    pthread_t helper{};
    bool started = false;
    if (::pthread_attr_init(&attributes) == 0) {
        constexpr std::size_t kStack = std::size_t{256} << 10U;
        (void)::pthread_attr_setstacksize(&attributes, kStack);
        if (::pthread_sigmask(SIG_SETMASK, &all, &previous) == 0) {
            started = ::pthread_create(&helper, &attributes, WaitInFlock, &lock) == 0;
            (void)::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        }
        (void)::pthread_attr_destroy(&attributes);
    }
    if (!started) {
        ::sem_destroy(&lock.done);
        return PollForLock(file, kind, deadline);
    }
    const struct timespec until = AsTimespec(deadline);
    int waited = 0;
    do {
        waited = ::sem_clockwait(&lock.done, CLOCK_MONOTONIC, &until);
    } while (waited != 0 && errno == EINTR);
    const bool timedOut = waited != 0;
    if (timedOut) {
        (void)::pthread_cancel(helper);
    }
    (void)::pthread_join(helper, nullptr);
    ::sem_destroy(&lock.done);
    if (timedOut) {
        // The lock may have come in the very moment of the cancel: this open file then holds it.
        const TryLock last = TryLockFile(file, kind);
        if (last == TryLock::kBusy) {
            errno = EWOULDBLOCK;
        }
        return last;
    }
    if (lock.error != 0) {
        errno = lock.error;
        return TryLock::kFailed;
    }
    return TryLock::kGranted;
}

}  // namespace halvet::detail
