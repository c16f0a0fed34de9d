// The floor of the comparison: halvet-peer-floor IN OUT reads IN with one read into one buffer,
// finds every line end with memchr, and writes the bytes to OUT with one write. No program that
// loads and saves a file can do less.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

bool ReadAll(int fd, char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, data + done, size - done);
        if (got <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = ::write(fd, data + done, size - done);
        if (put <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        (void)std::fputs("usage: halvet-peer-floor IN OUT\n", stderr);
        return 2;
    }
    const int in = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (in < 0 || ::fstat(in, &info) != 0) {
        std::perror(argv[1]);
        return 3;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    // Not zero-filled, unlike a std::string or a std::vector.
    const std::unique_ptr<char[]> data(new char[size]);  // NOLINT(modernize-avoid-c-arrays)
    if (!ReadAll(in, data.get(), size)) {
        std::perror(argv[1]);
        return 3;
    }
    ::close(in);

    std::size_t lines = 0;
    const char* pos = data.get();
    const char* const end = pos + size;
    while (pos < end) {
        const void* lineEnd = std::memchr(pos, '\n', static_cast<std::size_t>(end - pos));
        ++lines;
        pos = lineEnd == nullptr ? end : static_cast<const char*>(lineEnd) + 1;
    }

    const int out = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0 || !WriteAll(out, data.get(), size) || ::close(out) != 0) {
        std::perror(argv[2]);
        return 3;
    }
    std::printf("%zu lines\n", lines);
    return 0;
}
