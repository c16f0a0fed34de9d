// Replacing a file so that a failed or interrupted save never leaves it damaged: a new file in the
// target's folder, synced and renamed over it, under the file's exclusive lock; writing in place
// only where a replacement would do harm or cannot be made.

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <ctime>
#include <string_view>

#include "file/posix/descriptor.hpp"
#include "file/posix/journal.hpp"
#include "file/posix/platform.hpp"

namespace halvet::detail {

namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";
constexpr std::size_t kSuffixDigits = 16;
constexpr std::size_t kKeptOfName = 200;  // keeps the whole name under the 255-byte limit
constexpr std::string_view kTemporaryMark = ".halvet-";

// Unpredictable, so that no other user can plant a file or a link under the name in advance;
// O_EXCL and O_NOFOLLOW refuse one all the same.
std::string RandomSuffix() {
    std::array<unsigned char, kSuffixDigits / 2> bytes{};
    if (::getrandom(bytes.data(), bytes.size(), GRND_NONBLOCK) !=
        static_cast<ssize_t>(bytes.size())) {
        static unsigned counter = 0;
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        const std::uint64_t mixed = (static_cast<std::uint64_t>(now.tv_nsec) << 20U) ^
                                    static_cast<std::uint64_t>(now.tv_sec) ^
                                    (static_cast<std::uint64_t>(::getpid()) << 40U) ^ ++counter;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<unsigned char>(mixed >> (8 * i));
        }
    }
    std::string suffix;
    for (const unsigned char byte : bytes) {
        suffix += kHexDigits[byte >> 4U];
        suffix += kHexDigits[byte & 15U];
    }
    return suffix;
}

// ".NAME.halvet-", the part of a temporary's name that does not change.
std::string TemporaryPrefix(const std::string& name) {
    std::string prefix = ".";
    prefix.append(name, 0, kKeptOfName);
    prefix.append(kTemporaryMark);
    return prefix;
}

// The name a save tries first is the same for every save of the file, so that the next save finds
// one that a kill left behind by its name alone, however large the folder; the names after it are
// random. Anyone who put something there first costs one attempt: O_EXCL and O_NOFOLLOW refuse it.
// Sixteen hex digits, as all the names have, so that the listings of older builds know it too.
constexpr std::string_view kFirstSuffix = "0000000000000000";
static_assert(kFirstSuffix.size() == kSuffixDigits);

std::string TemporaryName(const std::string& name, int attempt) {
    return TemporaryPrefix(name).append(attempt == 0 ? std::string(kFirstSuffix) : RandomSuffix());
}

// Reserves the blocks up front, so that a full disk or a quota shows before anything is written.
bool Reserve(int fd, std::uint64_t size) {
    if (size == 0) {
        return true;
    }
    int result = 0;
    do {
        result = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));
    } while (result != 0 && errno == EINTR);
    return result == 0 || errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL;
}

bool WithinFileSizeLimit(std::uint64_t size) {
    struct rlimit limit {};
    return ::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
           size <= limit.rlim_cur;
}

