// The parallel floor: the least a program that may use every processor can spend on loading a file
// and saving it safely, and on taking bytes already in memory.
//
//   halvet-peer-parallel-floor read IN          reads IN in parts on threads, counts its lines
//   halvet-peer-parallel-floor save IN OUT      the same, then replaces OUT with IN's bytes
//   halvet-peer-parallel-floor bytes IN REPS    the in-memory floor of ReadBytes, timed in-process
//   halvet-peer-parallel-floor small IN REPS    open, read, memchr, close of a small file, timed
//
// The block is anonymous memory aligned to 2 MiB with huge pages asked for. It is split into as
// many parts as Halvet's cut makes, min(16, usable processors, size / 1 MiB), each starting on a 2
// MiB boundary, so that no two threads fault in the same huge page; each thread reads its part with
// pread in pieces that stay in cache while their LFs are counted (AVX2 where the processor has it,
// else SSE2). The save is the sequence Halvet's Save makes on Linux: O_TMPFILE, fallocate, write in
// blocks of 1 MiB, fsync, linkat, renameat, fsync of the folder.
//
// bytes and small print "<median ms a call> <CPU ms a call> <lines>": the process's start stays
// out.

#include <fcntl.h>
#include <immintrin.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "durable_save.hpp"

namespace {

constexpr std::size_t kMebibyte = std::size_t{1} << 20U;
constexpr std::size_t kHugePage = 2 * kMebibyte;
constexpr std::size_t kMostThreads = 16;
constexpr std::size_t kPiece = std::size_t{256} * 1024;  // read, then counted while in the L2 cache

__attribute__((target("avx2"))) std::size_t CountLfAvx2(const char* data, std::size_t size) {
    std::size_t count = 0;
    std::size_t i = 0;
    const __m256i lf = _mm256_set1_epi8('\n');
    for (; i + 64 <= size; i += 64) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + 32));
        const auto low = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, lf)));
        const auto high =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, lf)));
        count += static_cast<std::size_t>(
            __builtin_popcountll((static_cast<std::uint64_t>(high) << 32U) | low));
    }
    for (; i < size; ++i) {
        count += static_cast<std::size_t>(data[i] == '\n');
    }
    return count;
}

std::size_t CountLfSse2(const char* data, std::size_t size) {
    std::size_t count = 0;
    std::size_t i = 0;
    const __m128i lf = _mm_set1_epi8('\n');
    for (; i + 16 <= size; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        count += static_cast<std::size_t>(
            __builtin_popcount(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, lf)))));
    }
    for (; i < size; ++i) {
        count += static_cast<std::size_t>(data[i] == '\n');
    }
    return count;
}

std::size_t CountLf(const char* data, std::size_t size) {
    static const bool avx2 = static_cast<bool>(__builtin_cpu_supports("avx2"));
    return avx2 ? CountLfAvx2(data, size) : CountLfSse2(data, size);
}

std::size_t UsableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        return std::max(1, CPU_COUNT(&set));
    }
    return std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
}

// As many parts as Halvet's cut makes of so many bytes.
std::size_t PartsFor(std::size_t size) {
    const std::size_t most = std::min(kMostThreads, UsableProcessors());
    return std::clamp<std::size_t>(size / kMebibyte, 1, most);
}

// One block of anonymous memory aligned to 2 MiB, huge pages asked for; its pages are not touched.
class Block {
public:
    explicit Block(std::size_t size) : size_(size) {
        mapped_ = ((size + kHugePage - 1) / kHugePage + 1) * kHugePage;
        void* mapping =
            ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED) {
            std::perror("mmap");
            std::exit(3);
        }
        base_ = static_cast<char*>(mapping);
        const auto address = reinterpret_cast<std::uintptr_t>(base_);
        data_ = base_ + ((kHugePage - address % kHugePage) % kHugePage);
        (void)::madvise(data_, mapped_ - static_cast<std::size_t>(data_ - base_), MADV_HUGEPAGE);
    }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block() { ::munmap(base_, mapped_); }
    [[nodiscard]] char* Data() const { return data_; }
    [[nodiscard]] std::size_t Size() const { return size_; }

private:
    std::size_t size_;
    std::size_t mapped_ = 0;
    char* base_ = nullptr;
    char* data_ = nullptr;
};

// Runs work(begin, end) on parts of [0, size) that start on 2 MiB boundaries, part 0 on the calling
// thread, and returns the sum of what each returned.
template <class Work>
std::size_t InParts(std::size_t size, const Work& work) {
    const std::size_t parts = PartsFor(size);
    std::vector<std::size_t> bounds(parts + 1, size);
    bounds[0] = 0;
    for (std::size_t i = 1; i < parts; ++i) {
        // Rounded up, so that the calling thread's part 0 is never the empty one.
        bounds[i] = std::min(size, (size / parts * i + kHugePage - 1) / kHugePage * kHugePage);
    }
    std::vector<std::size_t> results(parts, 0);
    std::vector<std::thread> threads;
    threads.reserve(parts - 1);
    for (std::size_t i = 1; i < parts; ++i) {
        // A part that the rounding to 2 MiB left empty starts no thread.
        if (bounds[i] < bounds[i + 1]) {
            threads.emplace_back([&, i] { results[i] = work(bounds[i], bounds[i + 1]); });
        }
    }
    results[0] = work(bounds[0], bounds[1]);
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::size_t total = 0;
    for (const std::size_t result : results) {
        total += result;
    }
    return total;
}

