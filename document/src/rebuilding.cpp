// RebuildLines merges the section model back into the raw lines: header and key lines come from the
// model, every other line of the old lines stays in its order, and model sections take the places
// of the old header lines by position.

#include "halvet/halvet.hpp"

void Halvet::RebuildLines() {
    std::size_t modelLines = 0;
    for (const SectionEntry& section : Sections) {
        modelLines += 2 + static_cast<std::size_t>(section.KeyLineCount);  // blank, header, keys
    }
    std::vector<LineRef> rebuilt;
    rebuilt.reserve(Lines.size() + modelLines);

    std::int32_t nextSection = 0;
    const auto writeNextSection = [&] {
        const SectionEntry& section = Sections[static_cast<std::size_t>(nextSection)];
        if (nextSection > 0 && !Text(rebuilt.back()).empty()) {
            rebuilt.emplace_back();  // sections stand apart by one blank line
        }
        rebuilt.push_back(section.HeaderLine);
        rebuilt.insert(rebuilt.end(), section.KeyLines.begin(),
                       section.KeyLines.begin() + section.KeyLineCount);
        ++nextSection;
    };

    bool pastFirstHeader = false;
    for (const LineRef old : Lines) {
        const std::string_view line = Text(old);
        if (IsSectionLine(line)) {
            pastFirstHeader = true;
            // A header with no model section left (sections were deleted) is dropped, so the file
            // reads back as the model; the lines after it stay.
            if (nextSection < SectCount_) {
                writeNextSection();
            }
        } else if (IsKeyLine(line)) {
            // Key lines under a header come from the model; those above the first header belong
            // to no section and are the user's data, so they stay where they are.
            if (!pastFirstHeader) {
                rebuilt.push_back(old);
            }
        } else {
            rebuilt.push_back(old);
        }
    }
    while (nextSection < SectCount_) {
        writeNextSection();
    }
    if (rebuilt.empty()) {
        rebuilt.emplace_back();
    }
    Lines = std::move(rebuilt);
}
