#pragma once

// The file input/output layer: whole-file reads and buffered writes on the operating system's
// calls, so that loading is one read into one buffer and saving is a few large writes.

#include <cstddef>
#include <string>
#include <string_view>

namespace halvet::detail {

// Reads every byte of the file at path into bytes. Returns false, with bytes unspecified, when the
// file cannot be opened or a read fails (a folder, no right to read, an I/O error).
bool ReadWholeFile(const std::string& path, std::string& bytes);

// Writes a file through one buffer. Failures are remembered: after the first one nothing more is
// written, and Close reports it.
class BufferedFileWriter {
public:
    BufferedFileWriter() = default;
    BufferedFileWriter(const BufferedFileWriter&) = delete;
    BufferedFileWriter& operator=(const BufferedFileWriter&) = delete;
    ~BufferedFileWriter();

    // Creates the file, or empties an existing one. Returns false when it cannot be opened.
    bool Open(const std::string& path);
    void Write(std::string_view bytes);
    // Flushes and closes. Returns true only when the open, every write and the close succeeded.
    bool Close();

private:
    void Flush();
    void WriteAll(std::string_view bytes);

    static constexpr std::size_t kBufferSize = std::size_t{1} << 20U;

    int fd_ = -1;
    bool failed_ = false;
    std::string buffer_;
};

}  // namespace halvet::detail
