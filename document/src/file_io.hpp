#pragma once

// The file input/output layer: whole-file reads and buffered writes on the operating system's
// calls, so that loading is one read into one buffer and saving is a few large writes, and the
// replacement of a file that a failed or interrupted save never leaves damaged.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "halvet/detail/line_store.hpp"

namespace halvet::detail {

// Reads the file at path into bytes: a regular file as far as its size (and what it grew by while
// being read), anything else to its end. Returns false, with bytes unspecified, when the file
// cannot be opened or a read fails (a folder, no right to read, an I/O error), or when a file
// without a size holds a line longer than LineStore::kMaxLineSize. Throws std::bad_alloc when the
// bytes do not fit in memory.
bool ReadWholeFile(const std::string& path, FileBytes& bytes);

// Writes to an open descriptor through one buffer. Failures are remembered: after the first one
// nothing more is written, and Finish reports it.
class BufferedFileWriter {
public:
    BufferedFileWriter() = default;
    BufferedFileWriter(const BufferedFileWriter&) = delete;
    BufferedFileWriter& operator=(const BufferedFileWriter&) = delete;
    ~BufferedFileWriter() = default;

    // Starts writing a file of about size bytes at the descriptor's current offset; the
    // descriptor stays the caller's.
    void Begin(int fd, std::uint64_t size);
    void Write(std::string_view bytes);
    // Writes text followed by CR LF.
    void WriteLine(std::string_view text);
    // Flushes. Returns true only when every write succeeded.
    bool Finish();
    [[nodiscard]] std::uint64_t Written() const { return written_; }

private:
    void Allocate(std::size_t size);
    void Flush();
    void WriteAll(std::string_view bytes);

    static constexpr std::size_t kBufferSize = std::size_t{1} << 20U;
    static constexpr std::string_view kLineEnd = "\r\n";

    int fd_ = -1;
    bool failed_ = false;
    std::uint64_t written_ = 0;
    std::string buffer_;  // sized once; used_ bytes of it wait to be written
    std::size_t used_ = 0;
};

// Produces the whole content of the file. It may be called more than once, each time on a fresh
// start, and must produce the same bytes each time.
using ContentWriter = std::function<void(BufferedFileWriter&)>;

// Replaces the file at path with the size bytes that writeContent produces. The bytes go to a new
// file in the target's folder, reach the disk, and the new file is then renamed over the target,
// so the target holds either its old content or the new one, whatever happens meanwhile. A
// symbolic link at path stays and the file it points to is replaced; an existing file keeps its
// permission bits, and its owner and group where the process may set them. Where the folder
// refuses a new file but the file is writable, or the file has further hard links, or it is no
// regular file, or it cannot be renamed over (a sticky folder, a mount), the file is written in
// place instead.
// Returns false, with the target untouched and no new file left behind, when anything fails
// before the rename; false also when writing in place fails, or when the folder cannot be synced
// after the rename (the target then holds the new content, maybe not yet on disk).
bool ReplaceFile(const std::string& path, std::uint64_t size, const ContentWriter& writeContent);

}  // namespace halvet::detail
