// Read: the whole file in one buffer first, then the lines cut and the model built from them, and
// only then the object changed, so a failed Read leaves everything as it was.

#include <algorithm>
#include <cstring>
#include <limits>

#include "file_io.hpp"
#include "halvet/halvet.hpp"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kMaxCount = std::numeric_limits<std::int32_t>::max();

}  // namespace

bool Halvet::Read() {
    std::string bytes;
    if (!halvet::detail::ReadWholeFile(Path_, bytes) || bytes.empty()) {
        return false;
    }

    // Windows tools start UTF-8 files with a byte-order mark; it is no part of the first line, or a
    // header there would go unseen.
    const bool byteOrderMark = std::string_view(bytes).starts_with(kByteOrderMark);
    const std::size_t end = bytes.size();
    const char* const data = bytes.data();
    std::size_t pos = byteOrderMark ? kByteOrderMark.size() : 0;

    std::vector<LineRef> lines;
    lines.reserve(static_cast<std::size_t>(std::max(std::count(data + pos, data + end, '\n'),
                                                    std::count(data + pos, data + end, '\r'))) +
                  1);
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
    const auto find = [&](char wanted, std::size_t from) {
        const void* hit = std::memchr(data + from, wanted, end - from);
        return hit == nullptr ? end
                              : static_cast<std::size_t>(static_cast<const char*>(hit) - data);
    };

    // CR LF, CR alone and LF alone each end a line; a line end at the very end starts no empty
    // line.
    std::size_t nextCr = find('\r', pos);
    std::size_t nextLf = find('\n', pos);
    while (pos < end) {
        if (nextCr < pos) {
            nextCr = find('\r', pos);
        }
        if (nextLf < pos) {
            nextLf = find('\n', pos);
        }
        const std::size_t lineEnd = std::min(nextCr, nextLf);
        if (lineEnd - pos > halvet::detail::LineStore::kMaxLineSize || lines.size() == kMaxCount) {
            return false;
        }
        const LineRef ref = LineRef::InFile(pos, static_cast<std::uint32_t>(lineEnd - pos));
        lines.push_back(ref);

        const std::string_view line(data + pos, lineEnd - pos);
        if (IsSectionLine(line)) {
            closeSection();
            sections.push_back(SectionEntry{ref, {}, 0});
        } else if (IsKeyLine(line) && !sections.empty()) {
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
}
