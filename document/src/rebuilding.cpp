// RebuildLines merges the section model back into the raw lines: header and key lines come from the
// model, every other line of the old lines stays in its order, and model sections take the places
// of the old header lines by position.
//
// The merge runs in place, over the old lines, so that a save never holds two line lists of a large
// file at once. New lines overwrite old ones already visited; where the new lines run ahead of the
// visit (a section's key lines are written before the comments that stood between the old ones),
// the old lines in their way move to a short queue first and are visited from there.

#include <deque>

#include "halvet/halvet.hpp"

void Halvet::RebuildLines() {
    const std::size_t oldSize = Lines.size();
    std::deque<LineRef> ahead;  // old lines not yet visited whose places were written over
    std::size_t inPlace = 0;    // the next old line not yet visited that is still in its place
    std::size_t written = 0;
    std::int32_t nextSection = 0;
    bool pastFirstHeader = false;

    const auto nextOld = [&](LineRef& line) {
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
    };
    const auto put = [&](LineRef line) {
        if (written < oldSize) {
            if (written == inPlace) {
                // Once a header was visited, old key lines are dropped on their visit anyway;
                // only the others need to wait in the queue.
                const LineRef overtaken = Lines[inPlace++];
                if (!pastFirstHeader || overtaken.Kind() != LineKind::Key) {
                    ahead.push_back(overtaken);
                }
            }
            Lines[written] = line;
        } else {
            if (Lines.size() == Lines.capacity()) {
                // The model outgrew the old lines. Every old line left waits in the queue now;
                // size the list for all that can still come, rather than let it double.
                std::size_t bound = written + ahead.size() + 1;
                for (auto j = static_cast<std::size_t>(nextSection); j < Sections.size(); ++j) {
                    bound += 2 + static_cast<std::size_t>(Sections[j].KeyLineCount);
                }
                Lines.reserve(bound);
            }
            Lines.push_back(line);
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
