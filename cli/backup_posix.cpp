#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "backup.hpp"

namespace halvet::cli {

namespace {

// A descriptor closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&&) = delete;
    Descriptor& operator=(Descriptor&&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    [[nodiscard]] int Get() const { return fd_; }

private:
    int fd_;
};

std::string Reason(const std::string& doing) { return doing + ": " + std::strerror(errno); }

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t wrote = ::write(fd, data, size);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            if (wrote == 0) {
                errno = EIO;
            }
            return false;
        }
        data += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    return true;
}

// Copies from one descriptor to the other; errno tells why not.
bool CopyAll(int from, int to) {
    std::vector<char> buffer(std::size_t{1} << 16U);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        if (!WriteAll(to, buffer.data(), static_cast<std::size_t>(got))) {
            return false;
        }
    }
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string BackUp(const std::string& path, const std::string& suffix) {
    const std::string target = path + suffix;
    // The file the lock holds: the read followed the same path a moment ago, refusing a planted
    // link on it.
    const Descriptor old(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat about {};
    if (old.Get() < 0 || ::fstat(old.Get(), &about) != 0) {
        return Reason("cannot read it");
    }
    if (!S_ISREG(about.st_mode)) {
        errno = ENXIO;
        return "not a regular file";
    }
    // A name no other process can have made: mkstemp makes it exclusively, following no link.
    std::string temporary = FolderOf(target) + "/.halvet-backup-XXXXXX";
    const Descriptor copy(::mkstemp(temporary.data()));
    if (copy.Get() < 0) {
        return Reason("cannot make a file in its folder");
    }
    const auto fail = [&](const std::string& doing) {
        const int error = errno;
        ::unlink(temporary.c_str());
        errno = error;
        return Reason(doing);
    };
    // The owner and the group first, then the bits, which a change of owner may clear. A user who
    // may not give the copy the old group leaves the group no right to it.
    mode_t mode = about.st_mode & 07777U;
    if (::fchown(copy.Get(), about.st_uid, about.st_gid) != 0 &&
        ::fchown(copy.Get(), static_cast<uid_t>(-1), about.st_gid) != 0) {
        mode &= ~static_cast<mode_t>(S_IRWXG | S_ISGID);
    }
    if (!CopyAll(old.Get(), copy.Get())) {
        return fail("cannot copy it");
    }
    if (::fchmod(copy.Get(), mode) != 0) {
        return fail("cannot give the copy the file's mode");
    }
    if (::fsync(copy.Get()) != 0) {
        return fail("cannot flush the copy");
    }
    // Over a link or a file of that name, never through it.
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        return fail("cannot name the copy " + target);
    }
    const Descriptor folder(::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() >= 0) {
        ::fsync(folder.Get());  // a folder that cannot be opened is flushed with the save
    }
    return {};
}

}  // namespace halvet::cli
