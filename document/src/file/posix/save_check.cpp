// What a save would meet before it writes its first byte, found without writing anything: the
// steps of Replace (replace.cpp) up to the new file, in their order, each asked of the system as a
// question instead of done.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "file/posix/platform.hpp"

namespace halvet::detail {

namespace {

bool WithinFileSizeLimit(std::uint64_t size) {
    struct rlimit limit {};
    return ::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
           size <= limit.rlim_cur;
}

// Whether the folder takes a new file: where a save makes its new one, and a missing file.
bool FolderTakesNewFiles(int folder) {
    return ::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) == 0;
}

// Whether the save can make the missing file, in a folder that must take it.
bool MissingFileSavable(int folder, std::uint64_t size, Halvet::Error& failure) {
    if (OnKernelFileSystem(folder)) {
        errno = EPERM;
        failure = {Halvet::Reason::KernelFile, errno};
        return false;
    }
    if (!FolderTakesNewFiles(folder)) {
        // What making the file says: the reason a missing file's save gives.
        failure = {Halvet::Reason::Missing, errno};
        return false;
    }
    if (!WithinFileSizeLimit(size)) {
        errno = EFBIG;
        return false;
    }
    return true;
}

bool Check(const std::string& path, std::uint64_t size, Halvet::Error& failure) {
    // The lock the save takes, taken and let go again: another process's lock for the whole wait,
    // or this process's shared one, stops the save.
    LockedFile old;
    static constexpr std::array kOpenFlags{O_RDONLY | O_NONBLOCK, O_WRONLY | O_NONBLOCK};
    const LockOutcome outcome = OpenLocked(path, kOpenFlags, LockKind::kExclusive,
                                           HeldLocks::kCover, kDefaultLockWait, old);
    if (outcome == LockOutcome::kMissing) {
        return MissingFileSavable(old.where.folder.Get(), size, failure);
    }
    if (!LockedToGoOn(outcome, failure)) {
        return false;
    }
    const int folder = old.where.folder.Get();
    const std::string& name = old.where.name;
    if (!SaveTargetAcceptable(old, false, failure)) {
        return false;
    }
    // The save's own decision, with a replacement foreseen to be refused in a folder that takes
    // no new file, or for a file that the new one could not be given to (another user's).
    struct stat folderInfo {};
    if (::fstat(folder, &folderInfo) != 0) {
        return false;
    }
    const bool othersFile = old.info.st_uid != ::geteuid() && ::geteuid() != 0;
    switch (DecideSaveWay(folderInfo, old.info, !FolderTakesNewFiles(folder) || othersFile)) {
        case SaveWay::kReplace:
            break;
        case SaveWay::kInPlace:
            // Written in place, the file is opened to read and write.
            if (::faccessat(folder, name.c_str(), R_OK | W_OK, AT_EACCESS) != 0) {
                return false;
            }
            break;
        case SaveWay::kUnsafeLink:
            failure = {Halvet::Reason::UnsafeLink, errno};
            return false;
        case SaveWay::kRefused:
            return false;
    }
    if (!WithinFileSizeLimit(size)) {
        errno = EFBIG;
        return false;
    }
    return true;
}

}  // namespace

bool CheckReplaceFileContent(const std::string& path, std::uint64_t size, Halvet::Error& failure) {
    failure = {};
    return Check(path, size, failure) || Failed(failure);
}

}  // namespace halvet::detail
