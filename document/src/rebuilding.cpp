// RebuildLines merges the section model back into the raw lines: header and key lines come from the
// model, every other line of the old lines stays in its order, and model sections take the places
// of the old header lines by position.
//
// The merge runs in place, over the old lines, so that a save never holds two line lists of a large
// file at once. New lines overwrite old ones already visited; where the new lines run ahead of the
// visit (a section's key lines are written before the comments that stood between the old ones),
// the old lines in their way move to a short queue first and are visited from there.

#include <algorithm>
#include <deque>

#include "halvet/halvet.hpp"

void Halvet::RebuildLines() {
    // The walk of the merge, once to count the new lines and once to write them: nextOld gives the
    // old lines in order, put takes the new ones, lastIsEmpty tells whether the last one put was
    // the empty line.
    const auto merge = [this](auto&& nextOld, auto&& put, auto&& lastIsEmpty) {
        std::int32_t nextSection = 0;
        const auto writeNextSection = [&] {
            const SectionEntry& section = Sections[static_cast<std::size_t>(nextSection)];
            if (nextSection > 0 && !lastIsEmpty()) {
                put(LineRef());  // sections stand apart by one blank line
            }
            put(section.HeaderLine);
            for (std::int32_t k = 0; k < section.KeyLineCount; ++k) {
                put(section.KeyLines[static_cast<std::size_t>(k)]);
            }
            ++nextSection;
        };

        bool pastFirstHeader = false;
        LineRef old;
        while (nextOld(old)) {
            switch (old.Kind()) {
                case LineKind::Section:
                    pastFirstHeader = true;
                    // A header with no model section left (sections were deleted) is dropped, so
                    // the file reads back as the model; the lines after it stay.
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
    };

    const std::size_t oldSize = Lines.size();

    // Counting first sizes the list exactly when the model grew past the old lines; a list that
    // grew by doubling could hold twice the lines it needs.
    std::size_t newSize = 0;
    bool lastEmpty = false;
    std::size_t visited = 0;
    merge(
        [&](LineRef& line) {
            if (visited == oldSize) {
                return false;
            }
            line = Lines[visited++];
            return true;
        },
        [&](LineRef line) {
            ++newSize;
            lastEmpty = line.Size() == 0;
        },
        [&] { return lastEmpty; });
    Lines.reserve(std::max<std::size_t>(newSize, 1));

    std::deque<LineRef> ahead;  // old lines not yet visited whose places were written over
    std::size_t inPlace = 0;    // the next old line not yet visited that is still in its place
    std::size_t written = 0;
    merge(
        [&](LineRef& line) {
            if (!ahead.empty()) {
                line = ahead.front();
                ahead.pop_front();
                return true;
            }
            if (inPlace < oldSize) {
                line = Lines[inPlace++];
                return true;
            }
            return false;
        },
        [&](LineRef line) {
            if (written < oldSize) {
                if (written == inPlace) {
                    ahead.push_back(Lines[inPlace]);
                    ++inPlace;
                }
                Lines[written] = line;
            } else {
                Lines.push_back(line);
            }
            ++written;
        },
        [&] { return Lines[written - 1].Size() == 0; });

    Lines.resize(written);
    if (Lines.empty()) {
        Lines.emplace_back();  // a model without sections is saved as one empty line
    }
}
