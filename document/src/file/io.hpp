#pragma once

// The file input/output layer, the one header the rest of the library includes: whole-file reads
// and buffered writes on the operating system's calls, so that loading is one read into one buffer
// and saving is a few large writes, the replacement of a file that a failed or interrupted save
// never leaves damaged, and the locks that keep processes apart. What every platform shares is
// beside this header (the writer, the read loop, the list of locks this process holds); each
// platform's folder, posix/ or win32/, gives the rest whole, its way of waiting for a lock
// included, and CMake builds the one for the target.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "halvet/detail/line_store.hpp"
#include "halvet/halvet.hpp"

namespace halvet::detail {

// An open file as the operating system names it.
#ifdef _WIN32
using NativeFile = void*;  // a HANDLE
#else
using NativeFile = int;  // a descriptor
#endif

enum class LockKind { kShared, kExclusive };

// Other processes' locks are waited for this long by a Read or Save that runs under no lock of its
// caller's.
inline constexpr std::chrono::milliseconds kDefaultLockWait{10000};

// When a wait for a lock that starts now ends: now for a wait of 0 or less, and the clock's last
// moment, which never comes, for a wait longer than the clock can count (milliseconds::max()).
inline std::chrono::steady_clock::time_point DeadlineAfter(std::chrono::milliseconds wait) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point now = Clock::now();
    if (wait <= std::chrono::milliseconds::zero()) {
        return now;
    }
    // Compared in milliseconds: the clock's finer unit cannot hold the longest waits.
    const auto room =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now);
    return wait < room ? now + wait : Clock::time_point::max();
}

// What a lock that this process already holds on the file does for a new one.
enum class HeldLocks {
    kCover,  // Read and Save run under it: a shared lock covers kShared, an exclusive one both
    kShare,  // a lock of its own: granted beside a shared one
};

enum class LockOutcome { kLocked, kMissing, kBusy, kUnsafeLink, kFailed };

using LockClock = std::chrono::steady_clock;

enum class TryLock { kGranted, kBusy, kFailed };

// A file's device (on Windows its volume) and its number there, as the system gives them.
using FileIdentity = FileStamp;

// Writes to an open file through one buffer. Failures are remembered: after the first one
// nothing more is written, and Finish reports it.
class BufferedFileWriter {
public:
    BufferedFileWriter() = default;
    BufferedFileWriter(const BufferedFileWriter&) = delete;
    BufferedFileWriter& operator=(const BufferedFileWriter&) = delete;
    ~BufferedFileWriter() = default;

    // Starts writing a file of about size bytes at the file's current offset; the file stays the
    // caller's.
    void Begin(NativeFile file, std::uint64_t size);
    void Write(std::string_view bytes);
    // Writes text followed by its line end (none for LineEnd::None).
    void WriteLine(std::string_view text, LineEnd end);
    // Flushes. Returns true only when every write succeeded.
    bool Finish();
    [[nodiscard]] std::uint64_t Written() const { return written_; }

private:
    void Allocate(std::size_t size);
    void Flush();
    void WriteAll(std::string_view bytes);

    static constexpr std::size_t kBufferSize = std::size_t{1} << 20U;

    NativeFile file_{};
    bool failed_ = false;
    std::uint64_t written_ = 0;
    std::string buffer_;  // sized once; used_ bytes of it wait to be written
    std::size_t used_ = 0;
};

// Produces the whole content of the file. It may be called more than once, each time on a fresh
// start, and must produce the same bytes each time.
using ContentWriter = std::function<void(BufferedFileWriter&)>;

// One lock of this process, on the list of held locks while it is held. Each platform derives the
// one it takes, with the open file whose closing releases the lock and what it needs to find the
// file at its path again.
struct HeldFileLock {
    HeldFileLock() = default;
    HeldFileLock(const HeldFileLock&) = delete;
    HeldFileLock& operator=(const HeldFileLock&) = delete;
    virtual ~HeldFileLock() = default;

    // Takes newer's open file (one of the same platform's, on the file that replaced this lock's)
    // and gives it this lock's, which newer's closing then releases.
    virtual void TakeFileOf(HeldFileLock& newer) noexcept = 0;
    // Removes the file if it is still empty and still at the path it was locked at.
    virtual void RemoveIfUnused() const = 0;

