// Read and ReadBytes: the whole file in one buffer first, then the lines cut and the model built
// from them, and only then the object changed, so a failed read leaves everything as it was.

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

#include "byte_order_mark.hpp"
#include "file/io.hpp"
#include "halvet/halvet.hpp"
#include "line_grammar_common.hpp"
#include "line_scan.hpp"
#include "text_encoding.hpp"

namespace {

using halvet::detail::kByteOrderMark;
constexpr std::size_t kMaxCount = std::numeric_limits<std::int32_t>::max();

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
    const std::size_t lineCount = halvet::detail::CountLines(data + start, end - start);
    if (lineCount > kMaxCount) {
        return Fail(Reason::TooLarge);  // the cut below would stop at the same line
    }
    lines.reserve(lineCount);
    std::vector<SectionEntry> sections;
    std::vector<LineRef>
        keysOfSection;  // the current section's key lines, gathered to size exactly
    const auto closeSection = [&] {
        if (!sections.empty()) {
            SectionEntry& section = sections.back();
            section.KeyLines.assign(keysOfSection.begin(), keysOfSection.end());
            section.KeyLineCount = static_cast<std::int32_t>(keysOfSection.size());
            keysOfSection.clear();
        }
    };
    // CR LF, CR alone and LF alone each end a line; a line end at the very end starts no empty
    // line.
    std::array<std::size_t, 4> endCounts{};
    // One loop for each grammar, so that the exact one's pays nothing for the other's tests.
    // Everything it works on comes in as an argument, which the compiler keeps in registers.
    const auto cutLines = [](auto commonTag, const char* data, std::size_t start, std::size_t end,
                             halvet::detail::LineList& lines, std::vector<SectionEntry>& sections,
                             std::vector<LineRef>& keysOfSection,
                             std::array<std::size_t, 4>& endCounts, const auto& closeSection) {
        constexpr bool kCommon = decltype(commonTag)::value;
        std::size_t pos = start;
        std::array<std::size_t, 4> counts{};
        bool keyOpen = false;  // the last line was a key line or continued its value
        std::size_t keyIndent = 0;
        while (pos < end) {
            bool hasEquals = false;
            const std::size_t lineEnd = halvet::detail::ScanLine(data, pos, end, hasEquals);
            if (lineEnd - pos > halvet::detail::LineStore::kMaxLineSize ||
                lines.size() == kMaxCount) {
                return false;
            }
            const std::string_view text(data + pos, lineEnd - pos);
            LineKind kind = LineKind::Other;
            if constexpr (!kCommon) {
                kind = KindOf(text, hasEquals);
            }
            LineEnd ending = LineEnd::None;
            std::size_t next = end;
            if (lineEnd < end) {
                next = lineEnd + 1;
                if (data[lineEnd] == '\n') {
                    ending = LineEnd::Lf;
                } else if (next < end && data[next] == '\n') {
                    ending = LineEnd::CrLf;
                    ++next;
                } else {
                    ending = LineEnd::Cr;
                }
            }
            ++counts[static_cast<std::size_t>(ending)];

            if constexpr (kCommon) {
                if (keyOpen && halvet::detail::common::Continues(text, keyIndent)) {
                    // The line joins the key line above it: the two are one entry of the lines
                    // and of the model, so that the key's value, its deletion and its replacement
                    // take them together.
                    LineRef& unit = keysOfSection.back();
                    const std::uint64_t size = lineEnd - unit.Offset();
                    if (size > halvet::detail::LineStore::kMaxLineSize) {
                        return false;
                    }
                    unit = LineRef::InFile(unit.Offset(), static_cast<std::uint32_t>(size),
                                           LineKind::Key, ending);
                    lines.back() = unit;
                    pos = next;
                    continue;
                }
                kind = halvet::detail::common::KindOf(text, hasEquals);
                keyOpen = false;
            }
            const LineRef ref =
                LineRef::InFile(pos, static_cast<std::uint32_t>(lineEnd - pos), kind, ending);
            lines.push_back(ref);

            if (kind == LineKind::Section) {
                closeSection();
                sections.push_back(SectionEntry{ref, {}, 0});
            } else if (kind == LineKind::Key) {
                if constexpr (kCommon) {
                    if (sections.empty()) {
                        sections.emplace_back();  // the section "", which has no header line
                    }
                    keyOpen = true;
                    keyIndent = halvet::detail::common::IndentOf(text);
                }
                // In the exact grammar key lines above the first header belong to no section.
                if (!sections.empty()) {
                    keysOfSection.push_back(ref);
                }
            }

            pos = next;
        }
        endCounts = counts;
        return true;
    };
    const bool cut = grammar_ == Grammar::Common
                         ? cutLines(std::true_type{}, data, start, end, lines, sections,
                                    keysOfSection, endCounts, closeSection)
                         : cutLines(std::false_type{}, data, start, end, lines, sections,
                                    keysOfSection, endCounts, closeSection);
    if (!cut) {
        return Fail(Reason::TooLarge);
    }
    closeSection();

    // New lines end as most lines of the file do, CR LF on a tie; as the caller chose when no line
    // had an end.
    const auto count = [&](LineEnd kind) { return endCounts[static_cast<std::size_t>(kind)]; };
    const bool readLineEnds = count(LineEnd::None) < lines.size();
    LineEnd common = readLineEnds || crLfWhenNoneRead_ ? LineEnd::CrLf : LineEnd::Lf;
    if (count(LineEnd::Lf) > count(LineEnd::CrLf) && count(LineEnd::Lf) > count(LineEnd::Cr)) {
        common = LineEnd::Lf;
    } else if (count(LineEnd::Cr) > count(LineEnd::CrLf) &&
               count(LineEnd::Cr) > count(LineEnd::Lf)) {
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
    editMark_ = 0;
    compactEditsAt_ = kFirstEditCompaction;
    return true;  // nothing of the object has changed before these last steps, which cannot fail
}
