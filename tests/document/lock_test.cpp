// HalvetLock: what it grants on each kind of path, that its holder reads and saves without waiting
// for itself and keeps the file locked through the save, that other processes wait for it or give
// up, that a waiter follows the file renamed over the path, and that a killed holder frees it.

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "document_fixture.hpp"
#include "lock_waiters.hpp"
#include "save_support.hpp"

// Set by a test: the next blocking flock of this process starts only after a signal has come and
// been handled, as when the signal that should interrupt it comes just before it begins.
std::atomic<bool> lateFlock{false};

extern "C" int flock(int fd, int operation) {
    using Real = int (*)(int, int);
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "flock"));
    if ((operation & LOCK_NB) == 0 && lateFlock.exchange(false)) {
        sigset_t all;
        sigset_t previous;
        ::sigfillset(&all);
        ::pthread_sigmask(SIG_BLOCK, &all, &previous);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds{10};
        for (bool pending = false; !pending && std::chrono::steady_clock::now() < end;) {
            sigset_t waiting;
            ::sigpending(&waiting);
            for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
                pending = pending || ::sigismember(&waiting, signal) == 1;
            }
            ::sched_yield();
        }
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);  // the handler runs here
    }
    return real(fd, operation);
}

namespace halvet::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using Kind = HalvetLock::Kind;
using Status = HalvetLock::Status;

constexpr std::string_view kOld = "; kept\r\n[old]\r\nk=1\r\n";
constexpr std::string_view kNew = "; kept\r\n[old]\r\nk=1\r\n\r\n[new]\r\nk=2\r\n";

// Whether another process could take an exclusive flock on what the path names now.
bool OthersCanLock(const std::string& path) {
    return RunInChild([&]() -> std::string {
               const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
               if (fd < 0) {
                   return "cannot open";
               }
               return ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? "" : "locked";
           })
        .empty();
}

struct PathCase {
    std::string name;
    std::function<std::string(const TempDir&)> arrange;  // returns the path to lock
    Kind kind;
    Status status;
    int error;  // errno for Failed
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class LockOn : public DocumentTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(LockOn, GrantsOrRefusesByWhatThePathNames) {
    const PathCase& c = GetParam();
    const std::string path = c.arrange(dir_);
    const std::vector<std::string> before = EntriesOf(dir_.Path());
    HalvetLock lock;
    errno = 0;
    EXPECT_EQ(lock.Lock(path, c.kind, milliseconds{0}), c.status);
    if (c.status == Status::Failed) {
        EXPECT_EQ(errno, c.error) << std::strerror(errno);
    }
    EXPECT_EQ(lock.Held(), c.status == Status::Held);
    if (c.status != Status::Held) {
        EXPECT_EQ(EntriesOf(dir_.Path()), before);
    }
}

std::string Regular(const TempDir& dir) {
    WriteBytes(dir.File("settings.ini"), kOld);
    return dir.File("settings.ini");
}

std::string Missing(const TempDir& dir) { return dir.File("settings.ini"); }

INSTANTIATE_TEST_SUITE_P(
    Paths, LockOn,
    ::testing::Values(
        PathCase{"SharedOnAFile", Regular, Kind::Shared, Status::Held, 0},
        PathCase{"ExclusiveOnAFile", Regular, Kind::Exclusive, Status::Held, 0},
        PathCase{"CreateOnAFile", Regular, Kind::Create, Status::Held, 0},
        PathCase{"SharedOnNothing", Missing, Kind::Shared, Status::Failed, ENOENT},
        PathCase{"ExclusiveOnNothing", Missing, Kind::Exclusive, Status::Failed, ENOENT},
        PathCase{"CreateInAMissingFolder",
                 [](const TempDir& dir) { return dir.File("missing/settings.ini"); }, Kind::Create,
                 Status::Failed, ENOENT},
        PathCase{"AFolder", [](const TempDir& dir) { return dir.Path().string(); }, Kind::Exclusive,
                 Status::Failed, EISDIR},
        PathCase{"APipe",
                 [](const TempDir& dir) {
                     std::string pipe = dir.File("pipe.ini");
                     EXPECT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
                     return pipe;
                 },
                 Kind::Shared, Status::NotAFile, 0},
        PathCase{"ADevice", [](const TempDir&) { return std::string("/dev/null"); },
                 Kind::Exclusive, Status::NotAFile, 0},
        PathCase{"AProcFile", [](const TempDir&) { return std::string("/proc/self/status"); },
                 Kind::Shared, Status::KernelFile, 0}),
    [](const auto& info) { return info.param.name; });

TEST_F(DocumentTest, CreateMakesAMissingFileAndUnlockRemovesItUnlessSavedTo) {
    HalvetLock lock;
    ASSERT_EQ(lock.Lock(path_, Kind::Create), Status::Held);
    EXPECT_TRUE(fs::is_regular_file(path_));
    EXPECT_FALSE(OthersCanLock(path_));
    lock.Unlock();
    EXPECT_FALSE(fs::exists(path_));

    ASSERT_EQ(lock.Lock(path_, Kind::Create), Status::Held);
    ASSERT_TRUE(doc_.SetValue("s", "k", "v"));
    ASSERT_TRUE(doc_.Save());
    lock.Unlock();
    EXPECT_EQ(Saved(), "[s]\r\nk=v\r\n");
}

// Two ways a save writes: a new file renamed over the old, and in place for a file with a second
// hard link. Either way the holder's Read and Save must not wait for its own lock (they would
// fail after the default wait), and the file the path names stays locked until Unlock.
class LockHolder : public DocumentTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LockHolder, ReadsAndSavesWithoutWaitingForItselfAndKeepsTheFileLocked) {
    const bool hardLinked = GetParam();
    WriteBytes(path_, kOld);
    if (hardLinked) {
        ASSERT_EQ(::link(path_.c_str(), dir_.File("twin.ini").c_str()), 0);
    }
    const ino_t before = StatOf(path_).st_ino;
    HalvetLock lock;
    ASSERT_EQ(lock.Lock(path_, Kind::Exclusive, milliseconds{0}), Status::Held);
    ASSERT_TRUE(doc_.Read());
    ASSERT_TRUE(doc_.SetValue("new", "k", "2"));
    ASSERT_TRUE(doc_.Save());
    EXPECT_EQ(Saved(), kNew);
    EXPECT_EQ(StatOf(path_).st_ino == before, hardLinked);
    EXPECT_FALSE(OthersCanLock(path_)) << "the lock stayed on the file replaced";