    FileIdentity id;
    LockKind kind = LockKind::kShared;
    bool created = false;          // the lock made the file, which goes again if nothing was saved
    std::uint64_t generation = 0;  // of the list it was put on
    HeldFileLock* previous = nullptr;
    HeldFileLock* next = nullptr;
};

// The steps of making, locking, reading, replacing and letting go of a file, between which other
// processes go on. The library does nothing at them; a test build links an AtFileStep of its own,
// which stops the process at the steps it is told to, so that others act exactly in between.
enum class FileStep {
    kLookedMissing,      // the path named nothing: the file is to be made
    kCreated,            // made, not yet locked
    kNewLocked,          // made and locked, not yet checked to be still at the path
    kOpened,             // an existing file opened to be locked, not yet locked
    kGranted,            // its lock granted, not yet checked to be still at the path
    kHeld,               // a HalvetLock holds the file
    kSaveStarts,         // a save begins: the file read, nothing of the save locked or written
    kReplacementNamed,   // the new file written and named beside the old one, not yet locked
    kReplacementLocked,  // the new file locked where a caller's lock is to move to it
    kReplaced,           // the new file renamed over the old one, the lock not yet moved
    kLockMoved,          // the caller's lock moved to the new file, the old one still open
    kUnlocking,          // a HalvetLock is let go
    kUnusedFound,        // a file the lock made is still empty and at the path, not yet removed
    kRemoved,            // removed, its lock not yet let go
};

void AtFileStep(FileStep step);

// ---- What each platform gives

// Reads the regular file at path into bytes, under a shared lock unless this process holds one, as
// far as its size (and what it grew by while being read; a file that reports no size, as in /proc,
// to its end), and gives which file it was in read. No open waits: a pipe, a device or a socket,
// also one swapped in meanwhile, is refused (errno ENXIO; ERROR_NOT_SUPPORTED on Windows).
// Returns false, with bytes unspecified and errno (GetLastError on Windows) set, when the file
// cannot be opened or a read fails (a folder, no right to read, an unsafe link, locked by another
// process for the whole wait, an I/O error), when a file without a size holds a line longer than
// LineStore::kMaxLineSize, or when the file is larger than MostFileBytes allows (known by its size
// before a buffer for it is allocated). Throws std::bad_alloc when the bytes do not fit in memory.
// failure says why, with the system's error number: UnsafeLink, TooLarge for that long line or
// that size, and otherwise what the system's error tells. A file that this process holds locked is
// read through the lock's own descriptor or handle where the platform can, rather than opened
// again. A large file is read on at most threads threads (0: one a processor).
bool ReadWholeFile(const std::string& path, FileBytes& bytes, FileStamp& read,
                   Halvet::Error& failure, std::size_t threads = 0);

// Replaces the file at path with the size bytes that writeContent produces. file names the file
// that was read at path (unknown: any) and becomes the one that stands there after a replacement.
// The bytes go to a new file in the target's folder, reach the disk, and the new file then takes
// the target's place (a rename, or ReplaceFileW on Windows), so the target holds either its old
// content or the new one, whatever happens meanwhile. A symbolic link at path stays and the file it
// points to is replaced (on POSIX, links that LocateFile does not follow make it fail); an existing
// file keeps its permission bits, its extended attributes and ACL, its owner and group (on Windows
// its attributes and security). Where the folder refuses a new file but the file is writable, or
// the file has further hard links, or it cannot be renamed over (a sticky folder, a mount), or the
// new file cannot take the old one's owner, group, mode or attributes for want of a right or of
// support, the file is written in place instead: only when the path still names the file that was
// read and locked (otherwise errno ESTALE), and in a sticky folder that anyone may write only into
// a file of the effective user's or the folder owner's (otherwise EACCES), never into one with
// further links (replaced there, or else EACCES, UnsafeLink). A failed write in place puts the old
// bytes back; on POSIX a rollback journal beside the file lets the next access put them back after
// a kill. Everything is written under the file's exclusive lock, the caller's or
// one taken here, and under it the temporaries that killed saves of the same file left are
// removed. A pipe, a device or a socket is refused (ENXIO), and so is a file-size limit below size
// (EFBIG), before anything is written.
// Returns false, with the target untouched and no new file left behind, when anything fails
// before the rename; false also when writing in place fails, or when the folder cannot be synced
// after the rename (the target then holds the new content, maybe not yet on disk). failure then
// says why: UnsafeLink, KernelFile, or what the system's error tells.
bool ReplaceFileContent(const std::string& path, std::uint64_t size,
                        const ContentWriter& writeContent, FileStamp& file, Halvet::Error& failure);

