// Whole-file reads, the same on every system: one buffer sized from the file, filled by as few
// reads as the system allows. Allocation failures are left to the caller, which has changed nothing
// yet.

#include "file/io.hpp"

namespace halvet::detail {

namespace {

// Where the line after the last CR or LF of data[from, to) starts, or lineStart when it holds none.
std::size_t AfterLastLineEnd(const char* data, std::size_t from, std::size_t to,
                             std::size_t lineStart) {
    for (std::size_t i = to; i > from; --i) {
        if (data[i - 1] == '\r' || data[i - 1] == '\n') {
            return i;
        }
    }
    return lineStart;
}

}  // namespace

bool ReadOpenFile(FileSource& source, bool sized, std::uint64_t size, FileBytes& bytes,
                  Halvet::Error& failure) {
    // A regular file is read as far as its size at opening, and once more as far as a fresh look
    // shows it grew meanwhile (the byte beyond the size tells): a file that is still being written
    // is not followed for gigabytes. A pipe, a device or a file that reports no size (as in /proc)
    // is read to its end, unless a line grows longer than the model can hold.
    bool mayGrow = sized;
    constexpr std::size_t kMinimumChunk = std::size_t{64} << 10U;
    bytes = FileBytes(sized ? static_cast<std::size_t>(size) + 1 : kMinimumChunk);
    std::size_t used = 0;
    std::size_t lineStart = 0;
    for (;;) {
        if (used == bytes.Capacity()) {
            std::size_t larger = bytes.Capacity() * 2;
            if (sized) {
                std::uint64_t now = 0;
                if (!mayGrow || !source.CurrentSize(now) || now < used) {
                    break;
                }
                mayGrow = false;
                larger = static_cast<std::size_t>(now) + 1;
            }
            bytes.SetSize(used);
            bytes.Grow(larger);
        }
        const std::ptrdiff_t got = source.ReadSome(bytes.Data() + used, bytes.Capacity() - used);
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        lineStart =
            AfterLastLineEnd(bytes.Data(), used, used + static_cast<std::size_t>(got), lineStart);
        used += static_cast<std::size_t>(got);
        if (!sized && used - lineStart > LineStore::kMaxLineSize) {
            failure = {Halvet::Reason::TooLarge};
            return false;
        }
    }
    bytes.SetSize(used);
    return true;
}

bool Failed(Halvet::Error& failure) {
    if (failure.reason == Halvet::Reason::None) {
        failure = LastSystemFailure();
    }
    return false;
}

}  // namespace halvet::detail