    ASSERT_TRUE(doc_.Read());
    ASSERT_TRUE(doc_.SetValue("new", "k", "3"));
    ASSERT_TRUE(doc_.Save());
    EXPECT_FALSE(OthersCanLock(path_));
    lock.Unlock();
    EXPECT_TRUE(OthersCanLock(path_));
}

INSTANTIATE_TEST_SUITE_P(Saves, LockHolder, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "InPlace" : "Renamed"; });

TEST_F(DocumentTest, SaveUnderOnlyASharedLockOfItsOwnFailsAndTouchesNothing) {
    WriteBytes(path_, kOld);
    HalvetLock lock;
    ASSERT_EQ(lock.Lock(path_, Kind::Shared), Status::Held);
    ASSERT_TRUE(doc_.Read());
    ASSERT_TRUE(doc_.SetValue("new", "k", "2"));
    errno = 0;
    EXPECT_FALSE(doc_.Save());
    EXPECT_EQ(errno, EDEADLK);
    EXPECT_EQ(Saved(), kOld);
    EXPECT_EQ(EntriesOf(dir_.Path()), std::vector<std::string>{"settings.ini"});
}

TEST_F(DocumentTest, SecondLockOfTheSameProcessIsGrantedBesideASharedOneOnly) {
    WriteBytes(path_, kOld);
    HalvetLock first;
    HalvetLock second;
    ASSERT_EQ(first.Lock(path_, Kind::Shared), Status::Held);
    EXPECT_EQ(second.Lock(path_, Kind::Shared), Status::Held);
    first.Unlock();
    EXPECT_FALSE(OthersCanLock(path_)) << "the second lock is a lock of its own";
    second.Unlock();

    ASSERT_EQ(first.Lock(path_, Kind::Exclusive), Status::Held);
    for (const Kind kind : {Kind::Shared, Kind::Exclusive, Kind::Create}) {
        errno = 0;
        EXPECT_EQ(second.Lock(path_, kind), Status::Failed);  // at once, not after the wait
        EXPECT_EQ(errno, EDEADLK);
    }
}

