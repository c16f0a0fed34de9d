// Following a path one name at a time, each folder held open, so that the file finally acted on
// is the one the checks were made on, and no symbolic link that another user planted in a shared
// folder leads a save or a read somewhere else.

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>
#include <vector>

#include "file/posix/platform.hpp"

namespace halvet::detail {

namespace {

constexpr int kMaxLinks = 40;  // the kernel's own limit for one lookup

int OpenFolderToName(int at, const char* name) {
    return ::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The kernel's protected-links rule: in a sticky folder that anyone may write, only a link of the
// follower's own or of the folder's owner is followed, since anyone else's may have been planted.
bool MayFollow(int folder, const struct stat& link) {
    struct stat info {};
    if (::fstat(folder, &info) != 0) {
        return false;
    }
    constexpr mode_t kShared = S_ISVTX | S_IWOTH;
    return (info.st_mode & kShared) != kShared || link.st_uid == ::geteuid() ||
           link.st_uid == info.st_uid;
}

bool ReadLink(int folder, const std::string& name, std::size_t sizeHint, std::string& target) {
    target.assign(std::max<std::size_t>(sizeHint, 64) + 1, '\0');
    for (;;) {
        const ssize_t got = ::readlinkat(folder, name.c_str(), target.data(), target.size());
        if (got < 0) {
            return false;
        }
        if (static_cast<std::size_t>(got) < target.size()) {
            target.resize(static_cast<std::size_t>(got));
            return !target.empty();
        }
        target.resize(target.size() * 2);  // the link changed meanwhile, or has no size
    }
}

// The names of a path, last first, so that the next one is taken from the back. A path that ends
// in "/" names a folder: its last name is ".".
void PushNames(std::string_view path, std::vector<std::string>& names) {
    if (path.ends_with('/')) {
        names.emplace_back(".");
    }
    std::size_t end = path.size();
    while (end > 0) {
        const std::size_t slash = path.rfind('/', end - 1);
        const std::size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
        if (end > begin) {
            names.emplace_back(path.substr(begin, end - begin));
        }
        if (slash == std::string_view::npos) {
            break;
        }
        end = slash;
    }
}

// The folder part of a path whose last name is a plain one ("" for none), or false for a path
// whose last name is "", "." or "..", which only the walk takes apart.
bool FolderPart(std::string_view path, std::string_view& folder, std::string_view& name) {
    const std::size_t slash = path.rfind('/');
    name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    folder = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
    return !name.empty() && name != "." && name != "..";
}

// The folder that holds path's last name, opened in one call where no name on the way is a
// symbolic link: true with where.folder set then, false where the walk must find it.
bool OpenFolderWithNoLink(const std::string& path, FileLocation& where) {
    std::string_view folder;
    std::string_view name;
    if (!FolderPart(path, folder, name)) {
        return false;
    }
    const std::string folderPath = folder.empty() ? std::string(".") : std::string(folder);
    const int fd =
        OpenWithNoLink(AT_FDCWD, folderPath.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;  // a link, or a failure that the walk reports as it meets it
    }
    where.folder.Reset(fd);
    where.name = name;
    return true;
}

}  // namespace

int OpenWithNoLink(int at, const char* path, int flags) {
    struct open_how how {};
    how.flags = static_cast<std::uint64_t>(flags);
    how.resolve = RESOLVE_NO_SYMLINKS;
    for (;;) {
        const long fd = ::syscall(SYS_openat2, at, path, &how, sizeof(how));
        if (fd >= 0 || errno != EINTR) {
            return static_cast<int>(fd);
        }
    }
}

PathOutcome LocateFile(const std::string& path, FileLocation& where) {
    if (path.empty()) {
        errno = ENOENT;
        return PathOutcome::kFailed;
    }
    // Most paths hold no link: their folder is opened at once, and only its last name looked at.
    if (OpenFolderWithNoLink(path, where)) {
        struct stat& info = where.info;
        info = {};
        if (::fstatat(where.folder.Get(), where.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            info = {};
            return errno == ENOENT ? PathOutcome::kFound : PathOutcome::kFailed;
        }
        if (!S_ISLNK(info.st_mode)) {
            return PathOutcome::kFound;
        }
        info = {};  // the last name is a link: the walk follows it by the rule
    }
    where.folder.Reset(OpenFolderToName(AT_FDCWD, path.front() == '/' ? "/" : "."));
    if (where.folder.Get() < 0) {
        return PathOutcome::kFailed;
    }
    std::vector<std::string> names;
    PushNames(path, names);
    if (names.empty()) {
        names.emplace_back(".");  // the path was "/"
    }
    int links = 0;
    std::string target;
    while (!names.empty()) {
        std::string name = std::move(names.back());
        names.pop_back();
        const bool last = names.empty();
        if (name == "." && !last) {
            continue;
        }
        if (!last) {
            const int next = OpenFolderToName(where.folder.Get(), name.c_str());
            if (next >= 0) {
                where.folder.Reset(next);
                continue;
            }
            if (errno != ENOTDIR && errno != ELOOP) {
                return PathOutcome::kFailed;
            }
        }
        struct stat& info = where.info;
        info = {};
        if (::fstatat(where.folder.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            info = {};
            if (last && errno == ENOENT) {
                where.name = std::move(name);  // a file to create
                return PathOutcome::kFound;
            }
            return PathOutcome::kFailed;
        }
        if (!S_ISLNK(info.st_mode)) {
            if (!last) {
                errno = ENOTDIR;
                return PathOutcome::kFailed;
            }
            where.name = std::move(name);
            return PathOutcome::kFound;
        }
        if (!MayFollow(where.folder.Get(), info)) {
            errno = EACCES;
            return PathOutcome::kUnsafeLink;
        }
        if (++links > kMaxLinks) {
            errno = ELOOP;
            return PathOutcome::kFailed;
        }
        if (!ReadLink(where.folder.Get(), name, static_cast<std::size_t>(info.st_size), target)) {
            errno = errno == 0 ? ENOENT : errno;
            return PathOutcome::kFailed;
        }
        PushNames(target, names);
        if (names.empty()) {
            names.emplace_back(".");  // a link to "/"
        }
        if (target.front() == '/') {
            where.folder.Reset(OpenFolderToName(AT_FDCWD, "/"));
            if (where.folder.Get() < 0) {
                return PathOutcome::kFailed;
            }
        }
    }
    return PathOutcome::kFailed;  // not reached: the last name always returns
}

bool OnKernelFileSystem(int fd) {
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0) {
        return false;
    }
    constexpr decltype(info.f_type) kConfigFs = 0x62656570;  // not in every <linux/magic.h>
    constexpr decltype(info.f_type) kFuseControl = 0x65735543;
    constexpr std::array<decltype(info.f_type), 16> kKernelFileSystems{
        PROC_SUPER_MAGIC, SYSFS_MAGIC,        DEBUGFS_MAGIC,       TRACEFS_MAGIC,
        SECURITYFS_MAGIC, CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC, BPF_FS_MAGIC,
        kConfigFs,        EFIVARFS_MAGIC,     PSTOREFS_MAGIC,      SELINUX_MAGIC,
        SMACK_MAGIC,      BINFMTFS_MAGIC,     NSFS_MAGIC,          kFuseControl};
    return std::find(kKernelFileSystems.begin(), kKernelFileSystems.end(), info.f_type) !=
           kKernelFileSystems.end();
}

}  // namespace halvet::detail
