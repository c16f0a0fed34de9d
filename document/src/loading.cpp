// Read: the whole file in one buffer first, then the lines cut and the model built from them, and
// only then the object changed, so a failed Read leaves everything as it was.

#include <cstdint>
#include <limits>
#include <new>

#include "byte_order_mark.hpp"
#include "file_io.hpp"
#include "halvet/halvet.hpp"
#include "line_scan.hpp"

namespace {

using halvet::detail::kByteOrderMark;
constexpr std::size_t kMaxCount = std::numeric_limits<std::int32_t>::max();

}  // namespace

bool Halvet::Read() try {
    halvet::detail::FileBytes bytes;
    if (!halvet::detail::ReadWholeFile(Path_, bytes) || bytes.Size() == 0) {
        return false;
    }

    // Windows tools start UTF-8 files with a byte-order mark; it is no part of the first line, or a
    // header there would go unseen.
    const std::size_t end = bytes.Size();
    const char* const data = bytes.Data();
    const bool byteOrderMark = std::string_view(data, end).starts_with(kByteOrderMark);
    std::size_t pos = byteOrderMark ? kByteOrderMark.size() : 0;

    std::vector<LineRef> lines;
    const std::size_t lineCount = halvet::detail::CountLines(data + pos, end - pos);
    if (lineCount > kMaxCount) {
        return false;  // the cut below would stop at the same line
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
    while (pos < end) {
        bool hasEquals = false;
        const std::size_t lineEnd = halvet::detail::ScanLine(data, pos, end, hasEquals);
        if (lineEnd - pos > halvet::detail::LineStore::kMaxLineSize || lines.size() == kMaxCount) {
            return false;
        }
        const LineKind kind = KindOf(std::string_view(data + pos, lineEnd - pos), hasEquals);
        const LineRef ref = LineRef::InFile(pos, static_cast<std::uint32_t>(lineEnd - pos), kind);
        lines.push_back(ref);

        if (kind == LineKind::Section) {
            closeSection();
            sections.push_back(SectionEntry{ref, {}, 0});
        } else if (kind == LineKind::Key && !sections.empty()) {
            keysOfSection.push_back(ref);  // key lines above the first header belong to no section
        }

        if (lineEnd == end) {
            break;
        }
        pos = lineEnd + 1;
        if (data[lineEnd] == '\r' && pos < end && data[pos] == '\n') {
            ++pos;
        }
    }
    closeSection();

    store_.AdoptFile(std::move(bytes));
    Lines = std::move(lines);
    Sections = std::move(sections);
    SectCount_ = static_cast<std::int32_t>(Sections.size());
    hadByteOrderMark_ = byteOrderMark;
    compactEditsAt_ = kFirstEditCompaction;
    return true;
} catch (const std::bad_alloc&) {
    return false;  // nothing of the object has changed before the last steps, which cannot fail
}