// A child process that holds a lock until it is told to go on, or killed.
class Holder {
public:
    // after runs in the child once told to go on, before it exits; its result is the exit status.
    Holder(const std::string& path, Kind kind, const std::function<int()>& after = {}) {
        std::array<int, 2> ready{};
        std::array<int, 2> go{};
        if (::pipe2(ready.data(), O_CLOEXEC) != 0 || ::pipe2(go.data(), O_CLOEXEC) != 0) {
            ADD_FAILURE() << "cannot make pipes";
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(go[1]);
            HalvetLock lock;
            const char granted = lock.Lock(path, kind, milliseconds{0}) == Status::Held ? 1 : 0;
            (void)::write(ready[1], &granted, 1);
            char ignored = 0;
            (void)::read(go[0], &ignored, 1);
            ::_exit(after ? after() : 0);
        }
        ::close(ready[1]);
        ::close(go[0]);
        go_ = go[1];
        char granted = 0;
        held_ = ::read(ready[0], &granted, 1) == 1 && granted == 1;
        ::close(ready[0]);
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    ~Holder() {
        GoOn();
        Wait();
    }

    [[nodiscard]] bool Held() const { return held_; }
    void GoOn() {
        if (go_ >= 0) {
            ::close(go_);
            go_ = -1;
        }
    }
    void Kill() const { ::kill(pid_, SIGKILL); }
    int Wait() {
        int status = 0;
        if (pid_ > 0) {
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        return status;
    }

private:
    pid_t pid_ = -1;
    int go_ = -1;
    bool held_ = false;
};

TEST_F(DocumentTest, OtherProcessesWaitForAnExclusiveLockAndGiveUpWhenItStays) {
    WriteBytes(path_, kOld);
    Holder holder(path_, Kind::Exclusive);
    ASSERT_TRUE(holder.Held());
    HalvetLock lock;
    for (const Kind kind : {Kind::Shared, Kind::Exclusive, Kind::Create}) {
        EXPECT_EQ(lock.Lock(path_, kind, milliseconds{0}), Status::Busy);
    }
    EXPECT_EQ(lock.Lock(path_, Kind::Shared, milliseconds{50}), Status::Busy);
    holder.GoOn();
    EXPECT_EQ(lock.Lock(path_, Kind::Exclusive, milliseconds{5000}), Status::Held);
}

TEST_F(DocumentTest, SharedLocksOfOtherProcessesLetReadersInAndKeepWritersOut) {
    WriteBytes(path_, kOld);
    Holder holder(path_, Kind::Shared);
    ASSERT_TRUE(holder.Held());
    HalvetLock lock;
    EXPECT_EQ(lock.Lock(path_, Kind::Shared, milliseconds{0}), Status::Held);
    ASSERT_TRUE(doc_.Read());
    lock.Unlock();
    EXPECT_EQ(lock.Lock(path_, Kind::Exclusive, milliseconds{0}), Status::Busy);
}

TEST_F(DocumentTest, KilledHolderReleasesTheLock) {
    WriteBytes(path_, kOld);
    Holder holder(path_, Kind::Exclusive);
    ASSERT_TRUE(holder.Held());
    HalvetLock lock;
    EXPECT_EQ(lock.Lock(path_, Kind::Exclusive, milliseconds{0}), Status::Busy);
    holder.Kill();
    const int status = holder.Wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(lock.Lock(path_, Kind::Exclusive, milliseconds{0}), Status::Held);
}

// Whether some process is seen waiting for the lock of the file at path within the usual limit;
// a holder acts on it, so that the waiter is known to be waiting when it does.
bool AWaiterIsSeen(const std::string& path) {
    return SeenWaitingFor(path, [] { return false; });
}

// The holder renames a new file over the path, once the waiter waits, and ends: the waiter must
// lock the new file, which the path names, not the old one that nothing names any more.
TEST_F(DocumentTest, WaiterLocksTheFileRenamedOverThePathMeanwhile) {
    WriteBytes(path_, kOld);
    const std::string replacement = dir_.File("replacement.ini");
    WriteBytes(replacement, kNew);
    Holder holder(path_, Kind::Exclusive, [&] {
        return AWaiterIsSeen(path_) ? ::rename(replacement.c_str(), path_.c_str()) : 2;
    });
    ASSERT_TRUE(holder.Held());
    holder.GoOn();
    HalvetLock lock;
    ASSERT_EQ(lock.Lock(path_, Kind::Exclusive, milliseconds{30000}), Status::Held);
    EXPECT_EQ(Saved(), kNew);
    EXPECT_FALSE(OthersCanLock(path_));
}

// A Read or Save of a process that holds no lock waits for the other process's: the reader must
// not see the holder's write in place half done, and the holder of a shared lock must not see the
// file change under it. Each holder goes on only once the other side is seen waiting for it.
TEST_F(DocumentTest, ReadAndSaveWithoutALockWaitForAnotherProcesssLock) {
    WriteBytes(path_, kOld);
    {
        Holder writer(path_, Kind::Exclusive, [&] {
            const int fd = ::open(path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            const std::size_t half = kNew.size() / 2;
            const bool written = ::write(fd, kNew.data(), half) == static_cast<ssize_t>(half) &&
                                 AWaiterIsSeen(path_) &&
                                 ::write(fd, kNew.data() + half, kNew.size() - half) ==
                                     static_cast<ssize_t>(kNew.size() - half);
            return ::close(fd) == 0 && written ? 0 : 1;
        });
        ASSERT_TRUE(writer.Held());
        writer.GoOn();
        ASSERT_TRUE(doc_.Read());
        EXPECT_EQ(doc_.GetValue("new", "k"), "2");
        EXPECT_EQ(writer.Wait(), 0);
    }
    WriteBytes(path_, kOld);
    Holder reader(path_, Kind::Shared,
                  [&] { return AWaiterIsSeen(path_) && ReadBytes(path_) == kOld ? 0 : 1; });
    ASSERT_TRUE(reader.Held());
    ASSERT_TRUE(doc_.Read());
    reader.GoOn();
    EXPECT_TRUE(doc_.Save());
    EXPECT_EQ(reader.Wait(), 0) << "the file changed under a shared lock";
}

// A child forked without exec shares the parent's open files and with them its locks, but those
// are the parent's: the child locks, reads and saves as any other process would, waiting for the
// parent, and leaves the file that the parent's lock made where it is.
TEST_F(DocumentTest, ForkedChildStartsWithNoLocksOfItsOwn) {
    WriteBytes(path_, kOld);
    HalvetLock parents;
    ASSERT_EQ(parents.Lock(path_, Kind::Shared, milliseconds{0}), Status::Held);
    EXPECT_EQ(RunInChild([&]() -> std::string {
                  HalvetLock lock;
                  errno = 0;
                  if (const Status got = lock.Lock(path_, Kind::Exclusive, milliseconds{0});
                      got != Status::Busy) {
                      return "an exclusive lock beside the parent's shared one gave status " +
                             std::to_string(static_cast<int>(got)) + ", errno " +
                             std::to_string(errno);
                  }
                  if (lock.Lock(path_, Kind::Shared, milliseconds{0}) != Status::Held) {
                      return "no shared lock beside the parent's";
                  }
                  return "";
              }),
              "");

    parents.Unlock();
    const std::string made = dir_.File("made.ini");
    ASSERT_EQ(parents.Lock(made, Kind::Create, milliseconds{0}), Status::Held);
    EXPECT_EQ(RunInChild([&]() -> std::string {
                  Halvet doc;
                  doc.Path(made);
                  if (!doc.SetValue("s", "k", "v")) {
                      return "SetValue failed";
                  }
                  HalvetLock lock;
                  if (lock.Lock(made, Kind::Exclusive, milliseconds{50}) != Status::Busy) {
                      return "the child took the lock that the parent holds";
                  }
                  parents.Unlock();  // the child's copy of the parent's lock
                  return fs::exists(made) ? ""
                                          : "the child removed the file the parent's lock made";
              }),
              "");
    EXPECT_TRUE(fs::exists(made));
    EXPECT_FALSE(OthersCanLock(made)) << "the parent's lock went with the child";
}

// A reader that waits behind a writer gets the lock when the writer lets go: the writer ends only
// once the reader is seen waiting in the kernel.
TEST_F(DocumentTest, WaitersTakeTheLockWhenItIsFreed) {
    WriteBytes(path_, kOld);
    Holder holder(path_, Kind::Exclusive, [&] { return AWaiterIsSeen(path_) ? 0 : 2; });
    ASSERT_TRUE(holder.Held());
    holder.GoOn();
    HalvetLock lock;
    EXPECT_EQ(lock.Lock(path_, Kind::Shared, milliseconds{30000}), Status::Held);
    const int status = holder.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the reader was never seen waiting";
}

// Waits of every length against another process's lock, up to those that the clock cannot count:
// none overflows its deadline. One that ends gives up no sooner than it said; one longer than the
// clock counts has no end, and is seen waiting in the kernel when the holder lets go.
struct WaitCase {
    std::string label;
    milliseconds wait;
    bool ends;
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.label; }

class LockWaitOf : public DocumentTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(LockWaitOf, EndsOnlyWhenItSaysAndNeverOverflows) {
    using std::chrono::steady_clock;
    WriteBytes(path_, kOld);
    Holder holder(path_, Kind::Exclusive);
    ASSERT_TRUE(holder.Held());
    const milliseconds wait = GetParam().wait;
    const steady_clock::time_point start = steady_clock::now();
    std::future<Status> waiter = std::async(std::launch::async, [&] {
        HalvetLock lock;
        return lock.Lock(path_, Kind::Exclusive, wait);
    });
    const auto over = [&] { return waiter.wait_for(milliseconds{0}) == std::future_status::ready; };
    if (GetParam().ends) {
        const bool ended = waiter.wait_for(std::chrono::seconds{20}) == std::future_status::ready;
        holder.GoOn();  // a waiter that does not end ends now
        ASSERT_TRUE(ended) << "the wait did not end";
        EXPECT_EQ(waiter.get(), Status::Busy);
        EXPECT_GE(steady_clock::now() - start, std::max(wait, milliseconds{0}));
        return;
    }
    const bool seen = SeenWaitingFor(path_, over);
    const bool gaveUp = over();
    holder.GoOn();
    EXPECT_TRUE(seen && !gaveUp) << "the waiter gave up at once";
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds{20}), std::future_status::ready);
    EXPECT_EQ(waiter.get(), Status::Held);
}

constexpr milliseconds kClockCounts =
    std::chrono::duration_cast<milliseconds>(std::chrono::nanoseconds::max());

INSTANTIATE_TEST_SUITE_P(
    Waits, LockWaitOf,
    ::testing::Values(
        WaitCase{"None", milliseconds{0}, true}, WaitCase{"OneMillisecond", milliseconds{1}, true},
        WaitCase{"Negative", milliseconds{-1}, true}, WaitCase{"Least", milliseconds::min(), true},
        WaitCase{"ADayShortOfTheClocksCount", kClockCounts - std::chrono::hours{24}, false},
        WaitCase{"AsLongAsTheClockCounts", kClockCounts, false},
        WaitCase{"BeyondTheClock", kClockCounts + milliseconds{1}, false},
        WaitCase{"LongestButOne", milliseconds::max() - milliseconds{1}, false},
        WaitCase{"Longest", milliseconds::max(), false}),
    LabelAsName());

// Waits that run out, one after another, each one ending its helper at another moment of its
// start: every one gives up cleanly, and none leaves a helper waiting in the kernel.
TEST_F(DocumentTest, AWaitThatRunsOutEndsCleanlyEveryTime) {
    WriteBytes(path_, kOld);
    Holder holder(path_, Kind::Exclusive);
    ASSERT_TRUE(holder.Held());
    HalvetLock lock;
    for (int round = 0; round < 300; ++round) {
        const Kind kind = round % 2 == 0 ? Kind::Exclusive : Kind::Shared;
        ASSERT_EQ(lock.Lock(path_, kind, milliseconds{round % 4}), Status::Busy) << round;
        ASSERT_EQ(lock.LastError().reason, Halvet::Reason::Locked) << round;
        ASSERT_FALSE(FlockWaiterOn(path_)) << "a helper still waits after round " << round;
    }
    holder.GoOn();
    EXPECT_EQ(holder.Wait(), 0);
    EXPECT_EQ(lock.Lock(path_, Kind::Exclusive, milliseconds{0}), Status::Held);
}

// The signal that ends a wait came before the helper's flock began, and interrupted nothing: it
// must come again, and the wait end when it said. A helper that starts only after the wait has
// run out (on a loaded machine) never calls flock at all; then the wait is made again.
TEST_F(DocumentTest, AWaitEndsWhenItsSignalComesBeforeTheHelperBlocks) {
    WriteBytes(path_, kOld);
    Holder holder(path_, Kind::Exclusive);
    ASSERT_TRUE(holder.Held());
    bool delayed = false;
    for (int attempt = 0; attempt < 20 && !delayed; ++attempt) {
        lateFlock = true;
        std::future<Status> waiter = std::async(std::launch::async, [&] {
            HalvetLock lock;
            return lock.Lock(path_, Kind::Exclusive, milliseconds{20});
        });
        const bool ended = waiter.wait_for(std::chrono::seconds{20}) == std::future_status::ready;
        if (!ended) {
            holder.GoOn();  // a helper that nothing interrupts ends now
        }
        ASSERT_TRUE(ended) << "the wait did not end";
        EXPECT_EQ(waiter.get(), Status::Busy);
        delayed = !lateFlock.exchange(false);
    }
    EXPECT_TRUE(delayed) << "no helper came to its flock before its wait ran out";
}

std::atomic<int> programsSignals{0};

void ProgramsHandler(int /*signal*/) { ++programsSignals; }

// The real-time signals whose handler is ProgramsHandler.
std::vector<int> ProgramsSignals() {
    std::vector<int> signals;
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        struct sigaction now {};
        if (::sigaction(signal, nullptr, &now) == 0 && now.sa_handler == ProgramsHandler) {
            signals.push_back(signal);
        }
    }
    return signals;
}