// Reads the whole file into block in parts; the LF count, or SIZE_MAX on a failed read.
std::size_t ReadAndCount(int fd, const Block& block) {
    std::atomic<bool> failed{false};
    const std::size_t lines = InParts(block.Size(), [&](std::size_t begin, std::size_t end) {
        std::size_t count = 0;
        while (begin < end) {
            const std::size_t want = std::min(kPiece, end - begin);
            const ssize_t got = ::pread(fd, block.Data() + begin, want, static_cast<off_t>(begin));
            if (got <= 0) {
                failed = true;
                return count;
            }
            count += CountLf(block.Data() + begin, static_cast<std::size_t>(got));
            begin += static_cast<std::size_t>(got);
        }
        return count;
    });
    return failed ? SIZE_MAX : lines;
}

// Calls once() reps times; prints the median wall time and the mean CPU time of a call.
template <class Once>
void Timed(long reps, const Once& once) {
    std::vector<double> walls;
    std::size_t lines = 0;
    const double cpuBefore = halvet::bench::CpuSeconds();
    for (long i = 0; i < reps; ++i) {
        const auto start = std::chrono::steady_clock::now();
        lines = once();
        walls.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    const double cpu = (halvet::bench::CpuSeconds() - cpuBefore) / static_cast<double>(reps);
    std::nth_element(walls.begin(), walls.begin() + static_cast<long>(walls.size() / 2),
                     walls.end());
    std::printf("%.6f %.6f %zu\n", walls[walls.size() / 2] * 1e3, cpu * 1e3, lines);
}

int OpenSized(const char* path, std::size_t& size) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        std::perror(path);
        std::exit(3);
    }
    size = static_cast<std::size_t>(info.st_size);
    return fd;
}

int Usage() {
    (void)std::fputs(
        "usage: halvet-peer-parallel-floor read IN | save IN OUT | bytes IN REPS | small IN REPS\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return Usage();
    }
    const std::string_view mode = argv[1];
    const char* const source = argv[2];
    if ((mode == "read" && argc == 3) || (mode == "save" && argc == 4)) {
        std::size_t size = 0;
        const int in = OpenSized(source, size);
        const Block block(size);
        const std::size_t lf = ReadAndCount(in, block);
        if (lf == SIZE_MAX) {
            std::perror(source);
            return 3;
        }
        ::close(in);
        if (mode == "save" && !halvet::bench::Replace(argv[3], block.Data(), size)) {
            std::perror(argv[3]);
            return 3;
        }
        const bool unended = size > 0 && block.Data()[size - 1] != '\n';
        std::printf("%zu lines\n", lf + static_cast<std::size_t>(unended));
        return 0;
    }
    if (argc != 4 || (mode != "bytes" && mode != "small")) {
        return Usage();
    }
    const long reps = std::max(1L, std::strtol(argv[3], nullptr, 10));
    if (mode == "small") {
        // What any reader of a small file does at least: the calls, the copy and a look at each LF.
        std::vector<char> buffer(std::size_t{64} * 1024);
        Timed(reps, [&] {
            const int fd = ::open(source, O_RDONLY | O_CLOEXEC);
            const ssize_t got = fd < 0 ? -1 : ::read(fd, buffer.data(), buffer.size());
            std::size_t lines = 0;
            for (const char *pos = buffer.data(), *end = pos + std::max<ssize_t>(got, 0); pos < end;
                 ++lines) {
                const void* lf = std::memchr(pos, '\n', static_cast<std::size_t>(end - pos));
                pos = lf == nullptr ? end : static_cast<const char*>(lf) + 1;
            }
            ::close(fd);
            return lines;
        });
        return 0;
    }
    // The in-memory floor: each call copies the bytes into a fresh block and counts their lines,
    // in as many parts as Halvet's cut, as ReadBytes takes them into a store of its own.
    std::size_t size = 0;
    const int in = OpenSized(source, size);
    std::string text(size, '\0');
    if (::read(in, text.data(), size) != static_cast<ssize_t>(size)) {
        std::perror(source);
        return 3;
    }
    ::close(in);
    Timed(reps, [&] {
        const Block block(size);
        return InParts(size, [&](std::size_t begin, std::size_t end) {
            std::size_t count = 0;
            for (; begin < end; begin += kPiece) {
                const std::size_t piece = std::min(kPiece, end - begin);
                std::memcpy(block.Data() + begin, text.data() + begin, piece);
                count += CountLf(block.Data() + begin, piece);
            }
            return count;
        });
    });
    return 0;
}
