/*
 * Reads a whole file into one string, and writes files through a buffer that gathers small pieces
 * into few system calls. The writer runs in the order Open, Write, Close: Write fills the buffer,
 * Flush hands it to WriteAll, and WriteAll loops until partial writes are complete. The first
 * error sets failed_, which stops later writes and makes Close return false.
 */
#include "file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace halvet::detail {

namespace {

// Closes a descriptor on every way out of a function.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    [[nodiscard]] int Get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

bool ReadWholeFile(const std::string& path, std::string& bytes) {
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) {
        return false;
    }
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0 || S_ISDIR(info.st_mode)) {
        return false;
    }

    // The size is only a hint: a pipe reports 0 and a file may grow while we read, so read to the
    // end.
    constexpr std::size_t kMinimumChunk = std::size_t{64} << 10U;
    std::size_t used = 0;
    // The extra byte leaves room for the read that finds the end: a 100-byte file gets 101 bytes,
    // so the second read asks for 1, returns 0 and nothing grows.
    bytes.resize(info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : kMinimumChunk);
    for (;;) {
        // A read into no space would return 0 and look like the end of the file.
        if (used == bytes.size()) {
            bytes.resize(bytes.size() * 2);
        }
        const ssize_t got = ::read(file.Get(), bytes.data() + used, bytes.size() - used);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (got == 0) {
            break;
        }
        used += static_cast<std::size_t>(got);
    }
    bytes.resize(used);
    return true;
}

// Does not flush: bytes still buffered are lost unless Close ran first.
BufferedFileWriter::~BufferedFileWriter() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool BufferedFileWriter::Open(const std::string& path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    failed_ = fd_ < 0;
    buffer_.reserve(kBufferSize);
    return !failed_;
}

void BufferedFileWriter::Write(std::string_view bytes) {
    if (failed_) {
        return;
    }
    if (buffer_.size() + bytes.size() <= kBufferSize) {
        buffer_.append(bytes);
        return;
    }
    // Older bytes must go out first, or a long piece written directly would overtake them.
    Flush();
    if (bytes.size() >= kBufferSize) {
        WriteAll(bytes);  // a very long line goes out on its own, without a copy
    } else {
        buffer_.append(bytes);
    }
}

void BufferedFileWriter::Flush() {
    WriteAll(buffer_);
    buffer_.clear();
}

void BufferedFileWriter::WriteAll(std::string_view bytes) {
    std::size_t written = 0;
    while (!failed_ && written < bytes.size()) {
        const ssize_t put = ::write(fd_, bytes.data() + written, bytes.size() - written);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            failed_ = true;
            break;
        }
        written += static_cast<std::size_t>(put);
    }
}

bool BufferedFileWriter::Close() {
    if (fd_ < 0) {
        return false;
    }
    Flush();
    // Some file systems report a failed write only on close.
    if (::close(fd_) != 0) {
        failed_ = true;
    }
    // Keeps the destructor from closing the number again.
    fd_ = -1;
    return !failed_;
}

}  // namespace halvet::detail