// What ReplaceFileContent would meet before it writes its first byte (see Halvet::CheckSave), found
// without writing anything: false, with failure set as ReplaceFileContent would set it, where it
// would fail there.
bool CheckReplaceFileContent(const std::string& path, std::uint64_t size, Halvet::Error& failure);

// Writes some of size bytes (at least one) to the file. Returns how many, or 0 when writing failed.
std::size_t WriteSome(NativeFile file, const char* data, std::size_t size);

// Locks the file at path for a HalvetLock, waiting up to wait for other processes' locks, as Lock
// tells; with create, a missing file is made and locked (held->created). held is set when the
// outcome is Held, for the caller to put on the list. A missing file that create could not make
// sets failure to Missing with the system's error of the making; the caller gives the rest.
HalvetLock::Status LockToHold(std::string_view path, LockKind kind, bool create,
                              std::chrono::milliseconds wait, std::unique_ptr<HeldFileLock>& held,
                              Halvet::Error& failure);

// Takes an exclusive lock on an open file that no other process can know yet. Returns false when
// it is refused.
bool LockNewFile(NativeFile file);

// The open file's identity. Returns false, with the system's error set, when it cannot be known.
bool IdentityOf(NativeFile file, FileIdentity& id);

// Has the three called around every fork of the process, where the system forks; on Windows
// nothing.
void WhenForked(void (*prepare)(), void (*parent)(), void (*child)());

// The system's error for a lock that others held for the whole wait, a lock that would wait for
// itself, a missing file, and memory that ran out.
void SetBusyError();
void SetDeadlockError();
void SetMissingError();
void SetNoMemoryError();

// The failure that the system's error of the call that just failed tells (errno; GetLastError on
// Windows): its reason and its number.
Halvet::Error LastSystemFailure();

// The system's error number for memory that ran out.
int NoMemoryErrorNumber();

// ---- What the shared part gives the platforms

// A file's bytes read at any offset, on several threads at once, without moving the offset that
// FileSource::ReadSome reads from: how many, 0 at the end, -1 when reading failed, with the
// system's error set on the calling thread.
class OffsetReader {
public:
    OffsetReader() = default;
    OffsetReader(const OffsetReader&) = delete;
    OffsetReader& operator=(const OffsetReader&) = delete;
    virtual ~OffsetReader() = default;

    virtual std::ptrdiff_t ReadAt(char* data, std::size_t size, std::uint64_t offset) const = 0;
};

// What ReadOpenFile reads through: the open file's size as the system gives it now, and some of
// its bytes (how many, 0 at the end, -1 when reading failed, with the system's error set).
class FileSource {
public:
    FileSource() = default;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    virtual ~FileSource() = default;

    virtual bool CurrentSize(std::uint64_t& size) = 0;
    virtual std::ptrdiff_t ReadSome(char* data, std::size_t size) = 0;
    // The same bytes read at offsets, where the source can, so that a large file is read in parts
    // side by side; nullptr where it cannot.
    virtual const OffsetReader* AtOffsets() const { return nullptr; }
};

// Reads an open file into bytes by the rules of ReadWholeFile; sized for a regular file of that
// size at opening, which is read no further than it has grown once more meanwhile. false with the
// system's error set when a read fails, or with failure TooLarge for a line or a file too long; a
// failed read of a part that ran on another thread sets failure to what its error told. Reads in
// parts on at most threads threads (0: one a processor), each at least PartSizesInUse's
// readMinimum: below two of them, in one.
bool ReadOpenFile(FileSource& source, bool sized, std::uint64_t size, FileBytes& bytes,
                  Halvet::Error& failure, std::size_t threads = 0);

// The end of every platform's read of a locked file: source read by ReadOpenFile's rules, and read
// set to id, the file's, where that succeeded.
bool ReadLockedFile(FileSource& source, bool sized, std::uint64_t size, const FileIdentity& id,
                    FileBytes& bytes, FileStamp& read, Halvet::Error& failure, std::size_t threads);

