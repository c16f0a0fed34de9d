#pragma once

// The file input/output layer: whole-file reads and buffered writes on the operating system's
// calls, so that loading is one read into one buffer and saving is a few large writes, the
// replacement of a file that a failed or interrupted save never leaves damaged, paths followed
// without trusting links that other users planted, and the locks that keep processes apart.

#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "file_descriptor.hpp"
#include "halvet/detail/line_store.hpp"

namespace halvet::detail {

// Where a path leads: the folder that holds the file it names, reached through every link on the
// way, and the file's name in that folder. The file itself need not exist.
struct FileLocation {
    FileDescriptor folder;  // opened only to name things in it (O_PATH)
    std::string name;       // never a symbolic link when it was found; "." or ".." for a folder
    struct stat info {};    // of the file when it was found; st_mode 0 when it does not exist
};

enum class PathOutcome { kFound, kUnsafeLink, kFailed };

// Follows path one name at a time. A symbolic link is followed only where the kernel's
// protected-links rule allows it, whatever the system's setting: not when it stands in a sticky,
// world-writable folder and belongs neither to the effective user nor to the folder's owner
// (kUnsafeLink, errno EACCES). kFailed, with errno set, when a folder on the way cannot be opened.
PathOutcome LocateFile(const std::string& path, FileLocation& where);

// Whether the open file lives on one of the kernel's own file systems (proc, sysfs and the like),
// whose files hold no settings and act on every write.
bool OnKernelFileSystem(int fd);

enum class LockKind { kShared, kExclusive };

// Other processes' locks are waited for this long by a Read or Save that runs under no lock of its
// caller's.
inline constexpr std::chrono::milliseconds kDefaultLockWait{10000};

// A regular file opened at a path and locked, or one of another kind only looked at.
struct LockedFile {
    FileLocation where;
    FileDescriptor file;      // open on a regular file; closing it releases a lock taken here
    struct stat info {};      // of the file; st_mode 0 when it does not exist
    bool lockedHere = false;  // false when this process already held a lock on it, or not regular
    bool heldExclusive = false;  // this process held an exclusive lock on it before
};

enum class LockOutcome { kLocked, kMissing, kBusy, kUnsafeLink, kFailed };

// What a lock that this process already holds on the file does for a new one.
enum class HeldLocks {
    kCover,  // Read and Save run under it: a shared lock covers kShared, an exclusive one both
    kShare,  // a lock of its own: granted beside a shared one
};

// Opens the file at path with the first of openFlags that the file allows (O_NOFOLLOW and
// O_CLOEXEC added) and locks it, waiting for other processes' locks until the time runs out; once
// the lock is granted, checks that the path still names the same file, and otherwise locks the
// one it names now. A lock that this process already holds on the file is dealt with as held
// says; where it would make the process wait for itself, which would never end, the outcome is
// kFailed with errno EDEADLK. Files that are no regular files are looked at, neither opened nor
// locked. kMissing leaves where set when the folder exists.
LockOutcome OpenLocked(const std::string& path, std::span<const int> openFlags, LockKind kind,
                       HeldLocks held, std::chrono::milliseconds wait, LockedFile& locked);

// After a save renamed a new file over a file that this process held locked: the lock moves to
// the new file, so that it stays held on what the path names. lockedNew is open on the new file
// and already locked.
void MoveHeldLock(const struct stat& old, FileDescriptor& lockedNew);

// Takes an exclusive lock on an open file that no other process can know yet. Returns false when
// it is refused.
bool LockNewFile(int fd);

enum class KeptAttributes { kKept, kCannot, kFailed };

// Gives the new file at fd what the old file (described by old, open at oldFile) has: its owner
// and group where the process may set them, its extended attributes (and no others), its
// permission bits. kCannot when an attribute cannot be copied (not permitted, not supported);
// kFailed when the bits cannot be set.
KeptAttributes KeepAttributes(int fd, const struct stat& old, int oldFile);

// Reads the file at path into bytes, under a shared lock unless this process holds one: a regular
// file as far as its size (and what it grew by while being read), anything else to its end.
// Returns false, with bytes unspecified and errno set, when the file cannot be opened or a read
// fails (a folder, no right to read, an unsafe link, locked by another process for the whole
// wait, an I/O error), or when a file without a size holds a line longer than
// LineStore::kMaxLineSize. Throws std::bad_alloc when the bytes do not fit in memory.
bool ReadWholeFile(const std::string& path, FileBytes& bytes);

// Writes to an open descriptor through one buffer. Failures are remembered: after the first one
// nothing more is written, and Finish reports it.
class BufferedFileWriter {
public:
    BufferedFileWriter() = default;
    BufferedFileWriter(const BufferedFileWriter&) = delete;
    BufferedFileWriter& operator=(const BufferedFileWriter&) = delete;
    ~BufferedFileWriter() = default;

    // Starts writing a file of about size bytes at the descriptor's current offset; the
    // descriptor stays the caller's.
    void Begin(int fd, std::uint64_t size);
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

    int fd_ = -1;
    bool failed_ = false;
    std::uint64_t written_ = 0;
    std::string buffer_;  // sized once; used_ bytes of it wait to be written
    std::size_t used_ = 0;
};

// Produces the whole content of the file. It may be called more than once, each time on a fresh
// start, and must produce the same bytes each time.
using ContentWriter = std::function<void(BufferedFileWriter&)>;

// Replaces the file at path with the size bytes that writeContent produces. The bytes go to a new
// file in the target's folder, reach the disk, and the new file is then renamed over the target,
// so the target holds either its old content or the new one, whatever happens meanwhile. A
// symbolic link at path stays and the file it points to is replaced (links that LocateFile does
// not follow make it fail); an existing file keeps its permission bits, its extended attributes
// and ACL, and its owner and group where the process may set them. Where the folder refuses a new
// file but the file is writable, or the file has further hard links, or it is no regular file, or
// it cannot be renamed over (a sticky folder, a mount), or the new file cannot take the old one's
// attributes, the file is written in place instead. A regular file is written under an exclusive
// lock, the caller's or one taken here, and under it the temporaries that killed saves of the
// same file left are removed.
// Returns false, with the target untouched and no new file left behind, when anything fails
// before the rename; false also when writing in place fails, or when the folder cannot be synced
// after the rename (the target then holds the new content, maybe not yet on disk).
bool ReplaceFile(const std::string& path, std::uint64_t size, const ContentWriter& writeContent);

}  // namespace halvet::detail
