#pragma once

// A POSIX descriptor that closes itself, shared by every part of the file layer.

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace halvet::detail {

// Closes a descriptor on every way out of a function.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.Release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }
    ~FileDescriptor() { Close(); }

    [[nodiscard]] int Get() const { return fd_; }
    void Reset(int fd) {
        Close();
        fd_ = fd;
    }
    void Swap(FileDescriptor& other) noexcept { std::swap(fd_, other.fd_); }
    // Gives the descriptor up without closing it.
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Returns false when closing reports an error (some file systems report late write errors
    // only here).
    bool Close() {
        if (fd_ < 0) {
            return true;
        }
        const bool closed = ::close(fd_) == 0;
        fd_ = -1;
        return closed;
    }

private:
    int fd_ = -1;
};

// Repeats a call that a signal interrupted.
inline int RetryOnInterrupt(int (*call)(int), int fd) {
    int result = 0;
    do {
        result = call(fd);
    } while (result != 0 && errno == EINTR);
    return result;
}

}  // namespace halvet::detail