// ReadWholeFile's platform part: failure set only where the system's error does not tell why.
bool ReadFileAt(const std::string& path, FileBytes& bytes, FileStamp& read, Halvet::Error& failure,
                std::size_t threads);

// The failure of error by the platform's table of the errors that tell a reason; Other for the
// rest.
template <std::size_t N>
Halvet::Error FailureOf(int error, const std::array<std::pair<int, Halvet::Reason>, N>& reasons) {
    for (const auto& [code, reason] : reasons) {
        if (code == error) {
            return {reason, error};
        }
    }
    return {Halvet::Reason::Other, error};
}

// What a failed ReadWholeFile or ReplaceFileContent gives: failure as the platform set it, or else
// what the system's error tells. Returns false.
bool Failed(Halvet::Error& failure);

// Calls use with the strongest lock that this process holds on the file id, while no thread can
// let that lock go; false, without calling it, when the process holds none.
bool WithHeldLock(const FileIdentity& id, const std::function<void(const HeldFileLock&)>& use);

// Whether a lock that this process already holds on the file settles a new one of kind, as held
// says; outcome then tells how: kLocked where the held lock serves, kFailed with the system's
// error for a deadlock where the new one would wait for it for ever. Not settled when none is
// held, or a shared one beside a shared one: the file is to be locked. heldExclusive tells whether
// the lock held, if any, is exclusive.
bool SettledByOwnLock(const FileIdentity& id, LockKind kind, HeldLocks held, bool& heldExclusive,
                      LockOutcome& outcome);

// After a save replaced a file that this process held an exclusive lock on: the lock moves to the
// new file, so that it stays held on what the path names. lockedNew is open on the new file,
// already locked, its id set; it gets the old file to close.
void MoveHeldLock(const FileIdentity& old, HeldFileLock& lockedNew);

// A HalvetLock's status for an outcome other than kLocked (kMissing with the error set).
HalvetLock::Status StatusOfFailedLock(LockOutcome outcome);

// Whether a Read or Save may go on after locking its file: true for kLocked; otherwise false, with
// failure set where the system's error does not tell why (a link that is not followed). A caller
// that acts on kMissing does so first.
bool LockedToGoOn(LockOutcome outcome, Halvet::Error& failure);

// What each platform's locked file holds that the turns of locking it look at.
struct LockMarks {
    FileIdentity id;             // of a file to lock
    bool lockedHere = false;     // false when this process already held a lock on it
    bool heldExclusive = false;  // this process held an exclusive lock on it before
};

// What one opening of a file to lock gave.
enum class LockOpen {
    kOpened,      // a file to lock, its id set
    kOther,       // a device, a pipe or the like: not locked
    kChanged,     // the path changed while it was opened: another turn
    kMissing,     // the path names nothing
    kUnsafeLink,  // a link on the way that is not followed
    kFailed,
};

// A platform's steps of locking the file at one path, which LockInTurns takes in turn.
class LockSteps {
public:
    LockSteps() = default;
    LockSteps(const LockSteps&) = delete;
    LockSteps& operator=(const LockSteps&) = delete;
    virtual ~LockSteps() = default;

    // Opens the file the path names now, closing what was open before.
    virtual LockOpen Open() = 0;
    // Locks the file opened, waiting for other processes' locks until deadline.
    virtual TryLock WaitToLock(LockKind kind, LockClock::time_point deadline) = 0;
    // Whether the path, looked at afresh, still names the file locked.
    virtual bool StillNames() = 0;
};

// Opens, locks and checks the file at steps' path until the path still names the file locked
// (kLocked), a lock this process holds settles it as held says, or others held it until deadline
// (kBusy with the system's error set). Each turn that finds the path changed under the lock starts
// afresh, since other saves replace the file while this one waits; turnsBeyondTheWait more turns
// are taken even when the wait is over (at least one, so that no time to wait still looks at a
// file replaced between looking and locking again), and a path that keeps changing then ends the
// wait like a lock.
LockOutcome LockInTurns(LockSteps& steps, LockMarks& locked, LockKind kind, HeldLocks held,
                        LockClock::time_point deadline, int turnsBeyondTheWait);

}  // namespace halvet::detail
