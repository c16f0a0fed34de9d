// What a replacement takes over from the file it replaces: owner and group, the permission bits,
// and every extended attribute, the POSIX ACL among them, so that a save neither widens nor
// narrows who may read the settings.

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "file/posix/platform.hpp"

namespace halvet::detail {

namespace {

// Fills text with what call(buffer, size) returns, growing the buffer while it is too small.
template <typename Call>
bool Fetch(std::string& text, Call call) {
    for (;;) {
        const ssize_t size = call(nullptr, 0);
        if (size < 0) {
            return false;
        }
        text.resize(static_cast<std::size_t>(size));
        const ssize_t got = size == 0 ? 0 : call(text.data(), text.size());
        if (got >= 0) {
            text.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE) {
            return false;  // ERANGE: it grew between the two calls
        }
    }
}

// The names of the file's extended attributes, each ended by a NUL. None where the file system
// keeps none.
bool AttributeNames(int fd, std::string& names) {
    if (Fetch(names,
              [fd](char* buffer, std::size_t size) { return ::flistxattr(fd, buffer, size); })) {
        return true;
    }
    names.clear();
    return errno == ENOTSUP;
}

bool Listed(std::string_view names, std::string_view name) {
    while (!names.empty()) {
        const std::size_t end = names.find('\0');
        if (names.substr(0, end) == name) {
            return true;
        }
        names.remove_prefix(end == std::string_view::npos ? names.size() : end + 1);
    }
    return false;
}

template <typename Each>
bool ForEachName(const std::string& names, Each each) {
    for (std::size_t begin = 0; begin < names.size();) {
        const std::size_t end = names.find('\0', begin);
        const std::string name = names.substr(begin, end - begin);
        if (!each(name)) {
            return false;
        }
        begin = end == std::string::npos ? names.size() : end + 1;
    }
    return true;
}

// The old file's attributes on the new one, and none besides (a folder's default ACL gives a new
// file an ACL that the old one may not have had).
bool CopyAttributes(int from, int to) {
    std::string names;
    std::string value;
    if (!AttributeNames(from, names) || !ForEachName(names, [&](const std::string& name) {
            if (!Fetch(value, [&](char* buffer, std::size_t size) {
                    return ::fgetxattr(from, name.c_str(), buffer, size);
                })) {
                return errno == ENODATA;  // removed meanwhile
            }
            return ::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) == 0;
        })) {
        return false;
    }
    std::string added;
    return AttributeNames(to, added) && ForEachName(added, [&](const std::string& name) {
               return Listed(names, name) || ::fremovexattr(to, name.c_str()) == 0 ||
                      errno == ENODATA;
           });
}

// What cannot be copied for want of a right or of support in the file system leaves the file to be
// written in place (ENOTSUP is EOPNOTSUPP on Linux); any other error (an I/O error, a full disk or
// quota) fails the save.
KeptAttributes CannotOrFailed() {
    return errno == EPERM || errno == EACCES || errno == ENOTSUP ? KeptAttributes::kCannot
                                                                 : KeptAttributes::kFailed;
}

}  // namespace

KeptAttributes KeepAttributes(int fd, const struct stat& old, int oldFile) {
    struct stat now {};
    if (::fstat(fd, &now) != 0) {
        return KeptAttributes::kFailed;
    }
    // Only root may give a file away; others may give it a group they belong to. A file that
    // cannot keep its owner or group is written in place, or a member of its group who saved it
    // would take it over and lock its owner out.
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
        ::fchown(fd, now.st_uid != old.st_uid ? old.st_uid : static_cast<uid_t>(-1), old.st_gid) !=
            0) {
        return CannotOrFailed();
    }
    if (!CopyAttributes(oldFile, fd)) {
        return CannotOrFailed();
    }
    // Last: fchown clears the set-user and set-group bits, and an ACL sets the group bits. The
    // kernel drops the set-group bit unasked for one who is not in the file's group.
    const mode_t wanted = old.st_mode & 07777U;
    if (::fchmod(fd, wanted) != 0) {
        return CannotOrFailed();
    }
    if (::fstat(fd, &now) != 0) {
        return KeptAttributes::kFailed;
    }
    return (now.st_mode & 07777U) == wanted ? KeptAttributes::kKept : KeptAttributes::kCannot;
}

}  // namespace halvet::detail