void TakeSignal(int signal) {
    struct sigaction action {};
    action.sa_handler = ProgramsHandler;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
}

enum class Taken { kAllButOne, kAll, kDuringTheWait };

// Run in a process of its own, whose first wait chooses its signal afresh.
std::string WaitBesideTheProgramsSignals(const std::string& path, Taken taken) {
    for (int signal = taken == Taken::kAllButOne ? SIGRTMIN + 1 : SIGRTMIN;
         taken != Taken::kDuringTheWait && signal <= SIGRTMAX; ++signal) {
        TakeSignal(signal);
    }
    const std::vector<int> before = ProgramsSignals();
    Holder holder(path, Kind::Exclusive);
    if (!holder.Held()) {
        return "no holder";
    }
    HalvetLock lock;
    std::future<Status> waiter = std::async(std::launch::async, [&] {
        HalvetLock waiting;
        return waiting.Lock(path, Kind::Exclusive, milliseconds{300});
    });
    if (taken == Taken::kDuringTheWait) {
        if (!SeenWaitingFor(path, [] { return false; })) {
            return "no helper seen waiting";
        }
        for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
            struct sigaction now {};
            if (::sigaction(signal, nullptr, &now) == 0 && now.sa_handler != SIG_DFL) {
                TakeSignal(signal);  // the library's own
            }
        }
        if (ProgramsSignals().size() != 1) {
            return "the library took no signal";
        }
    }
    if (waiter.get() != Status::Busy) {
        return "the wait did not give up";
    }
    if (lock.Lock(path, Kind::Shared, milliseconds{20}) != Status::Busy) {
        return "a second wait did not give up";
    }
    if (programsSignals != 0) {
        return "the program's handler ran " + std::to_string(programsSignals) + " times";
    }
    if (taken != Taken::kDuringTheWait && ProgramsSignals() != before) {
        return "the program's handlers were replaced";
    }
    if (taken == Taken::kAllButOne) {
        struct sigaction free {};
        if (::sigaction(SIGRTMIN, nullptr, &free) != 0 || free.sa_handler == SIG_DFL) {
            return "the library did not take the free signal";
        }
    }
    holder.GoOn();
    // A helper left waiting when its signal was taken gets the lock and lets it go.
    if (holder.Wait() != 0 ||
        lock.Lock(path, Kind::Exclusive, milliseconds{10000}) != Status::Held) {
        return "the lock was not free after the holder";
    }
    return "";
}

