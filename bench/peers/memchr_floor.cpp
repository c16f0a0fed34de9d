// The floor of the comparison: halvet-peer-floor IN OUT reads IN with one read into one buffer,
// finds every line end with memchr, and replaces OUT as any crash-safe save must: one write to a
// new file in OUT's folder, fsync, a rename over OUT, and an fsync of the folder. No program that
// loads a file and saves it safely can do less.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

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

    const std::string target = argv[2];
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    std::string temporary = target + ".XXXXXX";
    const int out = ::mkstemp(temporary.data());
    if (out < 0 || !WriteAll(out, data.get(), size) || ::fsync(out) != 0 || ::close(out) != 0 ||
        ::rename(temporary.c_str(), target.c_str()) != 0) {
        std::perror(argv[2]);
        return 3;
    }
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0 || ::fsync(folderFd) != 0 || ::close(folderFd) != 0) {
        std::perror(folder.c_str());
        return 3;
    }
    std::printf("%zu lines\n", lines);
    return 0;
}
