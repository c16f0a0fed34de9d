// The floor of the comparison, the least any program that loads a file and saves it safely can do:
//
//   halvet-peer-floor IN OUT   reads IN and replaces OUT with its bytes as a crash-safe save must
//   halvet-peer-floor read IN  reads IN alone: the floor of a load
//
// The read is one read into one buffer that is not zeroed first, then memchr to every LF. The save
// is the sequence Halvet's Save makes on Linux, and nothing else: an unnamed file (O_TMPFILE) in
// OUT's folder, its whole size reserved (fallocate with FALLOC_FL_KEEP_SIZE), write in blocks of
// 1 MiB, fsync, linkat to a temporary name, renameat over OUT, fsync of the folder. Both print the
// line count.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "durable_save.hpp"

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

std::size_t CountLines(const char* pos, const char* end) {
    std::size_t lines = 0;
    while (pos < end) {
        const void* lineEnd = std::memchr(pos, '\n', static_cast<std::size_t>(end - pos));
        ++lines;
        pos = lineEnd == nullptr ? end : static_cast<const char*>(lineEnd) + 1;
    }
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    const bool readOnly = argc == 3 && std::string_view(argv[1]) == "read";
    if (argc != 3) {
        (void)std::fputs("usage: halvet-peer-floor IN OUT | read IN\n", stderr);
        return 2;
    }
    const char* const source = readOnly ? argv[2] : argv[1];
    const int in = ::open(source, O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (in < 0 || ::fstat(in, &info) != 0) {
        std::perror(source);
        return 3;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    // Not zero-filled, unlike a std::string or a std::vector.
    const std::unique_ptr<char[]> data(new char[size]);  // NOLINT(modernize-avoid-c-arrays)
    if (!ReadAll(in, data.get(), size)) {
        std::perror(source);
        return 3;
    }
    ::close(in);
    const std::size_t lines = CountLines(data.get(), data.get() + size);
    if (!readOnly && !halvet::bench::Replace(argv[2], data.get(), size)) {
        std::perror(argv[2]);
        return 3;
    }
    std::printf("%zu lines\n", lines);
    return 0;
}
