// RebuildLines merges the section model back into the raw lines: header and key lines come from the
// model, every other line of the old lines stays in its order, and model sections take the places
// of the old header lines by position.
//
// The merge runs in place, over the old lines, so that a save never holds two line lists of a large
// file at once. New lines overwrite old ones already visited; where the new lines run ahead of the
// visit (a section's key lines are written before the comments that stood between the old ones),
// the old lines in their way move to a short queue first and are visited from there.
//
// A dry run first works out how long the list gets and how long the queue, so that both are
// allocated before the first line is overwritten: running out of memory then throws while the
// lines are still as they were.

#include <algorithm>
#include <vector>

#include "halvet/halvet.hpp"

namespace {

// The old lines waiting to be visited, first in first out, in room allocated once.
class LineQueue {
public:
    explicit LineQueue(std::size_t room) : ring_(room) {}
    [[nodiscard]] bool Empty() const { return count_ == 0; }
    void Push(halvet::detail::LineRef line) {
        std::size_t at = head_ + count_++;
        ring_[at < ring_.size() ? at : at - ring_.size()] = line;
    }
    halvet::detail::LineRef Pop() {
        const halvet::detail::LineRef line = ring_[head_];
        head_ = head_ + 1 < ring_.size() ? head_ + 1 : 0;
        --count_;
        return line;
    }

private:
    std::vector<halvet::detail::LineRef> ring_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

}  // namespace

void Halvet::RebuildLines() {
    const std::size_t oldSize = Lines.size();

    // The dry run: the walk below on kinds and sizes alone. The queue never holds more than the
    // lines written beyond the next old line to visit.
    std::size_t finalSize = 0;
    std::size_t queueRoom = 0;
    {
        std::int32_t section = 0;
        bool pastHeader = false;
        bool lastBlank = false;
        const auto sectionSize = [&] {
            const auto keys =
                static_cast<std::size_t>(Sections[static_cast<std::size_t>(section)].KeyLineCount);
            const std::size_t size = (section > 0 && !lastBlank ? 2 : 1) + keys;
            lastBlank = false;  // header and key lines are never empty
            ++section;
            return size;
        };
        for (std::size_t i = 0; i < oldSize; ++i) {
            const LineRef old = Lines[i];
            if (old.Kind() == LineKind::Section) {
                pastHeader = true;
                if (section < SectCount_) {
                    finalSize += sectionSize();
                }
            } else if (old.Kind() == LineKind::Other || !pastHeader) {
                ++finalSize;
                lastBlank = old.Size() == 0;
            }
            queueRoom = std::max(queueRoom, finalSize > i + 1 ? finalSize - (i + 1) : 0);
        }
        while (section < SectCount_) {
            finalSize += sectionSize();
        }
    }
    Lines.reserve(std::max<std::size_t>(finalSize, 1));
    LineQueue ahead(queueRoom);  // old lines not yet visited whose places were written over

    std::size_t inPlace = 0;  // the next old line not yet visited that is still in its place
    std::size_t written = 0;
    std::int32_t nextSection = 0;
    bool pastFirstHeader = false;

    const auto nextOld = [&](LineRef& line) {
        if (!ahead.Empty()) {
            line = ahead.Pop();
            return true;
        }
        if (inPlace < oldSize) {
            line = Lines[inPlace++];
            return true;
        }
        return false;
    };
    const auto put = [&](LineRef line) {
        if (written < oldSize) {
            if (written == inPlace) {
                // Once a header was visited, old key lines are dropped on their visit anyway;
                // only the others need to wait in the queue.
                const LineRef overtaken = Lines[inPlace++];
                if (!pastFirstHeader || overtaken.Kind() != LineKind::Key) {
                    ahead.Push(overtaken);
                }
            }
            Lines[written] = line;
        } else {
            Lines.push_back(line);  // within the room reserved above
        }
        ++written;
    };
    const auto writeNextSection = [&] {
        const SectionEntry& section = Sections[static_cast<std::size_t>(nextSection)];
        if (nextSection > 0 && Lines[written - 1].Size() != 0) {
            put(LineRef());  // sections stand apart by one blank line
        }
        put(section.HeaderLine);
        for (std::int32_t k = 0; k < section.KeyLineCount; ++k) {
            put(section.KeyLines[static_cast<std::size_t>(k)]);
        }
        ++nextSection;
    };

    LineRef old;
    while (nextOld(old)) {
        switch (old.Kind()) {
            case LineKind::Section:
                pastFirstHeader = true;
                // A header with no model section left (sections were deleted) is dropped, so the
                // file reads back as the model; the lines after it stay.
                if (nextSection < SectCount_) {
                    writeNextSection();
                }
                break;
            case LineKind::Key:
                // Key lines under a header come from the model; those above the first header
                // belong to no section and are the user's data, so they stay where they are.
                if (!pastFirstHeader) {
                    put(old);
                }
                break;
            case LineKind::Other:
                put(old);
                break;
        }
    }
    while (nextSection < SectCount_) {
        writeNextSection();
    }

    Lines.resize(written);
    if (Lines.empty()) {
        Lines.emplace_back();  // a model without sections is saved as one empty line
    }
}
