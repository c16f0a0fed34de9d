// Save and SaveBytes: rebuild the lines from the model, settle their line ends, then write them,
// one as a file replaced whole, the other into a string. One writer serves both. A save of a file
// as read, its layout kept, skips the rebuild and writes the file's own bytes.

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "byte_order_mark.hpp"
#include "file/io.hpp"
#include "halvet/halvet.hpp"
#include "parts.hpp"
#include "text_encoding.hpp"

namespace {

using halvet::detail::kByteOrderMark;
using halvet::detail::LineEnd;
using halvet::detail::LineEndBytes;
using halvet::detail::LineRef;
using halvet::detail::LineStore;
using halvet::detail::TextEncoding;

// Collects the bytes of SaveBytes, through the calls of BufferedFileWriter.
class StringWriter {
public:
    explicit StringWriter(std::string& out) : out_(out) {}
    void Write(std::string_view bytes) { out_.append(bytes); }
    void WriteLine(std::string_view text, LineEnd end) {
        out_.append(text);
        out_.append(LineEndBytes(end));
    }

private:
    std::string& out_;
};

// Encodes text as UTF-16 a piece at a time through a block allocated before the writing starts,
// so that writing never allocates, and so never throws half-way through a file.
class Utf16Block {
public:
    Utf16Block() : block_(2 * kPiece, '\0') {}

    template <class Writer>
    void Write(Writer& out, std::string_view text, bool bigEndian) {
        while (!text.empty()) {
            std::size_t take = std::min(text.size(), kPiece);
            while (take < text.size() && take > 0 && IsContinuation(text[take])) {
                --take;  // a piece ends before a code point, not inside it
            }
            if (take == 0) {
                take = std::min(text.size(), kPiece);
            }
            const std::size_t size =
                halvet::detail::EncodeUtf16(text.substr(0, take), bigEndian, block_.data());
            out.Write({block_.data(), size});
            text.remove_prefix(take);
        }
    }

private:
    static constexpr std::size_t kPiece = std::size_t{32} << 10U;  // UTF-8 bytes; at most twice out
    static bool IsContinuation(char byte) {
        return (static_cast<unsigned char>(byte) & 0xC0U) == 0x80U;
    }
    std::string block_;
};

// Compares the bytes of a save with the file as read, in order, without keeping them.
class ComparingWriter {
public:
    explicit ComparingWriter(std::string_view expected) : rest_(expected) {}
    void Write(std::string_view bytes) {
        if (same_ && rest_.starts_with(bytes)) {
            rest_.remove_prefix(bytes.size());
        } else {
            same_ = false;
        }
    }
    void WriteLine(std::string_view text, LineEnd end) {
        Write(text);
        Write(LineEndBytes(end));
    }
    [[nodiscard]] bool SameWhole() const { return same_ && rest_.empty(); }

private:
    std::string_view rest_;
    bool same_ = true;
};

template <class Writer>
class Utf16Writer {
public:
    Utf16Writer(Writer& out, Utf16Block& block, bool bigEndian)
        : out_(out), block_(block), bigEndian_(bigEndian) {}
    void Write(std::string_view bytes) { block_.Write(out_, bytes, bigEndian_); }
    void WriteLine(std::string_view text, LineEnd end) {
        block_.Write(out_, text, bigEndian_);
        block_.Write(out_, LineEndBytes(end), bigEndian_);
    }

private:
    Writer& out_;
    Utf16Block& block_;
    bool bigEndian_;
};

// Lines that follow one another in the file, each with the end it was read with, go out as one
// run of the file's bytes, which a large run takes to the file without a copy: after a read that
// is most of the file. The bytes are the same as line by line.
template <class Writer>
void WriteLines(Writer& out, bool mark, const halvet::detail::LineList& lines,
                const LineStore& store) {
    if (mark) {
        out.Write(kByteOrderMark);
    }
    const char* runStart = nullptr;
    const char* runEnd = nullptr;
    const auto writeRun = [&] {
        if (runStart != runEnd) {
            out.Write({runStart, static_cast<std::size_t>(runEnd - runStart)});
        }
        runStart = runEnd = nullptr;
    };
    for (const LineRef line : lines) {
        const std::string_view text = store.View(line);
        if (line.EndFollows()) {
            if (text.data() != runEnd) {
                writeRun();
                runStart = text.data();
            }
            runEnd = text.data() + text.size() + halvet::detail::LineEndSize(line.End());
            continue;
        }
        writeRun();
        out.WriteLine(text, line.End());
    }
    writeRun();
}

// block: the encoder's block for a UTF-16 document.
template <class Writer>
void WriteDocument(Writer& out, TextEncoding encoding, Utf16Block* block, bool mark,
                   const halvet::detail::LineList& lines, const LineStore& store) {
    if (encoding == TextEncoding::Utf8 || block == nullptr) {
        WriteLines(out, mark, lines, store);
    } else {
        Utf16Writer encoder(out, *block, encoding == TextEncoding::Utf16Be);
        WriteLines(encoder, mark, lines, store);
    }
}

}  // namespace