// The file's bytes as they are, size of them, so that a failed write in place can put them back.
bool ReadOldBytes(int fd, std::uint64_t size, std::string& bytes) {
    bytes.resize(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got =
            ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            bytes.resize(done);  // it shrank meanwhile: what is there
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Writes the old bytes back over the file and cuts it to their length: after a failed write in
// place, the file holds the old document again unless this fails too (false).
bool PutBack(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put =
            ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    // The cut that failed in the write may fail again, where the file is as long as it was.
    struct stat info {};
    const bool cut =
        (::fstat(fd, &info) == 0 && static_cast<std::size_t>(info.st_size) == bytes.size()) ||
        ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
    return cut && RetryOnInterrupt(::fsync, fd) == 0;
}

// Writes the content over the regular file (its name in folder, which syncFolder syncs) from its
// start and cuts it to the new length. A full disk and the file size limit are checked before the
// first byte is written, so they leave the file as it was; the old bytes are then made durable in
// a journal beside the file, which the next access of a save killed meanwhile puts back, and a
// write that fails puts them back at once. Only where the folder takes no journal can a kill in
// the middle leave a mix of both.
bool WriteInPlace(int folder, int syncFolder, int fd, const struct stat& info, std::uint64_t size,
                  const ContentWriter& writeContent, BufferedFileWriter& out) {
    if (!WithinFileSizeLimit(size)) {
        errno = EFBIG;
        return false;
    }
    std::string old;
    if (!Reserve(fd, size) || !ReadOldBytes(fd, static_cast<std::uint64_t>(info.st_size), old)) {
        return false;
    }
    InPlaceJournal journal;
    if (journal.Write(folder, syncFolder, fd, info, old, 0, size) ==
        InPlaceJournal::Made::kFailed) {
        return false;  // nothing written
    }
    out.Begin(fd, size);
    writeContent(out);
    if (out.Finish() && ::ftruncate(fd, static_cast<off_t>(out.Written())) == 0 &&
        RetryOnInterrupt(::fsync, fd) == 0) {
        if (journal.Remove()) {
            return true;
        }
        // The journal would put the old bytes back at the next access: so does the failed save.
    }
    const int error = errno;
    // Put back, the journal goes; otherwise it stays for the next access to try again.
    if (PutBack(fd, old)) {
        (void)journal.Remove();
    }
    errno = error;
    return false;
}

// Whether a save may write into the file that the folder holds: never into another file than the
// one read and locked; and the way the save decides (unsafeLink set where it refuses for a link).
bool MayWriteInPlace(const struct stat& folder, const struct stat& now, const FileIdentity& locked,
                     const FileStamp& read, bool& unsafeLink) {
    if (IdentityOf(now) != locked || (read != FileStamp{} && read != locked)) {
        errno = ESTALE;
        return false;
    }
    const SaveWay way = DecideSaveWay(folder, now, true);
    unsafeLink = way == SaveWay::kUnsafeLink;
    return way == SaveWay::kInPlace;
}

// The new file before it replaces the target. Unless committed, it is removed on the way out.
class TemporaryFile {
public:
    explicit TemporaryFile(int folder) : folder_(folder) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() { Discard(); }

    // Unnamed files (O_TMPFILE) vanish by themselves when the process dies before the rename.
    // Returns false with errno set when the folder gives no new file.
    bool Create(const std::string& target, mode_t mode, bool unnamed) {
        Discard();
        target_ = target;
        if (unnamed) {
            fd_.Reset(::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
            return fd_.Get() >= 0;
        }
        constexpr int kAttempts = 100;
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            std::string name = TemporaryName(target, attempt);
            fd_.Reset(::openat(folder_, name.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
            if (fd_.Get() >= 0) {
                name_ = std::move(name);
                return true;
            }
            if (errno != EEXIST) {
                return false;
            }
        }
        return false;
    }

    [[nodiscard]] int Get() const { return fd_.Get(); }

    // Gives an unnamed file a temporary name in the folder. Returns false with errno set.
    bool Name() {
        if (!name_.empty()) {
            return true;
        }
        const std::string byDescriptor = "/proc/self/fd/" + std::to_string(fd_.Get());
        constexpr int kAttempts = 100;
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            std::string name = TemporaryName(target_, attempt);
            // AT_EMPTY_PATH needs a capability; the /proc way needs none.
            if (::linkat(fd_.Get(), "", folder_, name.c_str(), AT_EMPTY_PATH) == 0 ||
                ::linkat(AT_FDCWD, byDescriptor.c_str(), folder_, name.c_str(),
                         AT_SYMLINK_FOLLOW) == 0) {
                name_ = std::move(name);
                return true;
            }
            if (errno != EEXIST) {
                return false;
            }
        }
        return false;
    }

    // Renames the file over the target. Returns false with errno set.
    bool Commit() {
        if (::renameat(folder_, name_.c_str(), folder_, target_.c_str()) != 0) {
            return false;
        }
        name_.clear();
        return true;
    }

    // Closing after the rename keeps the moment short in which a killed process leaves the named
    // file behind. Returns false on a late write error.
    bool Close() { return fd_.Close(); }

    void Discard() {
        if (!name_.empty()) {
            ::unlinkat(folder_, name_.c_str(), 0);
            name_.clear();
        }
        fd_.Close();
    }

private:
    int folder_;
    FileDescriptor fd_;
    std::string target_;
    std::string name_;
};

enum class Outcome { kReplaced, kReplacedUnsure, kRefused, kFailed, kRetryNamed };

bool Refusal(int error) { return error == EACCES || error == EPERM; }

// What a replacement needs to know of the file it replaces.
struct Target {
    int folder = -1;
    const std::string& name;
    const struct stat* old = nullptr;  // nullptr when there is none
    int oldFile = -1;                  // open on the old file when there is one
    bool moveCallersLock = false;      // the caller's lock on the old file goes to the new one
    bool syncFileSystem = false;       // the folder cannot be synced by itself
};

Outcome WriteReplacement(const Target& target, std::uint64_t size,
                         const ContentWriter& writeContent, BufferedFileWriter& out, bool unnamed,
                         FileStamp& made) {
    // A write past the limit would kill the process with SIGXFSZ, unless it is ignored.
    if (!WithinFileSizeLimit(size)) {
        errno = EFBIG;
        return Outcome::kFailed;
    }
    TemporaryFile temp(target.folder);
    // An existing file's copy stays private until it has the file's own bits; a new file gets the
    // usual mode, 0666 less the umask, from the kernel.
    if (!temp.Create(target.name, target.old != nullptr ? 0600 : 0666, unnamed)) {
        if (unnamed && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
            return Outcome::kRetryNamed;  // the file system has no unnamed files
        }
        return Refusal(errno) ? Outcome::kRefused : Outcome::kFailed;
    }
    if (!Reserve(temp.Get(), size)) {
        return Outcome::kFailed;
    }
    out.Begin(temp.Get(), size);
    writeContent(out);
    if (!out.Finish()) {
        return Outcome::kFailed;
    }
    if (target.old != nullptr) {
        switch (KeepAttributes(temp.Get(), *target.old, target.oldFile)) {
            case KeptAttributes::kKept:
                break;
            case KeptAttributes::kCannot:
                return Outcome::kRefused;
            case KeptAttributes::kFailed:
                return Outcome::kFailed;
        }
    }
    if (RetryOnInterrupt(::fsync, temp.Get()) != 0) {
        return Outcome::kFailed;
    }
    if (!temp.Name()) {
        // No capability and no /proc: write it again under a name.
        return unnamed && (errno == ENOENT || errno == EPERM) ? Outcome::kRetryNamed
                                                              : Outcome::kFailed;
    }
    AtFileStep(FileStep::kReplacementNamed);
    // Locked before anyone can open it, so that no other process gets in between.
    DescriptorLock lockOnNew;
    if (target.moveCallersLock) {
        // Without it the caller's lock would stay on the old file, which the path no longer names,
        // and its next save would take turns with the others'.
        lockOnNew.file.Reset(::fcntl(temp.Get(), F_DUPFD_CLOEXEC, 0));
        if (lockOnNew.file.Get() < 0 || !LockNewFile(lockOnNew.file.Get()) ||
            !IdentityOf(lockOnNew.file.Get(), lockOnNew.id)) {
            return Outcome::kFailed;
        }
    }
    AtFileStep(FileStep::kReplacementLocked);
    if (!temp.Commit()) {
        // A sticky folder lets only the owner replace the file, and a file mounted over another
        // (as containers do with settings files) cannot be replaced at all.
        return (Refusal(errno) || errno == EBUSY) && target.old != nullptr ? Outcome::kRefused
                                                                           : Outcome::kFailed;
    }
    AtFileStep(FileStep::kReplaced);
    FileIdentity id;
    if (IdentityOf(temp.Get(), id)) {
        made = id;
    }
    if (target.moveCallersLock) {
        MoveHeldLock(IdentityOf(*target.old), lockOnNew);
        AtFileStep(FileStep::kLockMoved);
    }
    if (target.syncFileSystem && ::syncfs(temp.Get()) != 0) {
        return Outcome::kReplacedUnsure;
    }
    return temp.Close() ? Outcome::kReplaced : Outcome::kReplacedUnsure;
}

// Removes the entry name of the folder when it is a regular file.
void RemoveIfFile(int folder, const char* name) {
    struct stat info {};
    if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)) {
        ::unlinkat(folder, name, 0);
    }
}

// A folder is listed for stale temporaries up to this size, as its stat gives it (the room of
// its entries on ext4, XFS and btrfs, 20 bytes an entry on tmpfs): a few hundred entries, listed
// in less time than the save's own system calls take. Larger ones are not listed at all, lest
// every save cost what the folder holds.
constexpr off_t kListedFolderSize = 16 << 10;

// Named temporaries that a killed save of the same file left behind. Only a save that holds the
// exclusive lock may take them: none of them can then still be on its way to a rename. The one
// under the first name is found by that name; the random names of later attempts and of older
// builds are looked for only in a small folder (listableFolder is -1 for one that cannot be
// listed).
void RemoveStaleTemporaries(int folder, int listableFolder, const std::string& name) {
    if (name.size() > kKeptOfName) {
        return;  // a cut name could be another file's
    }
    struct stat folderInfo {};
    if (listableFolder < 0 || ::fstat(listableFolder, &folderInfo) != 0 ||
        folderInfo.st_size > kListedFolderSize) {
        RemoveIfFile(folder, TemporaryName(name, 0).c_str());
        return;
    }
    const std::string prefix = TemporaryPrefix(name);
    const int copy = ::fcntl(listableFolder, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        return;
    }
    DIR* listing = ::fdopendir(copy);
    if (listing == nullptr) {
        ::close(copy);  // the stream takes it over only when it is made
        return;
    }
    ::rewinddir(listing);
    while (const struct dirent* entry = ::readdir(listing)) {
        const std::string_view found(entry->d_name);
        if (found.size() == prefix.size() + kSuffixDigits && found.starts_with(prefix) &&
            found.find_first_not_of(kHexDigits, prefix.size()) == std::string_view::npos) {
            RemoveIfFile(listableFolder, entry->d_name);
        }
    }
    ::closedir(listing);
}

}  // namespace

