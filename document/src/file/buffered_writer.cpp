// The writer that every save goes through: a few large writes rather than one per line.

#include <algorithm>
#include <cstring>
#include <new>

#include "file/io.hpp"

namespace halvet::detail {

void BufferedFileWriter::Begin(NativeFile file, std::uint64_t size) {
    file_ = file;
    failed_ = false;
    written_ = 0;
    used_ = 0;
    // A small file needs no large buffer; a large one is written a buffer at a time.
    Allocate(static_cast<std::size_t>(std::min<std::uint64_t>(size, kBufferSize)));
}

// A writer that cannot get its buffer fails like a failed write, rather than throw out of a save
// that may already be writing in place.
void BufferedFileWriter::Allocate(std::size_t size) {
    try {
        buffer_.resize(size);
    } catch (const std::bad_alloc&) {
        failed_ = true;
        SetNoMemoryError();  // what the save that fails says
    }
}

void BufferedFileWriter::Write(std::string_view bytes) {
    if (failed_ || bytes.empty()) {
        return;
    }
    if (bytes.size() <= buffer_.size() - used_) {
        std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
        used_ += bytes.size();
        return;
    }
    Flush();
    // A long run of bytes goes out a buffer's size at a time without a copy; its rest is buffered.
    while (bytes.size() >= kBufferSize && !failed_) {
        WriteAll(bytes.substr(0, kBufferSize));
        bytes.remove_prefix(kBufferSize);
    }
    if (failed_ || bytes.empty()) {
        return;
    }
    if (bytes.size() > buffer_.size()) {
        Allocate(kBufferSize);  // the size given to Begin was too small a guess
        if (failed_) {
            return;
        }
    }
    std::memcpy(buffer_.data(), bytes.data(), bytes.size());
    used_ = bytes.size();
}

void BufferedFileWriter::WriteLine(std::string_view text, LineEnd end) {
    // Millions of short lines: one room check and two fixed-size copies each, the common case.
    const std::size_t endSize = LineEndSize(end);
    if (!failed_ && text.size() + 2 <= buffer_.size() - used_) {
        if (!text.empty()) {  // an empty line's view may hold no pointer at all
            std::memcpy(buffer_.data() + used_, text.data(), text.size());
        }
        std::memcpy(buffer_.data() + used_ + text.size(), LineEndPadded(end), 2);
        used_ += text.size() + endSize;
        return;
    }
    Write(text);
    Write(LineEndBytes(end));
}

void BufferedFileWriter::Flush() {
    WriteAll({buffer_.data(), used_});
    used_ = 0;
}

void BufferedFileWriter::WriteAll(std::string_view bytes) {
    std::size_t done = 0;
    while (!failed_ && done < bytes.size()) {
        const std::size_t put = WriteSome(file_, bytes.data() + done, bytes.size() - done);
        if (put == 0) {
            failed_ = true;
            break;
        }
        done += put;
    }
    written_ += done;
}

bool BufferedFileWriter::Finish() {
    if (!failed_) {
        Flush();
    }
    return !failed_;
}

}  // namespace halvet::detail