// The program's own handlers of real-time signals are neither replaced nor run by a wait: with
// every one taken the wait polls, and a signal that the program takes while a wait uses it is
// used no more.
TEST_F(DocumentTest, AWaitLeavesTheProgramsSignalHandlersAlone) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    WriteBytes(path_, kOld);
    for (const Taken taken : {Taken::kAllButOne, Taken::kAll, Taken::kDuringTheWait}) {
        EXPECT_EXIT(
            {
                const std::string verdict = WaitBesideTheProgramsSignals(path_, taken);
                (void)std::fputs(verdict.c_str(), stderr);
                std::_Exit(verdict.empty() ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "^$")
            << static_cast<int>(taken);
    }
}

// Named temporaries that killed saves of this file left behind go with the next save, which holds
// the file's exclusive lock; anything else stays.
TEST_F(DocumentTest, SaveRemovesTheStaleTemporariesOfItsFile) {
    Load(kOld);
    const std::vector<std::string> stale{".settings.ini.halvet-0123456789abcdef",
                                         ".settings.ini.halvet-fedcba9876543210"};
    const std::vector<std::string> kept{
        ".settings.ini.halvet-0123456789abcde", ".settings.ini.halvet-0123456789abcdeg",
        ".other.ini.halvet-0123456789abcdef", "settings.ini.halvet-0123456789abcdef"};
    for (const std::string& name : stale) {
        WriteBytes(dir_.File(name), "half a save");
    }
    for (const std::string& name : kept) {
        WriteBytes(dir_.File(name), "not ours");
    }
    ASSERT_TRUE(doc_.SetValue("new", "k", "2"));
    ASSERT_TRUE(doc_.Save());
    std::vector<std::string> expected = kept;
    expected.emplace_back("settings.ini");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(EntriesOf(dir_.Path()), expected);
    EXPECT_EQ(Saved(), kNew);
}

// A folder too large to list at every save: the temporary that a killed save left under the first
// name that saves try goes all the same, found by that name, while one under a later, random name
// stays, since the folder is not listed. Something else under the first name stays too, and the
// save takes another.
TEST_F(DocumentTest, SaveInALargeFolderFindsTheStaleTemporaryByItsName) {
    constexpr int kOthers = 2000;
    for (int i = 0; i < kOthers; ++i) {
        WriteBytes(dir_.File("other" + std::to_string(i)), "");
    }
    struct stat folder {};
    ASSERT_EQ(::stat(dir_.Path().c_str(), &folder), 0);
    ASSERT_GT(folder.st_size, 16 << 10) << "a folder small enough to be listed";
    Load(kOld);
    const std::string first = ".settings.ini.halvet-0000000000000000";
    const std::string later = ".settings.ini.halvet-0123456789abcdef";
    WriteBytes(dir_.File(first), "half a save");
    WriteBytes(dir_.File(later), "half a save");
    const auto temporaries = [&] {
        std::vector<std::string> found;
        for (const std::string& name : EntriesOf(dir_.Path())) {
            if (name.starts_with(".settings.ini.")) {
                found.push_back(name);
            }
        }
        return found;
    };
    ASSERT_TRUE(doc_.SetValue("new", "k", "2"));
    ASSERT_TRUE(doc_.Save());
    EXPECT_EQ(Saved(), kNew);
    EXPECT_EQ(temporaries(), std::vector<std::string>{later});

    std::filesystem::remove(dir_.File(later));
    ASSERT_TRUE(std::filesystem::create_directory(dir_.File(first)));
    ASSERT_TRUE(doc_.SetValue("new", "k", "3"));
    ASSERT_TRUE(doc_.Save());
    EXPECT_EQ(ReadBytes(path_), "; kept\r\n[old]\r\nk=1\r\n\r\n[new]\r\nk=3\r\n");
    EXPECT_EQ(temporaries(), std::vector<std::string>{first});
    EXPECT_TRUE(std::filesystem::is_directory(dir_.File(first)));
}

}  // namespace
}  // namespace halvet::test
