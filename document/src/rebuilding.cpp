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
#include "line_grammar_common.hpp"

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

// Where the rebuild that keeps the layout writes: over the lines it reads, when it never writes
// ahead of the line it reads (no key goes in amid the lines), which spares a second list of a
// large file's lines; else a list of its own.
class LineSink {
public:
    LineSink(halvet::detail::LineList& lines, bool inPlace) : lines_(lines), inPlace_(inPlace) {
        if (!inPlace_) {
            own_.reserve(lines.size() + 1);
        }
    }
    void Put(halvet::detail::LineRef line) {
        if (!inPlace_) {
            own_.push_back(line);
        } else if (size_ < lines_.size()) {
            lines_[size_++] = line;  // an entry already read
        } else {
            lines_.push_back(line);
            ++size_;
        }
    }
    template <class Iterator>
    void Append(Iterator first, Iterator last) {
        for (; first != last; ++first) {
            Put(*first);
        }
    }
    [[nodiscard]] bool Empty() const { return inPlace_ ? size_ == 0 : own_.empty(); }
    [[nodiscard]] halvet::detail::LineRef Back() const {
        return inPlace_ ? lines_[size_ - 1] : own_.back();
    }
    // The lines become what was written.
    void Finish() {
        if (inPlace_) {
            lines_.resize(size_);
        } else {
            lines_ = std::move(own_);
        }
    }

private:
    halvet::detail::LineList& lines_;
    bool inPlace_;
    std::size_t size_ = 0;
    halvet::detail::LineList own_;
};

bool IsBlankText(std::string_view line) {
    return halvet::detail::common::IndentOf(line) == line.size();
}

}  // namespace

void Halvet::RebuildLines() {
    if (KeepsLayout()) {
        RebuildKeepingLayout();
        return;
    }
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
    editMark_ = store_.EditBytes();
}

// The model's sections and key lines are the old lines' own, in the old order, with some removed,
// some replaced and new ones at the ends of sections and of the model. So one walk matches them:
// a header is kept when it is the next model section's, a key line when it is the next model key
// line of its section or was replaced by it. Everything else stays as it stood.
void Halvet::RebuildKeepingLayout() {
    const KeysAdded added = KeysAddedSinceRebuild();
    LineSink rebuilt(Lines, !added.amidTheLines);
    bool droppedHeader = false;         // a header of a deleted section was left out
    std::vector<LineRef> afterLastKey;  // the other lines since the current section's last key line
    SectionEntry* current = nullptr;    // the model section of the last header, if it was kept
    std::int32_t nextSection = 0;
    std::int32_t nextKey = 0;
    bool pastFirstHeader = false;

    bool keyWritten = false;  // whether the current section has written a key line yet

    // The section "" of the common grammar is the key lines above the first header: it is open
    // from the first line on.
    const bool common = Common();
    if (common && SectCount_ > 0 && Headless(Sections.front())) {
        current = &Sections.front();
        nextSection = 1;
    }

    const auto closeSection = [&] {
        if (current != nullptr) {
            // New keys go after the last key line, and after the lines that continue its value
            // for other programs (an indented line, or any after a trailing backslash), so that
            // they do not take over that value's rest. A blank line ends a value: a Windows path
            // that ends in a backslash does not reach over it to the next section's lines. In the
            // common grammar those lines are the key line's own. The first keys of the section ""
            // go right above the first header, above the blank lines before it.
            std::size_t continued = 0;
            if (Headless(*current) && !keyWritten) {
                continued = afterLastKey.size();
                while (continued > 0 && IsBlankText(Text(afterLastKey[continued - 1]))) {
                    --continued;
                }
            } else if (keyWritten && !common) {
                std::string_view previous = Text(rebuilt.Back());
                for (; continued < afterLastKey.size(); ++continued) {
                    const std::string_view line = Text(afterLastKey[continued]);
                    const bool blank = line.find_first_not_of(" \t") == std::string_view::npos;
                    const bool indented = line.starts_with(' ') || line.starts_with('\t');
                    if (blank || (!indented && !previous.ends_with('\\'))) {
                        break;
                    }
                    previous = line;
                }
            }
            const auto split = afterLastKey.begin() + static_cast<std::ptrdiff_t>(continued);
            rebuilt.Append(afterLastKey.begin(), split);
            for (; nextKey < current->KeyLineCount; ++nextKey) {
                rebuilt.Put(current->KeyLines[static_cast<std::size_t>(nextKey)]);
            }
            rebuilt.Append(split, afterLastKey.end());
            afterLastKey.clear();
        }
        current = nullptr;
    };

    for (const LineRef old : Lines) {
        switch (old.Kind()) {
            case LineKind::Section:
                closeSection();
                pastFirstHeader = true;
                if (nextSection < SectCount_ &&
                    Sections[static_cast<std::size_t>(nextSection)].HeaderLine.SamePlace(old)) {
                    current = &Sections[static_cast<std::size_t>(nextSection++)];
                    nextKey = 0;
                    keyWritten = false;
                    rebuilt.Put(old);  // the old line's end, as the last save settled it
                } else {
                    droppedHeader = true;  // the section was deleted: its header and key lines go
                }
                break;
            case LineKind::Key:
                if (!pastFirstHeader && !common) {
                    rebuilt.Put(old);
                } else if (current != nullptr && nextKey < current->KeyLineCount) {
                    const LineRef model = current->KeyLines[static_cast<std::size_t>(nextKey)];
                    if (model.SamePlace(old) ||
                        (model.Replaces() && KeyNameOf(Text(model)) == KeyNameOf(Text(old)))) {
                        rebuilt.Append(afterLastKey.begin(), afterLastKey.end());
                        afterLastKey.clear();
                        rebuilt.Put(model.SamePlace(old) ? old : model);
                        ++nextKey;
                        keyWritten = true;
                    }
                }
                break;
            case LineKind::Other:
                if (current != nullptr) {
                    afterLastKey.push_back(old);
                } else {
                    rebuilt.Put(old);
                }
                break;
        }
    }
    closeSection();
    for (; nextSection < SectCount_; ++nextSection) {
        const SectionEntry& section = Sections[static_cast<std::size_t>(nextSection)];
        if (nextSection > 0 && !rebuilt.Empty() && rebuilt.Back().Size() != 0) {
            rebuilt.Put(LineRef().WithEnd(lineEnd_));
        }
        rebuilt.Put(section.HeaderLine);
        rebuilt.Append(section.KeyLines.begin(), section.KeyLines.begin() + section.KeyLineCount);
    }
    // A file of only a byte-order mark is kept as it is; without a mark, a file with nothing left
    // to keep is one empty line, since a 0-byte file would not read.
    if (rebuilt.Empty() && !hadByteOrderMark_) {
        rebuilt.Put(LineRef());
    }
    rebuilt.Finish();
    // Only a new key line or a line that stood under a deleted header can meet a line that would
    // read as its value going on: a deleted key's neighbours read apart already, and so does a
    // replaced key line, which keeps its indentation.
    if (common && (droppedHeader || added.anywhere)) {
        SeparateFromValues(Lines);
    }
    editMark_ = store_.EditBytes();
}

