// Read and ReadBytes: the whole file in one buffer first, then the lines cut and the model built
// from them, and only then the object changed, so a failed read leaves everything as it was.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

#include "byte_order_mark.hpp"
#include "file/io.hpp"
#include "halvet/halvet.hpp"
#include "line_grammar_common.hpp"
#include "line_grammar_exact.hpp"
#include "line_scan.hpp"
#include "text_encoding.hpp"

namespace {

using halvet::detail::kByteOrderMark;
using halvet::detail::LineEnd;
using halvet::detail::LineKind;
using halvet::detail::LineRef;
using halvet::detail::LineStore;
constexpr std::size_t kMaxCount = std::numeric_limits<std::int32_t>::max();

// What the cut makes of each line in one grammar, so that the exact one's pays nothing for the
// other's tests: its entry in the line list, written through a pointer, and a call of onHeader
// with the index of each header line there. The cut copies it into its loop and back out, so that
// what changes from line to line stays in registers rather than being stored and read back.
template <bool kCommon, class OnHeader>
struct LineSink {
    LineRef* first;
    LineRef* out;
    LineRef* outEnd;
    OnHeader* onHeader;
    bool keyOpen = false;  // the last line was a key line or continued its value
    std::size_t keyIndent = 0;

    bool operator()(const char* data, std::size_t begin, std::size_t lineEnd, bool hasEquals,
                    LineEnd ending) {
        if (lineEnd - begin > LineStore::kMaxLineSize || out == outEnd) {
            return false;
        }
        LineKind kind = LineKind::Other;
        if constexpr (kCommon) {
            const std::string_view text(data + begin, lineEnd - begin);
            if (keyOpen && halvet::detail::common::Continues(text, keyIndent)) {
                // The line joins the key line above it: the two are one entry of the lines and of
                // the model, so that the key's value, its deletion and its replacement take them
                // together.
                LineRef& unit = out[-1];
                const std::uint64_t size = lineEnd - unit.Offset();
                if (size > LineStore::kMaxLineSize) {
                    return false;
                }
                unit = LineRef::InFile(unit.Offset(), static_cast<std::uint32_t>(size),
                                       LineKind::Key, ending);
                return true;
            }
            kind = halvet::detail::common::KindOf(text, hasEquals);
            keyOpen = kind == LineKind::Key;
            if (keyOpen) {
                keyIndent = halvet::detail::common::IndentOf(text);
            }
        } else {
            // Both bytes are the file's even for an empty line, whose kind they do not decide: its
            // first is its line end's, its last the byte before it (a line end, or the byte-order
            // mark), and at the very start the same first byte.
            kind = halvet::detail::exact::KindByEnds(
                data[begin], data[lineEnd - (lineEnd > 0 ? 1 : 0)], lineEnd - begin, hasEquals);
        }
        *out = LineRef::InFile(begin, static_cast<std::uint32_t>(lineEnd - begin), kind, ending);
        ++out;
        if (kind == LineKind::Section) {
            (*onHeader)(static_cast<std::size_t>(out - first) - 1);
        }
        return true;
    }
};

}  // namespace

bool Halvet::Read() try {
    halvet::detail::FileBytes bytes;
    halvet::detail::FileStamp read;
    Error failure;
    if (!halvet::detail::ReadWholeFile(Path_, bytes, read, failure)) {
        return Fail(failure);
    }
    if (!Load(std::move(bytes))) {
        return false;
    }
    pathFile_ = read;
    return Succeed();
} catch (const std::bad_alloc&) {
    return Fail(Reason::OutOfMemory);
}

bool Halvet::ReadBytes(std::string_view bytes) try {
    halvet::detail::FileBytes copy(bytes.size());
    if (!bytes.empty()) {
        std::memcpy(copy.Data(), bytes.data(), bytes.size());
    }
    copy.SetSize(bytes.size());
    if (!Load(std::move(copy))) {
        return false;
    }
    pathFile_ = {};  // the file at Path holds other bytes
    return Succeed();
} catch (const std::bad_alloc&) {
    return Fail(Reason::OutOfMemory);
}

