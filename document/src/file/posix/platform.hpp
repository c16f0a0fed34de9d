#pragma once

// What the POSIX parts of the file layer share: paths followed one folder at a time, the locks'
// open files, and what a replacement copies from the old file.

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "file/io.hpp"
#include "file/posix/descriptor.hpp"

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

// openat with the flags, refused with ELOOP where any name of path is a symbolic link, so that
// following none needs no walk; -1 with errno ENOSYS (or EPERM under a filter) where the kernel
// cannot open so, and the caller walks.
int OpenWithNoLink(int at, const char* path, int flags);

// Whether the open file lives on one of the kernel's own file systems (proc, sysfs and the like),
// whose files hold no settings and act on every write.
bool OnKernelFileSystem(int fd);

inline FileIdentity IdentityOf(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// A regular file opened at a path and locked, or one of another kind only looked at (then not
// lockedHere).
struct LockedFile : LockMarks {
    FileLocation where;
    FileDescriptor file;  // open on a regular file; closing it releases a lock taken here
    struct stat info {};  // of the file; st_mode 0 when it does not exist
};

// Opens the file at path with the first of the open flags in access that the file allows
// (O_NOFOLLOW and O_CLOEXEC added) and locks it, waiting for other processes' locks until the time
// runs out; once the lock is granted, checks that the path still names the same file, and otherwise
// locks the one it names now. A lock that this process already holds on the file is dealt with as
// held says; where it would make the process wait for itself, which would never end, the outcome is
// kFailed with errno EDEADLK. Files that are no regular files are looked at, neither opened nor
// locked. kMissing leaves where set when the folder exists.
LockOutcome OpenLocked(const std::string& path, std::span<const int> access, LockKind kind,
                       HeldLocks held, std::chrono::milliseconds wait, LockedFile& locked);

// OpenLocked for an exclusive lock on a file that may be missing: a missing one is made, empty,
// and locked before any other process can use it (created then true). A file that another process
// made meanwhile, or replaced before the new one was locked, is locked as it stands. kMissing, with
// the system's error of the making, when it cannot be made.
LockOutcome OpenOrCreateLocked(const std::string& path, std::span<const int> access, HeldLocks held,
                               std::chrono::milliseconds wait, LockedFile& locked, bool& created);

// Whether a save may write the locked file at all, as Save and its dry run both ask: a regular
// file, on no kernel file system, that this process may write (one it has just made, it may).
// False with errno set, and failure where errno alone does not tell why.
bool SaveTargetAcceptable(const LockedFile& old, bool created, Halvet::Error& failure);

// How a save writes a file that stands, as Save and its dry run both decide it.
enum class SaveWay {
    kReplace,     // a new file renamed over it
    kInPlace,     // written into
    kUnsafeLink,  // refused: a hard link that anyone may have made (errno EACCES)
    kRefused,     // refused: another user's file in a shared sticky folder (errno EACCES)
};

// The way for the file (file its state) in the folder (folder its state): replaced unless that
// would cut further hard links off, or replaceRefused says that a replacement cannot be made or
// given the file's owner; then written in place, where a shared sticky folder allows it.
SaveWay DecideSaveWay(const struct stat& folder, const struct stat& file, bool replaceRefused);

// Removes the file open at file, under its exclusive lock, if it is still empty and place still
// names it: a file that a lock made and nothing was saved to.
void RemoveIfUnused(int file, const FileLocation& place);

// Locks the open file without waiting.
TryLock TryLockFile(NativeFile file, LockKind kind);

// Locks the open file, waiting for other processes' locks until deadline: kBusy (errno
// EWOULDBLOCK) when they held it that long.
TryLock WaitToLockFile(NativeFile file, LockKind kind, LockClock::time_point deadline);

// A held lock: flock on the open file, which goes with the descriptor's closing.
struct DescriptorLock final : HeldFileLock {
    void TakeFileOf(HeldFileLock& newer) noexcept override {
        file.Swap(static_cast<DescriptorLock&>(newer).file);
    }
    void RemoveIfUnused() const override;

    FileDescriptor file;
    FileLocation place;  // where the file was locked
};

enum class KeptAttributes { kKept, kCannot, kFailed };

// Gives the new file at fd what the old file (described by old, open at oldFile) has: its owner
// and group, its extended attributes (and no others), its permission bits. kCannot when one of
// them cannot be given for want of a right or of the file system's support; kFailed when another
// error stops it.
KeptAttributes KeepAttributes(int fd, const struct stat& old, int oldFile);

}  // namespace halvet::detail