std::uint64_t Halvet::SettleLineEnds(bool& mark, bool& changed) {
    // Reading strips one leading mark, so a first line that begins with those bytes (an other line
    // moved to the top by the rebuild) needs a mark before it to read back as itself.
    // Likewise a UTF-16 mark there would make the file read back as UTF-16; the UTF-8 mark before
    // it keeps the file UTF-8.
    const std::string_view first = Lines.empty() ? std::string_view{} : Text(Lines.front());
    mark = hadByteOrderMark_ || first.starts_with(kByteOrderMark) ||
           first.starts_with(halvet::detail::kUtf16LeMark) ||
           first.starts_with(halvet::detail::kUtf16BeMark);
    // Only the file's last line, and blank lines the rebuild added, have no line end of their own.
    // The last line stays without one only while the layout is kept and it is still the last.
    const std::size_t count = Lines.size();
    const bool keep = KeepsLayout();
    const auto ownEnd = [&](std::size_t i) {
        const LineRef line = Lines[i];
        return line.End() == LineEnd::None && !(keep && i + 1 == count && line.Size() > 0)
                   ? lineEnd_
                   : line.End();
    };
    // A large list is settled in parts, each on a thread of its own. A line's end depends on the
    // line before only through whether that one ends in a lone CR, which its own end tells (the
    // one change that looks back gives CR LF): the line before each part is read before any part
    // writes.
    const std::size_t parts =
        halvet::detail::PartsFor(count * sizeof(LineRef), halvet::detail::kSettlePartBytes,
                                 static_cast<std::size_t>(threads_));
    std::vector<LineEnd> before(parts, LineEnd::None);
    for (std::size_t p = 1; p < parts; ++p) {
        before[p] = ownEnd((count * p / parts) - 1);
    }
    std::vector<std::uint64_t> sizes(parts, 0);
    std::vector<char> changes(parts, 0);
    const bool utf16 = encoding_ != Encoding::Utf8;
    halvet::detail::RunParts(parts, [&](std::size_t p) {
        std::uint64_t size = 0;
        bool partChanged = false;
        LineEnd previous = before[p];
        for (std::size_t i = count * p / parts; i < count * (p + 1) / parts; ++i) {
            LineRef& line = Lines[i];
            const LineEnd own = ownEnd(i);
            LineEnd end = own;
            // A lone CR and then an empty line's lone LF would read back as one CR LF, one line
            // fewer.
            if (previous == LineEnd::Cr && line.Size() == 0 && end == LineEnd::Lf) {
                end = LineEnd::CrLf;
            }
            if (end != line.End()) {
                line = line.WithEnd(end);
                partChanged = true;
            }
            previous = own;
            size += utf16 ? halvet::detail::Utf16Size(Text(line)) +
                                (2 * halvet::detail::LineEndSize(end))
                          : line.Size() + halvet::detail::LineEndSize(end);
        }
        sizes[p] = size;
        changes[p] = partChanged ? 1 : 0;
    });
    std::uint64_t size = mark ? (utf16 ? 2 : kByteOrderMark.size()) : 0;
    changed = false;
    for (std::size_t p = 0; p < parts; ++p) {
        size += sizes[p];
        changed = changed || changes[p] != 0;
    }
    return size;
}

bool Halvet::Save() try {
    bytesAsRead_ = false;
    // With the layout kept, lines that no edit changed come out of a rebuild as they went in.
    const bool asRead = KeepsLayout() && LinesAsRead() && !Lines.empty();
    if (!asRead) {
        RebuildLines();
    }
    bool mark = false;
    bool endsChanged = false;
    const std::uint64_t size = SettleLineEnds(mark, endsChanged);
    if (endsChanged) {
        LinesChanged();
    }
    // Lines as read that keep their ends are the file's bytes from the first line on, in one run.
    std::string_view asFile = store_.FileView();
    if (hadByteOrderMark_) {
        asFile.remove_prefix(kByteOrderMark.size());
    }
    const bool wholeFile = asRead && !endsChanged && encoding_ == Encoding::Utf8 &&
                           size == asFile.size() + (mark ? kByteOrderMark.size() : 0);
    std::unique_ptr<Utf16Block> block;
    if (encoding_ != Encoding::Utf8) {
        block = std::make_unique<Utf16Block>();
    }
    Error failure;
    if (!halvet::detail::ReplaceFileContent(
            Path_, size,
            [&](halvet::detail::BufferedFileWriter& out) {
                if (wholeFile) {
                    if (mark) {
                        out.Write(kByteOrderMark);
                    }
                    out.Write(asFile);
                } else {
                    WriteDocument(out, encoding_, block.get(), mark, Lines, store_);
                }
            },
            pathFile_, failure)) {
        return Fail(failure);
    }
    return Succeed();
} catch (const std::bad_alloc&) {
    // Thrown before the first byte is written (the writers themselves never throw): the file is as
    // it was, and new files are removed on the way out.
    return Fail(Reason::OutOfMemory);
}

std::string Halvet::SaveBytes() try {
    RebuildLines();
    bool mark = false;
    bool endsChanged = false;
    const std::uint64_t size = SettleLineEnds(mark, endsChanged);
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(size));
    StringWriter out(bytes);
    Utf16Block block;
    WriteDocument(out, encoding_, &block, mark, Lines, store_);
    return bytes;
} catch (const std::bad_alloc&) {
    return {};
}

bool Halvet::SaveWouldChange() try {
    RebuildLines();
    bool mark = false;
    bool endsChanged = false;
    const std::uint64_t size = SettleLineEnds(mark, endsChanged);
    if (!bytesAsRead_) {
        return true;
    }
    const std::string_view read = store_.FileView();
    if (encoding_ == Encoding::Utf8 && size != read.size()) {
        return true;
    }
    // A UTF-16 file is held as UTF-8, and its encoding turns equal UTF-8 into equal UTF-16.
    ComparingWriter out(read);
    WriteLines(out, mark, Lines, store_);
    return !out.SameWhole();
} catch (const std::bad_alloc&) {
    return true;
}