// Two lines that stood apart in the file can meet in a rebuild: a key line and the line that
// followed a deleted section's header, or a new key line and the line below its header. Where the
// lower one would read as the rest of the key's value, a blank line keeps them apart. Lines that
// were neighbours in the file already read so, and need no look at their bytes.
void Halvet::SeparateFromValues(halvet::detail::LineList& lines) const {
    const auto joins = [&](std::size_t i) {
        const LineRef key = lines[i];
        const LineRef below = lines[i + 1];
        if (key.Kind() != LineKind::Key) {
            return false;
        }
        if (!key.InEditStore() && !below.InEditStore() &&
            below.Offset() == key.Offset() + key.Size() + halvet::detail::LineEndSize(key.End())) {
            return false;
        }
        const std::string_view keyLine = halvet::detail::common::FirstLineOf(Text(key));
        return halvet::detail::common::Continues(halvet::detail::common::FirstLineOf(Text(below)),
                                                 halvet::detail::common::IndentOf(keyLine));
    };
    std::size_t first = 0;
    while (first + 1 < lines.size() && !joins(first)) {
        ++first;
    }
    if (first + 1 >= lines.size()) {
        return;
    }
    halvet::detail::LineList apart;
    apart.reserve(lines.size() + 1);
    apart.insert(apart.end(), lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(first));
    for (std::size_t i = first; i < lines.size(); ++i) {
        apart.push_back(lines[i]);
        if (i + 1 < lines.size() && joins(i)) {
            apart.push_back(LineRef().WithEnd(lineEnd_));
        }
    }
    lines = std::move(apart);
}

// Where key lines came into the model since the last rebuild: anywhere, and amid the lines, in a
// section that the lines hold already (new sections go after the last line), so that the rebuild
// writes more lines than it has read by then.
Halvet::KeysAdded Halvet::KeysAddedSinceRebuild() const {
    const auto addedSince = [&](LineRef line) {
        return line.InEditStore() && line.Offset() >= editMark_ && !line.Replaces();
    };
    KeysAdded added;
    for (const SectionEntry& section : Sections) {
        const bool newSection = !Headless(section) && addedSince(section.HeaderLine);
        for (std::int32_t k = 0; k < section.KeyLineCount && !added.amidTheLines; ++k) {
            if (addedSince(section.KeyLines[static_cast<std::size_t>(k)])) {
                added.anywhere = true;
                added.amidTheLines = !newSection;
            }
        }
        if (added.amidTheLines) {
            break;
        }
    }
    return added;
}
