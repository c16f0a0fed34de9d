#pragma once

// The POSIX side of the file layer: paths followed one folder at a time, the locks' open files,
// and what a replacement copies from the old file.

#include <sys/stat.h>

#include <chrono>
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

// Whether the open file lives on one of the kernel's own file systems (proc, sysfs and the like),
// whose files hold no settings and act on every write.
bool OnKernelFileSystem(int fd);

// A file's device and its number there.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

inline FileIdentity IdentityOf(const struct stat& info) { return {info.st_dev, info.st_ino}; }
inline FileStamp StampOf(const FileIdentity& id) {
    return {static_cast<std::uint64_t>(id.device), static_cast<std::uint64_t>(id.inode)};
}
bool IdentityOf(int file, FileIdentity& id);

// A regular file opened at a path and locked, or one of another kind only looked at.
struct LockedFile {
    FileLocation where;
    FileDescriptor file;      // open on a regular file; closing it releases a lock taken here
    struct stat info {};      // of the file; st_mode 0 when it does not exist
    FileIdentity id;          // of a regular file
    bool lockedHere = false;  // false when this process already held a lock on it, or not regular
    bool heldExclusive = false;  // this process held an exclusive lock on it before
};

using LockPath = std::string;
using LockAccess = std::span<const int>;  // the open flags to try in turn
using LockHandle = FileDescriptor;
using LockPlace = FileLocation;  // where a held lock's file was locked

inline constexpr std::chrono::milliseconds kLockMissingGrace{0};
// Even with no time to wait, a file replaced between looking and locking is looked at again.
inline constexpr bool kLockTurnsCounted = true;
inline constexpr int kLockTurnsBeyondTheWait = 4;
inline constexpr bool kLockBusyOnceChangedPastWait = false;

// Opens the file at path with the first of the open flags in access that the file allows
// (O_NOFOLLOW and O_CLOEXEC added) and locks it, waiting for other processes' locks until the time
// runs out; once the lock is granted, checks that the path still names the same file, and otherwise
// locks the one it names now. A lock that this process already holds on the file is dealt with as
// held says; where it would make the process wait for itself, which would never end, the outcome is
// kFailed with errno EDEADLK. Files that are no regular files are looked at, neither opened nor
// locked. kMissing leaves where set when the folder exists.
LockOutcome OpenLocked(const std::string& path, std::span<const int> access, LockKind kind,
                       HeldLocks held, std::chrono::milliseconds wait, LockedFile& locked);

// After a save renamed a new file over a file that this process held locked: the lock moves to
// the new file, so that it stays held on what the path names. lockedNew is open on the new file
// and already locked.
void MoveHeldLock(const FileIdentity& old, FileDescriptor& lockedNew);

// Takes an exclusive lock on an open file that no other process can know yet. Returns false when
// it is refused.
bool LockNewFile(int fd);

enum class KeptAttributes { kKept, kCannot, kFailed };

// Gives the new file at fd what the old file (described by old, open at oldFile) has: its owner
// and group, its extended attributes (and no others), its permission bits. kCannot when one of
// them cannot be given for want of a right or of the file system's support; kFailed when another
// error stops it.
KeptAttributes KeepAttributes(int fd, const struct stat& old, int oldFile);

}  // namespace halvet::detail
