// Read and ReadBytes: the whole file in one buffer first, then the lines cut and the model built
// from them, and only then the object changed, so a failed read leaves everything as it was.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "byte_order_mark.hpp"
#include "file/io.hpp"
#include "halvet/halvet.hpp"
#include "line_scan.hpp"
#include "line_sink.hpp"
#include "model_counts.hpp"
#include "split_cut.hpp"
#include "text_encoding.hpp"

namespace {

using halvet::detail::kByteOrderMark;
// Key lines are lines, so no more of them are loaded than lines: a load's total fits as well.
constexpr auto kMaxCount = static_cast<std::size_t>(halvet::detail::kMaxCount);

// The encoding its first bytes mark.
halvet::detail::TextEncoding EncodingOf(std::string_view raw) {
    using halvet::detail::TextEncoding;
    if (raw.starts_with(halvet::detail::kUtf16LeMark)) {
        return TextEncoding::Utf16Le;
    }
    if (raw.starts_with(halvet::detail::kUtf16BeMark)) {
        return TextEncoding::Utf16Be;
    }
    return TextEncoding::Utf8;
}

}  // namespace

bool Halvet::Read() try {
    halvet::detail::FileBytes bytes;
    halvet::detail::FileStamp read;
    Error failure;
    if (!halvet::detail::ReadWholeFile(Path_, bytes, read, failure,
                                       static_cast<std::size_t>(threads_))) {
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
    if (bytes.size() > halvet::detail::MostFileBytes(bytes)) {
        return Fail(Reason::TooLarge);  // before a copy that might not fit in memory
    }
    halvet::detail::FileBytes copy(bytes.size());
    copy.SetSize(bytes.size());
    // UTF-8 bytes are copied as they are cut, on many threads where they are many; others before.
    const bool utf8 = !bytes.empty() && EncodingOf(bytes) == Encoding::Utf8;
    if (!utf8 && !bytes.empty()) {
        std::memcpy(copy.Data(), bytes.data(), bytes.size());
    }
    if (!(utf8 ? LoadUtf8(std::move(copy), Encoding::Utf8, bytes.data()) : Load(std::move(copy)))) {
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
    const Encoding encoding = EncodingOf(raw);
    halvet::detail::FileBytes decoded;
    if (encoding != Encoding::Utf8 &&
        !halvet::detail::DecodeUtf16(raw, encoding == Encoding::Utf16Be, decoded)) {
        return Fail(Reason::NotUtf16);
    }
    return LoadUtf8(encoding == Encoding::Utf8 ? std::move(read) : std::move(decoded), encoding,
                    nullptr);
}

bool Halvet::LoadUtf8(halvet::detail::FileBytes&& bytes, Encoding encoding, const char* copyFrom) {
    // Windows tools start UTF-8 files with a byte-order mark; it is no part of the first line, or a
    // header there would go unseen.
    const std::size_t end = bytes.Size();
    if (end > halvet::detail::LineStore::kMaxStoreSize) {
        return Fail(Reason::TooLarge);  // beyond the offsets that a line reference holds
    }
    const char* const source = copyFrom != nullptr ? copyFrom : bytes.Data();
    const bool byteOrderMark = std::string_view(source, end).starts_with(kByteOrderMark);
    const std::size_t start = byteOrderMark ? kByteOrderMark.size() : 0;

    halvet::detail::LineList lines;
    std::vector<SectionEntry> sections;
    // Every kKeyIndexStep-th key line of the sections: the index that finds them.
    std::vector<std::uint32_t> keyIndex;
    // CR LF, CR alone and LF alone each end a line; a line end at the very end starts no empty
    // line.
    halvet::detail::LineEndCounts endCounts;
    const std::size_t parts =
        halvet::detail::CutPartsFor(end - start, static_cast<std::size_t>(threads_));
    if (parts == 1 && copyFrom != nullptr) {
        std::memcpy(bytes.Data(), copyFrom, end);
    }
    const bool cut =
        parts > 1 ? CutInParts(bytes, copyFrom, start, parts, lines, sections, keyIndex, endCounts)
                  : CutWhole(bytes, start, lines, sections, keyIndex, endCounts);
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
    CountKeys();
    modelGrammar_ = grammar_;
    hadByteOrderMark_ = byteOrderMark;
    encoding_ = encoding;
    lineEnd_ = common;
    readLineEnds_ = readLineEnds;
    bytesAsRead_ = true;
    linesAsRead_ = true;
    keyIndex_ = std::move(keyIndex);
    endlessKey_ = endless ? static_cast<std::uint32_t>(Lines.size() - 1) : kNoLine;
    compactEditsAt_ = kFirstEditCompaction;
    index_ = {};  // the new sections' names are indexed when a lookup first needs them
    return true;  // nothing of the object has changed before these last steps, which cannot fail
}

bool Halvet::CutWhole(const halvet::detail::FileBytes& bytes, std::size_t start,
                      halvet::detail::LineList& lines, std::vector<SectionEntry>& sections,
                      std::vector<std::uint32_t>& keyIndex,
                      halvet::detail::LineEndCounts& endCounts) const {
    const char* const data = bytes.Data();
    const std::size_t end = bytes.Size();
    const halvet::detail::ScanForm form = halvet::detail::ScanFormFor(end - start);
    const std::size_t lineCount = halvet::detail::CountLines(data + start, end - start, form);
    if (lineCount > kMaxCount) {
        return false;  // the cut below would stop at the same line
    }
    // Sized at once and written through a pointer, which stays in a register: a push_back would
    // store and reload the list's end every line.
    lines.resize(lineCount);
    std::vector<halvet::detail::CutHeader> headers;
    // Out of the loop: a header comes every twenty lines or so, and its work would take the
    // registers that the loop keeps its state in.
    const auto onHeader = [&](std::size_t at, std::size_t keys) HALVET_NEVER_INLINE {
        headers.push_back({static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(keys)});
    };
    return halvet::detail::WithSink(
        grammar_, lines.data(), lines.data() + lines.size(), &onHeader, [&](auto sink) {
            if (!halvet::detail::CutLines(data, start, end, sink, endCounts, form)) {
                return false;
            }
            lines.resize(static_cast<std::size_t>(sink.out - sink.first));
            std::size_t keys = sink.keys;
            if (grammar_ == Grammar::Exact) {
                // The key lines above the first header belong to no section.
                const std::size_t uncounted = headers.empty() ? keys : headers.front().keysBefore;
                for (halvet::detail::CutHeader& header : headers) {
                    header.keysBefore -= static_cast<std::uint32_t>(uncounted);
                }
                keys -= uncounted;
            }
            SectionsOfCut(headers, keys, sections);
            IndexKeyLines(lines, grammar_ != Grammar::Exact, keys, keyIndex);
            return true;
        });
}

// The one builder of a cut's sections: from its headers, each with the key lines of the sections
// before it, and the count of all; key lines above the first header make the section "" (a cut
// in the exact grammar counts none there). The one-pass cut, the cut in parts and the rebuild of
// a model's lines build them so.
void Halvet::SectionsOfCut(const std::vector<halvet::detail::CutHeader>& headers, std::size_t keys,
                           std::vector<SectionEntry>& sections) {
    const std::size_t aboveFirst = headers.empty() ? keys : headers.front().keysBefore;
    sections.reserve(headers.size() + (aboveFirst > 0 ? 1 : 0));
    if (aboveFirst > 0) {
        sections.emplace_back().KeyLineCount = static_cast<std::int32_t>(aboveFirst);
    }
    for (std::size_t i = 0; i < headers.size(); ++i) {
        SectionEntry& section = sections.emplace_back();
        section.HeaderId = headers[i].line;
        section.FirstKey = headers[i].keysBefore;
        const std::size_t next = i + 1 < headers.size() ? headers[i + 1].keysBefore : keys;
        section.KeyLineCount = static_cast<std::int32_t>(next - headers[i].keysBefore);
    }
}

// Of every kKeyIndexStep-th key line of the sections, its line: the key lines from the first
// header on, or from the top.
void Halvet::IndexKeyLines(const halvet::detail::LineList& lines, bool fromTop, std::size_t keys,
                           std::vector<std::uint32_t>& index) {
    index.clear();  // keeps its room: no allocation when the caller reserved enough
    index.reserve(keys / kKeyIndexStep + 1);
    std::uint32_t number = 0;
    bool inSections = fromTop;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const LineKind kind = lines[i].Kind();
        if (kind == LineKind::Section) {
            inSections = true;
        } else if (kind == LineKind::Key && inSections) {
            if (number % kKeyIndexStep == 0) {
                index.push_back(static_cast<std::uint32_t>(i));
            }
            ++number;
        }
    }
}

bool Halvet::CutInParts(halvet::detail::FileBytes& bytes, const char* copyFrom, std::size_t start,
                        std::size_t parts, halvet::detail::LineList& lines,
                        std::vector<SectionEntry>& sections, std::vector<std::uint32_t>& keyIndex,
                        halvet::detail::LineEndCounts& endCounts) const {
    halvet::detail::SplitCut cut;
    if (halvet::detail::CutInParts(copyFrom != nullptr ? copyFrom : bytes.Data(), bytes.Data(),
                                   start, bytes.Size(), grammar_, parts, kMaxCount, kKeyIndexStep,
                                   cut) != halvet::detail::CutOutcome::Done) {
        return false;
    }
    SectionsOfCut(cut.headers, cut.keys, sections);
    lines = std::move(cut.lines);
    keyIndex = std::move(cut.keyIndex);
    endCounts = cut.endCounts;
    return true;
}