bool Halvet::Load(halvet::detail::FileBytes&& read) {
    if (read.Size() == 0) {
        return Fail(Reason::Empty);
    }
    // A UTF-16 file is cut and held as UTF-8; its mark becomes the UTF-8 mark, which the save
    // writes back as the UTF-16 one.
    const std::string_view raw(read.Data(), read.Size());
    Encoding encoding = Encoding::Utf8;
    if (raw.starts_with(halvet::detail::kUtf16LeMark)) {
        encoding = Encoding::Utf16Le;
    } else if (raw.starts_with(halvet::detail::kUtf16BeMark)) {
        encoding = Encoding::Utf16Be;
    }
    halvet::detail::FileBytes decoded;
    if (encoding != Encoding::Utf8 &&
        !halvet::detail::DecodeUtf16(raw, encoding == Encoding::Utf16Be, decoded)) {
        return Fail(Reason::NotUtf16);
    }
    halvet::detail::FileBytes bytes =
        encoding == Encoding::Utf8 ? std::move(read) : std::move(decoded);

    // Windows tools start UTF-8 files with a byte-order mark; it is no part of the first line, or a
    // header there would go unseen.
    const std::size_t end = bytes.Size();
    if (end > halvet::detail::LineStore::kMaxStoreSize) {
        return Fail(Reason::TooLarge);  // beyond the offsets that a line reference holds
    }
    const char* const data = bytes.Data();
    const bool byteOrderMark = std::string_view(data, end).starts_with(kByteOrderMark);
    const std::size_t start = byteOrderMark ? kByteOrderMark.size() : 0;

    halvet::detail::LineList lines;
    const halvet::detail::ScanForm form = halvet::detail::ScanFormFor(end - start);
    const std::size_t lineCount = halvet::detail::CountLines(data + start, end - start, form);
    if (lineCount > kMaxCount) {
        return Fail(Reason::TooLarge);  // the cut below would stop at the same line
    }
    // Sized at once and written through a pointer, which stays in a register: a push_back would
    // store and reload the list's end every line.
    lines.resize(lineCount);
    std::vector<SectionEntry> sections;
    // Every kKeyIndexStep-th key line of the sections: the index that finds them.
    std::vector<std::uint32_t> keyIndex;
    keyIndex.reserve(lineCount / kKeyIndexStep + 1);
    std::uint32_t keys = 0;  // the key lines of the sections so far
    // The key lines among lines[from, to) are those of the last section.
    const auto closeSection = [&](std::size_t from, std::size_t to) {
        SectionEntry& section = sections.back();
        section.FirstKey = keys;
        for (std::size_t i = from; i < to; ++i) {
            if (lines[i].Kind() == LineKind::Key) {
                if (keys % kKeyIndexStep == 0) {
                    keyIndex.push_back(static_cast<std::uint32_t>(i));
                }
                ++keys;
            }
        }
        section.KeyLineCount = static_cast<std::int32_t>(keys - section.FirstKey);
    };
    const auto holdsKey = [&](std::size_t to) {
        return std::any_of(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(to),
                           [](LineRef line) { return line.Kind() == LineKind::Key; });
    };
    // The section whose lines begin at from ends before line to: its key lines are counted then.
    // In the common grammar key lines above the first header make the section "", which has no
    // header line; in the exact one they belong to no section.
    const auto endSection = [&](std::size_t from, std::size_t to) {
        if (!sections.empty()) {
            closeSection(from, to);
        } else if (grammar_ == Grammar::Common && holdsKey(to)) {
            sections.emplace_back();
            closeSection(0, to);
        }
    };
    // CR LF, CR alone and LF alone each end a line; a line end at the very end starts no empty
    // line.
    halvet::detail::LineEndCounts endCounts;
    std::size_t sectionFrom = 0;
    // Out of the loop: a header comes every twenty lines or so, and its work would take the
    // registers that the loop keeps its state in.
    const auto onHeader = [&](std::size_t at) HALVET_NEVER_INLINE {
        endSection(sectionFrom, at);
        sections.emplace_back().HeaderId = static_cast<std::uint32_t>(at);
        sectionFrom = at + 1;
    };
    const auto cutLines = [&](auto commonTag) {
        LineSink<decltype(commonTag)::value, decltype(onHeader)> sink{
            lines.data(), lines.data(), lines.data() + lines.size(), &onHeader};
        if (!halvet::detail::CutLines(data, start, end, sink, endCounts, form)) {
            return false;
        }
        const auto cutCount = static_cast<std::size_t>(sink.out - sink.first);
        lines.resize(cutCount);
        endSection(sectionFrom, cutCount);
        return true;
    };
    const bool cut =
        grammar_ == Grammar::Common ? cutLines(std::true_type{}) : cutLines(std::false_type{});
    if (!cut) {
        return Fail(Reason::TooLarge);
    }
    // A last line without an end belongs to the last section when it is a key line.
    const bool endless = !lines.empty() && !sections.empty() &&
                         lines.back().Kind() == LineKind::Key &&
                         lines.back().End() == LineEnd::None;

    // New lines end as most lines of the file do, CR LF on a tie; as the caller chose when no line
    // had an end.
    const auto& count = endCounts;
    const bool readLineEnds = count.none < lines.size();
    LineEnd common = readLineEnds || crLfWhenNoneRead_ ? LineEnd::CrLf : LineEnd::Lf;
    if (count.lf > count.crLf && count.lf > count.cr) {
        common = LineEnd::Lf;
    } else if (count.cr > count.crLf && count.cr > count.lf) {
        common = LineEnd::Cr;
    }

    store_.AdoptFile(std::move(bytes));
    Lines = std::move(lines);
    Sections = std::move(sections);
    SectCount_ = static_cast<std::int32_t>(Sections.size());
    modelGrammar_ = grammar_;
    hadByteOrderMark_ = byteOrderMark;
    encoding_ = encoding;
    lineEnd_ = common;
    readLineEnds_ = readLineEnds;
    bytesAsRead_ = true;
    keyIndex_ = std::move(keyIndex);
    endlessKey_ = endless ? static_cast<std::uint32_t>(Lines.size() - 1) : kNoLine;
    compactEditsAt_ = kFirstEditCompaction;
    return true;  // nothing of the object has changed before these last steps, which cannot fail
}
