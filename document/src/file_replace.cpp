// Replacing a file so that a failed or interrupted save never leaves it damaged: a new file in the
// target's folder, synced and renamed over it; writing in place only where a replacement would do
// harm or cannot be made.

#include <fcntl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <ctime>

#include "file_descriptor.hpp"
#include "file_io.hpp"

namespace halvet::detail {

namespace {

// The folder part of a path ("." when it has none) and the name after the last slash.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links at the end of path, so that path names the file that is to be replaced
// and the link itself stays. A dangling link yields the path of the file it would create.
bool ResolveLinks(std::string& path) {
    constexpr int kMaxLinks = 40;  // the kernel's own limit for one lookup
    for (int links = 0; links <= kMaxLinks; ++links) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            return errno == ENOENT;
        }
        if (!S_ISLNK(info.st_mode)) {
            return true;
        }
        std::string target(info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 256, '\0');
        for (;;) {
            const ssize_t got = ::readlink(path.c_str(), target.data(), target.size());
            if (got < 0) {
                return false;
            }
            if (static_cast<std::size_t>(got) < target.size()) {
                target.resize(static_cast<std::size_t>(got));
                break;
            }
            target.resize(target.size() * 2);  // the link changed meanwhile, or has no size
        }
        if (target.empty()) {
            return false;
        }
        if (target.front() == '/') {
            path = std::move(target);
        } else {
            path = FolderOf(path).append("/").append(target);
        }
    }
    return false;
}

// Unpredictable, so that no other user can plant a file or a link under the name in advance;
// O_EXCL and O_NOFOLLOW refuse one all the same.
std::string RandomSuffix() {
    std::array<unsigned char, 8> bytes{};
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
    constexpr std::string_view kHex = "0123456789abcdef";
    std::string suffix;
    for (const unsigned char byte : bytes) {
        suffix += kHex[byte >> 4U];
        suffix += kHex[byte & 15U];
    }
    return suffix;
}

std::string TemporaryName(const std::string& name) {
    constexpr std::size_t kKeptOfName = 200;  // keeps the whole name under the 255-byte limit
    std::string temporary = ".";
    temporary.append(name, 0, kKeptOfName);
    temporary.append(".halvet-");
    temporary.append(RandomSuffix());
    return temporary;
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

bool KeepOwnerAndMode(int fd, const struct stat& old) {
    struct stat now {};
    if (::fstat(fd, &now) != 0) {
        return false;
    }
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
        ::fchown(fd, old.st_uid, old.st_gid) != 0) {
        // Only root may give a file away; the group may still be one of ours.
        (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
    // After fchown, which clears the set-user and set-group bits.
    const mode_t wanted = old.st_mode & 07777U;
    if (::fchmod(fd, wanted) == 0) {
        return true;
    }
    return ::fstat(fd, &now) == 0 && (now.st_mode & 07777U) == wanted;
}

// Writes the content over the file from its start and cuts it to the new length. Not atomic: the
// caller has no way around it. A full disk and the file size limit are checked before the first
// byte is written, so they leave the file as it was.
bool WriteInPlace(int fd, std::uint64_t size, const ContentWriter& writeContent,
                  BufferedFileWriter& out) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return false;
    }
    const bool regular = S_ISREG(info.st_mode);
    if (regular && (!WithinFileSizeLimit(size) || !Reserve(fd, size))) {
        return false;
    }
    out.Begin(fd, size);
    writeContent(out);
    if (!out.Finish()) {
        return false;
    }
    if (!regular) {
        return true;  // a device or a pipe: nothing to cut, and nothing that fsync would keep
    }
    return ::ftruncate(fd, static_cast<off_t>(out.Written())) == 0 &&
           RetryOnInterrupt(::fsync, fd) == 0;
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
            std::string name = TemporaryName(target);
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
            std::string name = TemporaryName(target_);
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

Outcome WriteReplacement(int folder, const std::string& name, const struct stat* old,
                         std::uint64_t size, const ContentWriter& writeContent,
                         BufferedFileWriter& out, bool unnamed) {
    TemporaryFile temp(folder);
    // An existing file's copy stays private until it has the file's own bits; a new file gets the
    // usual mode, 0666 less the umask, from the kernel.
    if (!temp.Create(name, old != nullptr ? 0600 : 0666, unnamed)) {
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
    if (!out.Finish() || (old != nullptr && !KeepOwnerAndMode(temp.Get(), *old)) ||
        RetryOnInterrupt(::fsync, temp.Get()) != 0) {
        return Outcome::kFailed;
    }
    if (!temp.Name()) {
        // No capability and no /proc: write it again under a name.
        return unnamed && (errno == ENOENT || errno == EPERM) ? Outcome::kRetryNamed
                                                              : Outcome::kFailed;
    }
    if (!temp.Commit()) {
        // A sticky folder lets only the owner replace the file, and a file mounted over another
        // (as containers do with settings files) cannot be replaced at all.
        return (Refusal(errno) || errno == EBUSY) && old != nullptr ? Outcome::kRefused
                                                                    : Outcome::kFailed;
    }
    return temp.Close() ? Outcome::kReplaced : Outcome::kReplacedUnsure;
}

int OpenFolder(const std::string& folder, bool& canSync) {
    canSync = true;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 || errno != EACCES) {
        return fd;
    }
    canSync = false;  // a folder we may write but not list
    return ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

bool ReplaceFile(const std::string& path, std::uint64_t size, const ContentWriter& writeContent) {
    std::string target = path;
    if (target.empty() || target.back() == '/' || !ResolveLinks(target)) {
        return false;
    }
    const std::string name = NameOf(target);
    bool canSyncFolder = true;
    const FileDescriptor folder(OpenFolder(FolderOf(target), canSyncFolder));
    if (folder.Get() < 0) {
        return false;
    }

    struct stat old {};
    bool exists = true;
    if (::fstatat(folder.Get(), name.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) {
            return false;
        }
        exists = false;
    } else if (S_ISDIR(old.st_mode) || S_ISLNK(old.st_mode) ||
               ::faccessat(folder.Get(), name.c_str(), W_OK, AT_EACCESS) != 0) {
        return false;  // a link here means it was swapped in after ResolveLinks
    }

    BufferedFileWriter out;
    const auto inPlace = [&] {
        // O_NONBLOCK keeps a pipe without a reader from hanging the save.
        FileDescriptor file(::openat(folder.Get(), name.c_str(),
                                     O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        if (file.Get() < 0 || ::fcntl(file.Get(), F_SETFL, 0) != 0) {
            return false;
        }
        const bool written = WriteInPlace(file.Get(), size, writeContent, out);
        return file.Close() && written;
    };
    // Replacing would cut further hard links off and turn a device or a pipe into a plain file.
    if (exists && (!S_ISREG(old.st_mode) || old.st_nlink > 1)) {
        return inPlace();
    }

    Outcome outcome = WriteReplacement(folder.Get(), name, exists ? &old : nullptr, size,
                                       writeContent, out, true);
    if (outcome == Outcome::kRetryNamed) {
        outcome = WriteReplacement(folder.Get(), name, exists ? &old : nullptr, size, writeContent,
                                   out, false);
    }
    if (outcome == Outcome::kRefused && exists) {
        return inPlace();
    }
    if (outcome != Outcome::kReplaced) {
        return false;  // the target is untouched, or already new when closing failed
    }
    // The rename reaches the disk only with the folder; a file system that cannot sync a folder
    // says EINVAL.
    return !canSyncFolder || RetryOnInterrupt(::fsync, folder.Get()) == 0 || errno == EINVAL;
}

}  // namespace halvet::detail