std::size_t WriteSome(NativeFile file, const char* data, std::size_t size) {
    for (;;) {
        const ssize_t put = ::write(file, data, size);
        if (put > 0) {
            return static_cast<std::size_t>(put);
        }
        if (put == 0 || errno != EINTR) {
            return 0;
        }
    }
}

namespace {

// A missing file that a save made to lock it: removed again, still under the lock, unless the save
// went through.
class MadeToLock {
public:
    MadeToLock(const LockedFile& file, const bool& made) : file_(file), made_(made) {}
    MadeToLock(const MadeToLock&) = delete;
    MadeToLock& operator=(const MadeToLock&) = delete;
    ~MadeToLock() {
        if (made_ && !saved_) {
            RemoveIfUnused(file_.file.Get(), file_.where);
        }
    }
    bool Saved(bool saved) {
        saved_ = saved;
        return saved;
    }

private:
    const LockedFile& file_;
    const bool& made_;
    bool saved_ = false;
};

// ReplaceFileContent, with failure set only where the system's error does not tell why.
bool Replace(const std::string& path, std::uint64_t size, const ContentWriter& writeContent,
             FileStamp& file, Halvet::Error& failure) {
    AtFileStep(FileStep::kSaveStarts);
    LockedFile old;
    // A missing file is made, to be locked while its content is written and renamed over it: no
    // other process's save of it can come in between.
    bool created = false;
    MadeToLock made(old, created);
    // Open to lock it and to read its attributes; no right to read it is no reason not to save.
    static constexpr std::array kOpenFlags{O_RDONLY | O_NONBLOCK, O_WRONLY | O_NONBLOCK};
    if (!LockedToGoOn(
            OpenOrCreateLocked(path, kOpenFlags, HeldLocks::kCover, kDefaultLockWait, old, created),
            failure)) {
        return false;
    }
    const int folder = old.where.folder.Get();
    const std::string& name = old.where.name;
    if (!SaveTargetAcceptable(old, created, failure)) {
        return false;
    }
    // A folder we may write but not list cannot be synced by itself.
    const FileDescriptor listable(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (old.lockedHere || old.heldExclusive) {
        RemoveStaleTemporaries(folder, listable.Get(), name);
        // A save in place that was killed left its journal: the old bytes go back first.
        if (!created && RollBackInPlaceWrite(folder, name, old.info) == JournalLook::kFailed) {
            return false;
        }
    }

    struct stat folderInfo {};
    if (::fstat(folder, &folderInfo) != 0) {
        return false;
    }
    BufferedFileWriter out;
    const auto inPlace = [&] {
        // Opened afresh to write, and read too, for the old bytes; O_NONBLOCK keeps a pipe swapped
        // in meanwhile from hanging the save.
        FileDescriptor opened(::openat(folder, name.c_str(),
                                       O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        struct stat now {};
        bool unsafeLink = false;
        if (opened.Get() < 0 || ::fstat(opened.Get(), &now) != 0 ||
            !MayWriteInPlace(folderInfo, now, old.id, file, unsafeLink) ||
            ::fcntl(opened.Get(), F_SETFL, 0) != 0) {
            if (unsafeLink) {
                failure = {Halvet::Reason::UnsafeLink, errno};
            }
            return false;
        }
        const bool written =
            WriteInPlace(folder, listable.Get(), opened.Get(), now, size, writeContent, out);
        return opened.Close() && written;
    };
    if (DecideSaveWay(folderInfo, old.info, false) != SaveWay::kReplace) {
        return made.Saved(inPlace());
    }

    const Target target{
        folder, name, &old.info, old.file.Get(), old.heldExclusive, listable.Get() < 0};
    Outcome outcome = WriteReplacement(target, size, writeContent, out, true, file);
    if (outcome == Outcome::kRetryNamed) {
        outcome = WriteReplacement(target, size, writeContent, out, false, file);
    }
    if (outcome == Outcome::kRefused) {
        return made.Saved(inPlace());
    }
    if (outcome != Outcome::kReplaced) {
        // The target is untouched, or already new when closing failed.
        made.Saved(outcome == Outcome::kReplacedUnsure);
        return false;
    }
    made.Saved(true);
    // The rename reaches the disk only with the folder; a file system that cannot sync a folder
    // says EINVAL.
    return listable.Get() < 0 || RetryOnInterrupt(::fsync, listable.Get()) == 0 || errno == EINVAL;
}

}  // namespace

SaveWay DecideSaveWay(const struct stat& folder, const struct stat& file, bool replaceRefused) {
    // In a sticky folder that anyone may write, as /tmp, any user may have put a hard link to
    // anyone's file under any name.
    constexpr mode_t kShared = S_ISVTX | S_IWOTH;
    const bool shared = (folder.st_mode & kShared) == kShared;
    // Replacing would cut further hard links off; but in a shared sticky folder a link may have
    // been planted, and the name is replaced, the other names keeping their file as it is.
    if (!replaceRefused && (file.st_nlink <= 1 || shared)) {
        return SaveWay::kReplace;
    }
    // There, only a file of the effective user's or the folder owner's is written into, as the
    // kernel's protected-hardlinks rule has it whatever the system's setting, and never one with
    // further hard links, since no one can tell who made them.
    if (shared && file.st_nlink > 1) {
        errno = EACCES;
        return SaveWay::kUnsafeLink;
    }
    if (shared && file.st_uid != ::geteuid() && file.st_uid != folder.st_uid) {
        errno = EACCES;
        return SaveWay::kRefused;
    }
    return SaveWay::kInPlace;
}

bool SaveTargetAcceptable(const LockedFile& old, bool created, Halvet::Error& failure) {
    if (!S_ISREG(old.info.st_mode)) {
        // A pipe or a device would be written to as it comes, and opening one may wait.
        errno = S_ISDIR(old.info.st_mode) ? EISDIR : ENXIO;
        return false;
    }
    // Writing there would act on the kernel, not keep settings; that is the reason, whoever may
    // write the file.
    const int folder = old.where.folder.Get();
    if (OnKernelFileSystem(folder) || (old.file.Get() >= 0 && OnKernelFileSystem(old.file.Get()))) {
        errno = EPERM;
        failure = {Halvet::Reason::KernelFile, errno};
        return false;
    }
    // No right to write it (an immutable file, a read-only file system too).
    return created || ::faccessat(folder, old.where.name.c_str(), W_OK, AT_EACCESS) == 0;
}

bool ReplaceFileContent(const std::string& path, std::uint64_t size,
                        const ContentWriter& writeContent, FileStamp& file,
                        Halvet::Error& failure) {
    failure = {};
    return Replace(path, size, writeContent, file, failure) || Failed(failure);
}

}  // namespace halvet::detail
