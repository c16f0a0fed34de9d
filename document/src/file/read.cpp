// Whole-file reads, the same on every system: one buffer sized from the file, filled by as few
// reads as the system allows, a large file's in a few parts side by side. Allocation failures are
// left to the caller, which has changed nothing yet.

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "file/io.hpp"
#include "part_sizes.hpp"
#include "parts.hpp"
#include "text_encoding.hpp"

namespace halvet::detail {

namespace {

// How one part's read ended: the bytes it got, and the failure of its thread's read if one failed.
struct PartRead {
    std::size_t got = 0;
    bool failed = false;
    Halvet::Error failure;
};

// Reads data[from, to) from the file at the same offsets, over short reads, until it is full or
// the file ends.
void ReadPart(const OffsetReader& reader, char* data, std::size_t from, std::size_t to,
              PartRead& part) {
    while (from + part.got < to) {
        const std::size_t at = from + part.got;
        const std::ptrdiff_t got = reader.ReadAt(data + at, to - at, at);
        if (got < 0) {
            part.failed = true;
            part.failure = LastSystemFailure();  // errno is the thread's own
            return;
        }
        if (got == 0) {
            return;
        }
        part.got += static_cast<std::size_t>(got);
    }
}

// Reads data[0, size) in parts side by side and sets used to how much of it is the file's: all,
// or as far as the first part that ended short, where the file ended (it shrank meanwhile; what
// later parts read lies beyond that end). A part's failure before that fails the read.
bool ReadInParts(const OffsetReader& reader, std::size_t parts, std::size_t minimum, char* data,
                 std::size_t size, std::size_t& used, Halvet::Error& failure) {
    const std::size_t grain = std::max<std::size_t>(1, std::min(kReadPartGrain, minimum));
    const std::size_t grains = size / grain + (size % grain != 0 ? 1 : 0);
    const auto start = [&](std::size_t part) {
        return std::min(size, grain * (grains * part / parts));
    };
    std::vector<PartRead> read(parts);
    RunParts(parts, [&](std::size_t part) {
        ReadPart(reader, data, start(part), start(part + 1), read[part]);
    });
    used = 0;
    for (std::size_t part = 0; part < parts; ++part) {
        if (read[part].failed) {
            failure = read[part].failure;
            return false;
        }
        used += read[part].got;
        if (used < start(part + 1)) {
            break;
        }
    }
    return true;
}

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

// Reads the first bytes of the source into head, as many as it holds up to its size.
bool ReadHead(FileSource& source, std::array<char, 2>& head, std::size_t& got) {
    got = 0;
    while (got < head.size()) {
        const std::ptrdiff_t some = source.ReadSome(head.data() + got, head.size() - got);
        if (some < 0) {
            return false;
        }
        if (some == 0) {
            return true;
        }
        got += static_cast<std::size_t>(some);
    }
    return true;
}

}  // namespace

bool ReadOpenFile(FileSource& source, bool sized, std::uint64_t size, FileBytes& bytes,
                  Halvet::Error& failure, std::size_t threads) {
    // A regular file is read as far as its size at opening, and once more as far as a fresh look
    // shows it grew meanwhile (the byte beyond the size tells): a file that is still being written
    // is not followed for gigabytes. A pipe, a device or a file that reports no size (as in /proc)
    // is read to its end, unless a line grows longer than the model can hold.
    // A large one whose source reads at offsets is read in parts side by side as far as that size,
    // and then on by the same rules.
    // No file is read further than the model could hold of it, and one whose size alone says it is
    // larger is refused before its buffer is allocated.
    bool mayGrow = sized;
    constexpr std::size_t kMinimumChunk = std::size_t{64} << 10U;
    std::array<char, 2> head{};
    std::size_t headSize = 0;
    if (sized && size > LineStore::kMaxStoreSize) {
        if (!ReadHead(source, head, headSize)) {
            return false;
        }
        if (size > MostFileBytes({head.data(), headSize})) {
            failure = {Halvet::Reason::TooLarge};
            return false;
        }
    }
    bytes = FileBytes(sized ? static_cast<std::size_t>(size) + 1 : kMinimumChunk);
    std::memcpy(bytes.Data(), head.data(), headSize);
    std::size_t used = headSize;  // read on from there, unless the parts read it all again
    const OffsetReader* const reader = sized ? source.AtOffsets() : nullptr;
    // A file too small for two parts asks nothing of the system about its processors.
    const std::size_t minimum = PartSizesInUse().readMinimum;
    const bool mayPart = reader != nullptr && (minimum == 0 || size / minimum >= 2);
    const std::size_t parts =
        mayPart
            ? std::min(kReadMostParts, PartsFor(static_cast<std::size_t>(size), minimum, threads))
            : 1;
    if (parts > 1) {
        if (!ReadInParts(*reader, parts, minimum, bytes.Data(), static_cast<std::size_t>(size),
                         used, failure)) {
            return false;
        }
        if (used < size) {
            bytes.SetSize(used);
            return true;
        }
    }
    const auto readSome = [&](char* data, std::size_t most) {
        return parts > 1 ? reader->ReadAt(data, most, used) : source.ReadSome(data, most);
    };
    std::size_t lineStart = 0;
    for (;;) {
        if (used == bytes.Capacity()) {
            const std::uint64_t most =
                MostFileBytes({bytes.Data(), std::min<std::size_t>(used, head.size())});
            std::uint64_t larger = std::min<std::uint64_t>(bytes.Capacity() * 2, most + 1);
            if (sized) {
                std::uint64_t now = 0;
                if (!mayGrow || !source.CurrentSize(now) || now < used) {
                    break;
                }
                mayGrow = false;
                larger = now + 1;
            }
            if (larger > most + 1 || used > most) {
                failure = {Halvet::Reason::TooLarge};
                return false;
            }
            bytes.SetSize(used);
            bytes.Grow(static_cast<std::size_t>(larger));
        }
        const std::size_t asked = bytes.Capacity() - used;
        const std::ptrdiff_t got = readSome(bytes.Data() + used, asked);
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
        // A regular file reads short only at its end: one that gave all of its size and less than
        // the byte beyond has ended, and a small one is read in one call.
        if (sized && static_cast<std::size_t>(got) < asked && used >= size) {
            break;
        }
    }
    bytes.SetSize(used);
    return true;
}

bool ReadLockedFile(FileSource& source, bool sized, std::uint64_t size, const FileIdentity& id,
                    FileBytes& bytes, FileStamp& read, Halvet::Error& failure,
                    std::size_t threads) {
    if (!ReadOpenFile(source, sized, size, bytes, failure, threads)) {
        return false;
    }
    read = id;
    return true;
}

bool ReadWholeFile(const std::string& path, FileBytes& bytes, FileStamp& read,
                   Halvet::Error& failure, std::size_t threads) {
    failure = {};
    return ReadFileAt(path, bytes, read, failure, threads) || Failed(failure);
}

bool Failed(Halvet::Error& failure) {
    if (failure.reason == Halvet::Reason::None) {
        failure = LastSystemFailure();
    }
    return false;
}

}  // namespace halvet::detail
