#pragma once

// Helpers for the tests of saving: folder listings, open descriptors, files that even root may not
// write, and work done in a forked child whose verdict comes back through a pipe.

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/fs.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "run_in_child.hpp"

namespace halvet::test {

inline std::vector<std::string> EntriesOf(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline std::size_t OpenDescriptorCount() {
    std::size_t count = 0;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
         it != std::filesystem::directory_iterator(); it.increment(error)) {
        ++count;
    }
    return count;
}

inline struct stat StatOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

// Makes a file or folder refuse writing, also to root: the immutable flag for root, the permission
// bits for anyone else. Undone on destruction.
class Unwritable {
public:
    explicit Unwritable(std::string path) : path_(std::move(path)) {
        if (::geteuid() == 0) {
            immutable_ = SetImmutable(true);
            if (!immutable_) {
                skipReason_ =
                    "the file system here cannot make a file immutable (FS_IOC_SETFLAGS), and "
                    "permission bits do not stop root";
            }
        } else {
            struct stat info {};
            mode_ = ::stat(path_.c_str(), &info) == 0 ? info.st_mode & 07777U : 0755;
            chmodded_ = ::chmod(path_.c_str(), mode_ & ~0222U) == 0;
            if (!chmodded_) {
                skipReason_ = "cannot take the write bits away";
            }
        }
    }
    Unwritable(const Unwritable&) = delete;
    Unwritable& operator=(const Unwritable&) = delete;
    ~Unwritable() {
        if (immutable_) {
            SetImmutable(false);
        }
        if (chmodded_) {
            ::chmod(path_.c_str(), mode_);
        }
    }

    // Empty when it worked.
    [[nodiscard]] const std::string& SkipReason() const { return skipReason_; }

private:
    bool SetImmutable(bool on) {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    std::string path_;
    std::string skipReason_;
    bool immutable_ = false;
    bool chmodded_ = false;
    mode_t mode_ = 0;
};

// For links that another user plants: root's own file, 0600 in a folder that only root may enter,
// and beside it an empty folder "shared" for the links; root's folder made passable for others.
struct PlantingGround {
    explicit PlantingGround(const std::filesystem::path& root, std::string_view secretText)
        : privateFolder((root / "private").string()),
          secret((root / "private/settings.ini").string()),
          shared((root / "shared").string()) {
        EXPECT_EQ(::chmod(root.c_str(), 0755), 0);
        std::filesystem::create_directories(privateFolder);
        EXPECT_EQ(::chmod(privateFolder.c_str(), 0700), 0);
        const int fd = ::open(secret.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        EXPECT_EQ(::write(fd, secretText.data(), secretText.size()),
                  static_cast<ssize_t>(secretText.size()));
        ::close(fd);
        std::filesystem::create_directories(shared);
    }

    std::string privateFolder;
    std::string secret;
    std::string shared;
};

// Runs work in a child with a mount namespace of its own, so that what it mounts vanishes with it
// whatever happens.
inline std::string RunWithOwnMounts(const std::function<std::string()>& work) {
    return RunInChild([&] {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return std::string(
                "skip: this process may not make a mount namespace of its own (needs root or "
                "CAP_SYS_ADMIN)");
        }
        return work();
    });
}

// A settings text of many sections, every line ended by CR LF, that reads and saves back unchanged;
// tag makes the values of two documents differ everywhere.
inline std::string LargeSettings(int sections, int keys, const std::string& tag) {
    std::string text;
    for (int s = 0; s < sections; ++s) {
        if (s > 0) {
            text += "\r\n";
        }
        text += "[section" + std::to_string(s) + "]\r\n";
        for (int k = 0; k < keys; ++k) {
            text += "key" + std::to_string(k) + "=" + tag + "-" + std::to_string(s) + "-" +
                    std::to_string(k) + "\r\n";
        }
        text += "; end of section " + std::to_string(s) + "\r\n";
    }
    return text;
}

// Has one system call end in action from now on in this process (seccomp): every call of it, or
// with sizeArgument >= 0 only those whose argument of that number lies in [low, high).
inline bool FilterSystemCall(long call, std::uint32_t action, int sizeArgument = -1,
                             std::uint32_t low = 0, std::uint32_t high = 0) {
#if defined(__x86_64__)
    constexpr std::uint32_t kArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr std::uint32_t kArchitecture = AUDIT_ARCH_AARCH64;
#else
    return false;
#endif
    const std::uint32_t argument = sizeArgument < 0 ? 0 : static_cast<std::uint32_t>(sizeArgument);
    const auto lowWord =
        static_cast<std::uint32_t>(offsetof(seccomp_data, args) + (std::size_t{8} * argument));
    std::vector<sock_filter> program{
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call), 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    if (sizeArgument >= 0) {
        // The high word must be 0 and the low word in range (x86-64 and AArch64 are little-endian).
        program.insert(program.end(), {BPF_STMT(BPF_LD | BPF_W | BPF_ABS, lowWord + 4),
                                       BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 1, 0),
                                       BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
                                       BPF_STMT(BPF_LD | BPF_W | BPF_ABS, lowWord),
                                       BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, low, 1, 0),
                                       BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
                                       BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, high, 0, 1),
                                       BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW)});
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, action));
    const sock_fprog prog{static_cast<unsigned short>(program.size()), program.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

// Makes one system call fail with an error from now on, as FilterSystemCall picks the calls.
inline bool FailSystemCall(long call, int error, int sizeArgument = -1, std::uint32_t low = 0,
                           std::uint32_t high = 0) {
    return FilterSystemCall(
        call, SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) & SECCOMP_RET_DATA),
        sizeArgument, low, high);
}

// Kills the process (SIGSYS) at its next such system call, as a kill at that moment would.
inline bool KillAtSystemCall(long call, int sizeArgument = -1, std::uint32_t low = 0,
                             std::uint32_t high = 0) {
    return FilterSystemCall(call, SECCOMP_RET_KILL_PROCESS, sizeArgument, low, high);
}

}  // namespace halvet::test
